// The navigation panel's file transfers against the simulated perception computer: the upload and
// download of a file by resource URI (the frame or request the computer received, the texts for its
// replies, the stored file), one upload at a time, the map-transfer routine's steps on the wire and
// its texts, and the screen's teardown while a camera hold or a map upload runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "orvanta/sample/camera_panel.h"
#include "orvanta/sample/mapping_panel.h"
#include "perception_test_fixture.h"

namespace {

using namespace PerceptionTests;
using Sample::MappingPanel;

constexpr const char* kStatus = "nav_mapping_status_info";
constexpr const char* kMapRoot = "package://orvanta_resource/data/orvanta_api/maps/";

/// A one-frame upload (opcode 3) as the computer read it.
struct UploadFrame {
    std::int32_t requestId = 0;
    std::string uri;
    std::vector<std::uint8_t> data;
};

std::int32_t ReadI32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

std::optional<UploadFrame> ParseUpload(const std::vector<std::uint8_t>& b) {
    if (b.size() < 9 || b[0] != 3) return std::nullopt;
    UploadFrame f;
    f.requestId = ReadI32(b, 1);
    const auto uriLength = static_cast<std::size_t>(ReadI32(b, 5));
    if (b.size() < 13 + uriLength) return std::nullopt;
    f.uri.assign(b.begin() + 9, b.begin() + 9 + static_cast<std::ptrdiff_t>(uriLength));
    f.data.assign(b.begin() + 13 + static_cast<std::ptrdiff_t>(uriLength), b.end());
    return f;
}

std::vector<std::uint8_t> Bytes(std::size_t n, int seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return out;
}

// Without a navigation client each transfer writes its heading lines, then its own error line, and
// the panel's text, and sends nothing (a screen that never started has no clients).
TEST(MappingPanelWithoutClient, EachTransferSaysTheClientIsMissing) {
    Platform::ConsoleCapture console;
    Scene::ManualClock clock;
    Scene::Stage stage(clock);
    stage.PersistentScene().Create(kStatus).AddLabel("");
    auto& screen = stage.PersistentScene().Create("PerceptionHost").AddBehaviour<PerceptionSDKSample>();
    struct Row {
        std::function<void()> call;
        std::vector<std::string> lines;  // the console's lines, in this order
    };
    const Row rows[] = {
        {[&] { screen.Mapping().TestUploadAsset(MappingPanel::kAssetUploadFile, MappingPanel::kAssetUploadUri); },
         {"=== Testing Upload Asset ===", "Navigation client is null, cannot upload asset"}},
        {[&] { screen.Mapping().TestDownloadAsset(MappingPanel::kAssetDownloadUri, MappingPanel::kAssetDownloadFile); },
         {"=== Testing Download Asset (Async with Callback) ===", "Navigation client is null, cannot download asset"}},
        {[&] { screen.Mapping().TestUploadMap(MappingPanel::kMapFile, PerceptionSDKSample::testMapName); },
         {"=== Testing Upload Map ===", "【提示】上传进度将通过 OnUploadProgress 回调显示",
          "Navigation client is null, cannot upload map"}},
        {[&] { screen.Mapping().TestDownloadMap(PerceptionSDKSample::testMapName, MappingPanel::kMapFile); },
         {"=== Testing Download Map ===", "【提示】下载进度将通过 OnDownloadProgress 回调显示",
          "Navigation client is null, cannot download map"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines.front());
        stage.PersistentScene().Find(kStatus)->GetLabel()->text.clear();
        console.Clear();
        row.call();
        const auto entries = console.Entries();
        auto at = entries.begin();
        for (const auto& line : row.lines) {
            at = std::find_if(at, entries.end(), [&](const auto& e) { return e.text == line; });
            EXPECT_NE(at, entries.end()) << "missing or out of order: " << line;
        }
        EXPECT_EQ(stage.PersistentScene().Find(kStatus)->GetLabel()->text, "✗ 导航客户端未初始化");
    }
    EXPECT_FALSE(screen.Mapping().Uploading());
}

class MappingTransferTest : public PerceptionFolderTest {
protected:
    void OpenNavigation() {
        OpenPerception();
        Click("navFeature");
    }
    MappingPanel& Mapping() { return Screen()->Mapping(); }

    static void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    /// Every one-frame upload the computer received, in order.
    std::vector<UploadFrame> Uploads() const {
        std::vector<UploadFrame> out;
        for (const auto& m : perception.Received())
            if (m.kind == Testing::PerceptionReceived::Kind::Binary)
                if (auto f = ParseUpload(m.bytes)) out.push_back(std::move(*f));
        return out;
    }
    /// From now on every one-frame upload is refused with `message` (the computer stores nothing).
    void RefuseUploads(const std::string& message) {
        perception.OnBinary([message](const std::vector<std::uint8_t>& bytes, int) {
            const auto f = ParseUpload(bytes);
            nlohmann::json reply = {{"op", "upload_asset_response"}, {"request_id", f ? f->requestId : 0},
                                    {"status", "error"}, {"message", message}};
            return std::vector<Testing::SimOutgoing>{{reply.dump(), 0ms}};
        });
    }
    bool StatusStartsWith(const std::string& head, std::chrono::milliseconds timeout = 30s) {
        return Pump([&] { return Label(kStatus).rfind(head, 0) == 0; }, timeout);
    }
    void Step(double seconds) {
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(seconds)));
        stage->Frame();
    }
};

// ---- the file upload ------------------------------------------------------------------------------

TEST_F(MappingTransferTest, TheFileUploadSendsItsFileAndShowsTheReply) {
    struct Row {
        const char* name;
        bool fileThere;
        const char* refusal;  // the computer's refusal, or nullptr: it stores the file
        std::string shown;
    };
    const std::string uri = MappingPanel::kAssetUploadUri;
    const auto data = Bytes(1234, 3);
    const Row rows[] = {
        {"missing file", false, nullptr, "✗ 文件不存在\nAssets/Config/test_config.json"},
        {"stored", true, nullptr, "✓ 资源上传成功\nURI: " + uri + "\nstored 1234 bytes"},
        {"refused", true, "disk full", "✗ 资源上传失败\ndisk full"},
    };
    OpenNavigation();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all("Assets");
        if (row.fileThere) WriteFile(MappingPanel::kAssetUploadFile, data);
        if (row.refusal) RefuseUploads(row.refusal);
        perception.ClearReceived();
        perception.Stall(true);  // the reply waits: the text shown meanwhile can be read
        Click("nav_upload_asset");
        if (row.fileThere) {
            EXPECT_EQ(Label(kStatus), "正在上传资源...\nURI: " + uri + "\n文件大小: 1234 bytes");
            EXPECT_TRUE(Mapping().Uploading());
        }
        perception.Stall(false);
        EXPECT_TRUE(Pump([&] { return Label(kStatus) == row.shown; }, 30s)) << Label(kStatus);
        Mapping().WaitForWork();
        EXPECT_FALSE(Mapping().Uploading());
        const auto uploads = Uploads();
        if (!row.fileThere) {
            EXPECT_TRUE(uploads.empty());
            continue;
        }
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].requestId, 302);
        EXPECT_EQ(uploads[0].uri, uri);
        EXPECT_EQ(uploads[0].data, data);
        if (!row.refusal) {
            EXPECT_EQ(perception.StoredAsset(uri), data);
        }
    }
}

// ---- the file download ----------------------------------------------------------------------------

TEST_F(MappingTransferTest, TheFileDownloadAsksForItsUriAndSaysSavedOnlyOnceStored) {
    const std::string uri = MappingPanel::kAssetDownloadUri;
    const std::string target = MappingPanel::kAssetDownloadFile;
    const auto data = Bytes(3000, 7);
    OpenNavigation();

    // Not on the robot: the computer's reason is shown, nothing is written.
    perception.ClearReceived();
    Click("nav_download_asset");
    EXPECT_TRUE(StatusStartsWith("✗")) << Label(kStatus);
    EXPECT_EQ(Label(kStatus), "✗ 资源下载失败\nasset not found: " + uri);
    const auto asked = perception.Envelopes("fetch_asset");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("request_id", 0), 303);
    EXPECT_EQ(asked[0].value("uri", ""), uri);
    EXPECT_FALSE(std::filesystem::exists(target));

    // There: stored whole through the writer, then shown as saved.
    perception.PutAsset(uri, data);
    Click("nav_download_asset");
    EXPECT_TRUE(StatusStartsWith("✓ 资源下载成功")) << Label(kStatus);
    EXPECT_EQ(Label(kStatus), "✓ 资源下载成功\nURI: " + uri + "\n文件大小: 2.93 KB\n保存路径: " + target);
    EXPECT_EQ(FileBytes(target), data);
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    EXPECT_TRUE(console.Contains("✓ Asset download completed: 3000 bytes"));
    EXPECT_TRUE(console.Contains("Download Progress: 100.0% (1/1 chunks, 3000/3000 bytes)"));

    // A target that cannot be written: the failure is shown, never "saved".
    std::filesystem::remove_all("Assets");
    std::ofstream("Assets") << "a file where the folder should be";
    Click("nav_download_asset");
    EXPECT_TRUE(StatusStartsWith("✗ 资源下载失败\n")) << Label(kStatus);
    Mapping().WaitForWork();
    stage->Frame();
    EXPECT_EQ(Label(kStatus).rfind("✗ 资源下载失败\n", 0), 0u) << Label(kStatus);
    std::filesystem::remove_all("Assets");
}

// Fault: the file download's progress display kept the first download's URI for every later one,
// and took over the map download's progress too.
TEST_F(MappingTransferTest, EachDownloadsProgressShowsItsOwnTarget) {
    OpenNavigation();
    // The computer never answers a fetch: only the SDK's stand-in progress of a small file arrives.
    perception.OnOp("fetch_asset", [](const nlohmann::json&, const std::string&, int) { return std::vector<Testing::SimOutgoing>{}; });
    const std::string first = "package://orvanta_resource/data/orvanta_api/config/first.json";
    const std::string second = "package://orvanta_resource/data/orvanta_api/config/second.json";
    auto progress = [](const std::string& uri) { return "正在下载资源...\nURI: " + uri + "\n进度: 90.0%\n分块: 0/1\n字节: 0/0"; };
    Mapping().TestDownloadAsset(first, "Assets/Config/first.json");
    EXPECT_EQ(Label(kStatus), "正在下载资源...\nURI: " + first + "\n等待响应...");
    EXPECT_TRUE(Pump([&] { return Label(kStatus) == progress(first); })) << Label(kStatus);

    Mapping().TestDownloadAsset(second, "Assets/Config/second.json");
    EXPECT_TRUE(Pump([&] { return Label(kStatus) == progress(second); })) << Label(kStatus);

    // The map download's progress keeps its own display; the map's status stays its own.
    Click("nav_export_map");
    ASSERT_TRUE(Pump([&] { return Label("nav_point_info").find("进度: 90.0%") != std::string::npos; })) << Label("nav_point_info");
    EXPECT_EQ(Label("nav_point_info").rfind("【下载进度】\n请求ID: 301\n", 0), 0u) << Label("nav_point_info");
    EXPECT_EQ(Label(kStatus), "正在下载地图...\n地图名称: test_map_2\n请求ID: 301\n\n进度将自动显示");
}

// ---- one upload at a time -------------------------------------------------------------------------

// Fault: a chunked upload takes the ids from its own upwards, one per chunk, so the map upload (300)
// and the file upload (302) in flight together would take each other's replies. The second upload is
// refused while the first runs, whichever comes first, the routine's upload included.
TEST_F(MappingTransferTest, AFileUploadAndAMapUploadNeverRunTogether) {
    OpenNavigation();
    WriteFile(MappingPanel::kMapFile, Bytes(4000, 1));
    WriteFile(MappingPanel::kAssetUploadFile, Bytes(500, 2));
    WriteFile(MappingPanel::kTestUploadFile, Bytes(100, 3));

    struct Row {
        const char* running;  // the button of the upload that runs
        std::int32_t id;
        const char* refused;  // the button of the upload refused meanwhile
        const char* refusal;
        const char* done;
    };
    const Row rows[] = {
        {"nav_import_map", 300, "nav_upload_asset", "✗ 上传异常\n地图上传进行中，请等待其完成", "✓ 地图上传成功"},
        {"nav_upload_asset", 302, "nav_import_map", "✗ 上传异常\n资源上传进行中，请等待其完成", "✓ 资源上传成功"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.running);
        perception.ClearReceived();
        perception.Stall(true);  // the first upload waits for the robot
        Click(row.running);
        ASSERT_TRUE(Mapping().Uploading());
        Click(row.refused);
        EXPECT_EQ(Label(kStatus), row.refusal);
        if (row.id == 302) {  // the routine's upload is refused too
            Click("nav_map_transfer_test");
            Step(1.0);
            EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤2: ✗ 上传失败\n资源上传进行中，请等待其完成");
        }
        perception.Stall(false);
        ASSERT_TRUE(StatusStartsWith(row.done)) << Label(kStatus);
        Mapping().WaitForWork();
        const auto uploads = Uploads();  // only the first one reached the robot
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].requestId, row.id);
    }

    // Both done: the next map upload goes.
    perception.ClearReceived();
    Click("nav_import_map");
    ASSERT_TRUE(StatusStartsWith("✓ 地图上传成功")) << Label(kStatus);
    Mapping().WaitForWork();
    EXPECT_EQ(Uploads().size(), 1u);
}

// ---- the map-transfer routine ---------------------------------------------------------------------

TEST_F(MappingTransferTest, TheTransferRoutineWritesItsFileThenUploadsItAfterASecond) {
    OpenNavigation();
    std::filesystem::remove_all("Assets");
    perception.ClearReceived();
    Click("nav_map_transfer_test");
    EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤1: ✓ 测试文件准备就绪\nAssets/Maps/test_upload.pcd");
    EXPECT_TRUE(console.Contains("✓ Created test map file: Assets/Maps/test_upload.pcd"));
    const auto file = FileBytes(MappingPanel::kTestUploadFile);
    const std::string text(file.begin(), file.end());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex("# Test Map File\n# Created: [^\n]+\nmap_name: (workflow_test_map_[0-9]{6})\n"
                                            "resolution: 0\\.05\norigin: \\[0\\.0, 0\\.0, 0\\.0\\]\n")))
        << text;
    const std::string name = m[1];

    Step(1.0 - 0.001);
    EXPECT_TRUE(Uploads().empty()) << "uploaded before the second had passed";
    Step(0.001);  // the upload, on the UI thread
    const auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].requestId, 300);
    EXPECT_EQ(uploads[0].uri, kMapRoot + name + "/map.pcd");
    EXPECT_EQ(uploads[0].data, file);
    EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤2: ✓ 上传成功\nstored " + std::to_string(file.size()) + " bytes");
    EXPECT_TRUE(console.Contains("✓ Map uploaded successfully: stored " + std::to_string(file.size()) + " bytes"));

    Step(2.0 - 0.001);
    EXPECT_EQ(Label(kStatus).rfind("【地图传输测试】\n步骤2: ✓ 上传成功", 0), 0u);
    Step(0.001);
    EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤3: 下载地图（异步模式）\n暂时跳过，需要实现回调处理");
    EXPECT_TRUE(console.Contains("\n=== Complete Map Transfer Workflow Test Completed (partial) ==="));
    EXPECT_TRUE(perception.Envelopes("fetch_asset").empty());  // the routine does not download
    EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(MappingTransferTest, TheTransferRoutineKeepsAnExistingFileAndEndsAtARefusedUpload) {
    OpenNavigation();
    const auto kept = Bytes(777, 9);
    WriteFile(MappingPanel::kTestUploadFile, kept);
    RefuseUploads("no space left");
    perception.ClearReceived();
    Click("nav_map_transfer_test");
    EXPECT_TRUE(console.Contains("✓ Test map file already exists: Assets/Maps/test_upload.pcd"));
    EXPECT_EQ(FileBytes(MappingPanel::kTestUploadFile), kept);
    Step(1.0);
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Uploads()[0].data, kept);
    EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤2: ✗ 上传失败\nno space left");
    EXPECT_TRUE(console.Contains("✗ Map upload failed: no space left"));
    Step(3.0);  // the routine has ended: no third step
    EXPECT_EQ(Label(kStatus), "【地图传输测试】\n步骤2: ✗ 上传失败\nno space left");
    EXPECT_FALSE(console.Contains("\nStep 3: Downloading map (async with callback) - temporarily skipped"));
}

// ---- leaving the screen ---------------------------------------------------------------------------

TEST_F(MappingTransferTest, LeavingTheScreenDuringACameraHoldSendsTheStop) {
    OpenPerception();
    Click("ptzFeature");
    auto moves = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& e : perception.Envelopes("publish"))
            if (e.value("topic", "") == "/cam/PTZ_CAM/ptzf_cmd_vel") out.push_back(e["msg"]);
        return out;
    };
    perception.ClearReceived();
    ASSERT_TRUE(driver->Press("ptz_move_up"));
    stage->Frame();
    ASSERT_TRUE(perception.WaitFor([&] { return moves().size() == 1; }));
    ASSERT_TRUE(Screen()->Camera().Moving());
    ASSERT_TRUE(stage->LoadSceneNow(Sample::kMenuScene));  // the robot screen unloaded, the button still held
    ASSERT_TRUE(perception.WaitFor([&] { return moves().size() >= 2; }));
    const auto sent = moves();
    ASSERT_EQ(sent.size(), 2u);
    for (const char* axis : {"pan", "tilt", "zoom", "focus"}) EXPECT_EQ(sent[1].value(axis, -1.0), 0.0) << axis;
}

// Leaving the screen ends the SDK's link, which ends the map upload's wait: the teardown does not sit
// out the upload's 60 s time-out.
TEST_F(MappingTransferTest, LeavingTheScreenDuringAMapUploadDoesNotWaitForItsTimeOut) {
    OpenNavigation();
    WriteFile(MappingPanel::kMapFile, Bytes(2000, 4));
    perception.Stall(true);  // the robot never answers
    Click("nav_import_map");
    ASSERT_TRUE(Mapping().Uploading());
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(stage->LoadSceneNow(Sample::kMenuScene));  // the screen torn down and destroyed
    stage->Frame();
    EXPECT_LT(std::chrono::steady_clock::now() - left, 30s);  // well inside the 60 s the upload would wait
    EXPECT_EQ(Screen(), nullptr);
    EXPECT_TRUE(console.Contains("PerceptionSDKSample resources cleaned up"));
    perception.Stall(false);
}

}  // namespace
