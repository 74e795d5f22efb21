// The camera panel against the simulated perception computer: its table of controls (the request
// the computer received and the line or label shown for the scripted reply), hold-to-move with its
// stop at the release and when the panel is hidden, the capture names from a fixed local clock, the
// position display, and the first listed image downloaded and stored.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "orvanta/sample/camera_panel.h"
#include "perception_test_fixture.h"

namespace {

using namespace PerceptionTests;
using Sample::CameraPanel;

constexpr const char* kCmdVel = "/cam/PTZ_CAM/ptzf_cmd_vel";
constexpr const char* kImageRoot = "package://orvanta_resource/data/orvanta_api/images/";

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
    local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class CameraPanelTest : public PerceptionFolderTest {
protected:

    void OpenCamera() {
        OpenPerception();
        Click("ptzFeature");
        ASSERT_TRUE(Shown("ptzPanel"));
        Camera().localClock = [] { return LocalTime(2025, 3, 14, 9, 30, 5); };
    }
    CameraPanel& Camera() { return Screen()->Camera(); }

    /// The speed commands the computer received, as (pan, tilt, zoom, focus).
    std::vector<std::vector<double>> Moves() const {
        std::vector<std::vector<double>> out;
        for (const auto& e : perception.Envelopes("publish"))
            if (e.value("topic", "") == kCmdVel) {
                const auto& m = e["msg"];
                out.push_back({m.value("pan", -99.0), m.value("tilt", -99.0), m.value("zoom", -99.0), m.value("focus", -99.0)});
            }
        return out;
    }
    bool WaitForMoves(std::size_t count) {
        return perception.WaitFor([&] { return Moves().size() >= count; });
    }
    /// Runs frames over `seconds` of the manual clock in steps of `step`.
    void RunFor(double seconds, double step = 0.05) {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(step)));
            stage->Frame();
        }
    }
    void Press(const std::string& name) {
        ASSERT_TRUE(driver->Press(name)) << name;
        stage->Frame();
    }
    void Release(const std::string& name) {
        ASSERT_TRUE(driver->Release(name)) << name;
        stage->Frame();
    }
    /// The camera panel's own status label (the navigation panel has one of the same name).
    std::string Status() const {
        for (Scene::SceneObject* child : stage->FindAnywhere("ptzPanel")->Children())
            if (child->Name() == CameraPanel::kStatusInfo) return child->GetLabel()->text;
        return "<no status label>";
    }
    void ListImages(std::vector<std::string> names, bool success = true, const std::string& message = "") {
        perception.OnService("/sdk/cam/get_available_images",
                             Testing::ServiceScript().Values({{"success", success}, {"image_names", names}, {"message", message}}));
    }
    static std::vector<std::uint8_t> Bytes(std::size_t n, int seed) {
        std::vector<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + seed);
        return out;
    }
};

TEST_F(CameraPanelTest, SetUpSubscribesToThePositionOnceAndShowsItsReports) {
    OpenCamera();
    for (const char* line : {"Initializing PTZ UI...", "Subscribe PTZ Position", "PTZ control buttons initialized",
                             "isPtzSupported: False", "PTZ UI initialization completed"})
        EXPECT_EQ(CountOf(line), 1u) << line;
    EXPECT_LT(IndexOf("Subscribe PTZ Position"), IndexOf("PTZ control buttons initialized"));
    ASSERT_TRUE(perception.WaitFor([&] {
        for (const auto& e : perception.Envelopes("subscribe"))
            if (e.value("topic", "") == "/cam/PTZ_CAM/ptzf_position_stamped") return true;
        return false;
    }));

    perception.Publish("/cam/PTZ_CAM/ptzf_position_stamped",
                       {{"header", {{"stamp", {{"sec", 1}, {"nanosec", 0}}}, {"frame_id", "ptz"}}},
                        {"ptzf_position",
                         {{"pan", 1.5}, {"tilt", -2}, {"zoom", 3}, {"focus", 120}, {"distance", 4.25}, {"fore_ground_focus", true}}}});
    const std::string text = "Pan: 1.50, Tilt: -2.00, Zoom: 3.00\nFocus: 120, Distance: 4.25\nForeGroundFocus: True";
    EXPECT_TRUE(Pump([&] { return Label(CameraPanel::kPositionInfo) == text; })) << Label(CameraPanel::kPositionInfo);
    EXPECT_TRUE(console.Contains("PTZ Position Received - " + text));

    Click("ptzbackBtn");
    Click("ptzFeature");  // shown again: neither built nor subscribed a second time
    EXPECT_EQ(CountOf("Initializing PTZ UI..."), 1u);
    EXPECT_EQ(CountOf("Subscribe PTZ Position"), 1u);
}

TEST_F(CameraPanelTest, EachControlSendsItsRequestAndShowsTheScriptedReply) {
    struct Row {
        const char* button;
        const char* service;
        Testing::ServiceScript reply;
        nlohmann::json args;
        const char* line;  // the console line for the reply; nullptr: a request without a reply
        bool error = false;
    };
    const auto focus = [](bool ok) { return Testing::ServiceScript().NoValues().Top("result", ok); };
    // The focus calls share one request id. The panel shows nothing for an asynchronous one, so the
    // robot leaves those unanswered; the link then keeps their claim on the id for a while, so each
    // service's waiting rows come before its asynchronous ones.
    const auto unanswered = Testing::ServiceScript().Drop();
    const nlohmann::json noBox = {{"x_min", 0}, {"y_min", 0}, {"x_max", 0}, {"y_max", 0}};
    const Row rows[] = {
        {"ptz_light_on", "/cam/PTZ_CAM/light_cmd", {}, {{"data", true}}, nullptr},
        {"ptz_light_off", "/cam/PTZ_CAM/light_cmd", {}, {{"data", false}}, nullptr},
        {"ptz_auto_focus_semi", "/cam/PTZ_CAM/auto_focus", focus(true), {{"focus_mode", 1}, {"pixel_bbox", noBox}},
         "Auto focus semi-auto result: True"},
        {"ptz_auto_focus_region_default", "/cam/PTZ_CAM/auto_focus", focus(false),
         {{"focus_mode", 2}, {"pixel_bbox", {{"x_min", 320}, {"y_min", 240}, {"x_max", 480}, {"y_max", 360}}}},
         "Auto focus region default result: False"},
        {"ptz_auto_focus_region_custom", "/cam/PTZ_CAM/auto_focus", focus(true),
         {{"focus_mode", 2}, {"pixel_bbox", {{"x_min", 100}, {"y_min", 100}, {"x_max", 300}, {"y_max", 300}}}},
         "Auto focus region custom result: True"},
        {"ptz_auto_focus_async", "/cam/PTZ_CAM/auto_focus", unanswered, {{"focus_mode", 1}, {"pixel_bbox", noBox}}, nullptr},
        {"ptz_set_focus_mode_semi", "/cam/PTZ_CAM/set_focus_mode", focus(true), {{"focus_mode", 1}},
         "Set focus mode to semi auto result: True"},
        {"ptz_set_focus_mode_manual", "/cam/PTZ_CAM/set_focus_mode", focus(false), {{"focus_mode", 2}},
         "Set focus mode to manual result: False"},
        {"ptz_set_focus_mode_async_semi", "/cam/PTZ_CAM/set_focus_mode", unanswered, {{"focus_mode", 1}}, nullptr},
        {"ptz_set_focus_mode_async_manual", "/cam/PTZ_CAM/set_focus_mode", unanswered, {{"focus_mode", 2}}, nullptr},
        {"ptz_capture_image_rgb", "/sdk/cam/capture_image",
         Testing::ServiceScript().Values({{"success", true}, {"message", "stored"}}),
         {{"type", "rgb"}, {"image_name", "img_20250314_093005"}}, "✓ 拍照成功: img_20250314_093005 (Type: rgb)"},
        {"ptz_capture_image_infra", "/sdk/cam/capture_image",
         Testing::ServiceScript().Values({{"success", false}, {"message", "no infrared sensor"}}),
         {{"type", "infra"}, {"image_name", "img_20250314_093005"}}, "✗ 拍照失败: no infrared sensor", true},
    };
    OpenCamera();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        perception.OnService(row.service, row.reply);
        perception.ClearReceived();
        console.Clear();
        Click(row.button);
        ASSERT_TRUE(perception.WaitFor([&] { return !CallsOf(row.service).empty(); }));
        const auto calls = CallsOf(row.service);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, row.args) << calls[0].args.dump();
        if (!row.line) continue;
        const auto entries = console.Entries();
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.text == row.line; });
        ASSERT_NE(it, entries.end()) << row.line;
        EXPECT_EQ(it->level == Platform::ConsoleLevel::Error, row.error);
    }

    // The subscription buttons end and restart the position topic.
    perception.ClearReceived();
    Click("ptz_unsubscribe_position");
    ASSERT_TRUE(perception.WaitFor([&] { return !perception.Envelopes("unsubscribe").empty(); }));
    EXPECT_EQ(perception.Envelopes("unsubscribe")[0].value("topic", ""), "/cam/PTZ_CAM/ptzf_position_stamped");
    Click("ptz_subscribe_position");
    EXPECT_TRUE(perception.WaitFor([&] { return !perception.Envelopes("subscribe").empty(); }));
}

TEST_F(CameraPanelTest, EachHoldButtonSendsItsSpeedsAndItsReleaseOneStop) {
    const std::pair<const char*, std::vector<double>> rows[] = {
        {"ptz_move_up", {0, 8, 0, 0}},    {"ptz_move_down", {0, -8, 0, 0}}, {"ptz_move_left", {8, 0, 0, 0}},
        {"ptz_move_right", {-8, 0, 0, 0}}, {"ptz_zoom_in", {0, 0, 1, 0}},    {"ptz_zoom_out", {0, 0, -1, 0}}};
    OpenCamera();
    for (const auto& [button, speeds] : rows) {
        SCOPED_TRACE(button);
        perception.ClearReceived();
        Press(button);
        ASSERT_TRUE(WaitForMoves(1));
        Release(button);
        ASSERT_TRUE(WaitForMoves(2));
        const auto moves = Moves();
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0], speeds);
        EXPECT_EQ(moves[1], (std::vector<double>{0, 0, 0, 0}));
    }
}

TEST_F(CameraPanelTest, AHoldRepeatsEveryTenthOfASecondAndTheReleaseStopsIt) {
    OpenCamera();
    perception.ClearReceived();
    Press("ptz_move_up");
    ASSERT_TRUE(WaitForMoves(1));  // at the press
    RunFor(0.35);                  // then at 0.1, 0.2 and 0.3 s
    ASSERT_TRUE(WaitForMoves(4));
    EXPECT_TRUE(Camera().Moving());
    Release("ptz_move_up");
    ASSERT_TRUE(WaitForMoves(5));
    EXPECT_FALSE(Camera().Moving());
    EXPECT_LT(IndexOf("Stop Move"), IndexOf("send stop move command"));
    RunFor(0.5);  // nothing between a release and the next press
    Click("ptz_light_on");  // a round trip after the frames
    ASSERT_TRUE(perception.WaitFor([&] { return !CallsOf("/cam/PTZ_CAM/light_cmd").empty(); }));
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(moves[i], (std::vector<double>{0, 8, 0, 0})) << i;
    EXPECT_EQ(moves[4], (std::vector<double>{0, 0, 0, 0}));
}

// Fault: hiding the panel during a hold left the camera moving; the hidden button's release stops it
// and the repeat sends nothing after the hide.
TEST_F(CameraPanelTest, HidingThePanelDuringAHoldSendsTheStop) {
    OpenCamera();
    perception.ClearReceived();
    Press("ptz_move_left");
    RunFor(0.15);
    ASSERT_TRUE(WaitForMoves(2));
    Click("ptzbackBtn");  // back to the main interface with the button still held
    EXPECT_FALSE(Shown("ptzPanel"));
    stage->Frame();
    ASSERT_TRUE(WaitForMoves(3));
    EXPECT_FALSE(Camera().Moving());
    RunFor(0.5);
    Click("ptzFeature");
    Click("ptz_light_off");  // a round trip after the frames
    ASSERT_TRUE(perception.WaitFor([&] { return !CallsOf("/cam/PTZ_CAM/light_cmd").empty(); }));
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[2], (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(CameraPanelTest, CaptureNamesComeFromTheLocalClock) {
    OpenCamera();
    const std::pair<std::chrono::system_clock::time_point, const char*> rows[] = {
        {LocalTime(2025, 3, 14, 9, 30, 5), "img_20250314_093005"},
        {LocalTime(2026, 12, 31, 23, 59, 59), "img_20261231_235959"},
        {LocalTime(2024, 1, 2, 0, 0, 0), "img_20240102_000000"}};
    for (const auto& [at, name] : rows) {
        Camera().localClock = [at = at] { return at; };
        perception.ClearReceived();
        Click("ptz_capture_image_rgb");
        const auto calls = CallsOf("/sdk/cam/capture_image");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args.value("image_name", ""), name);
        EXPECT_TRUE(console.Contains(std::string("Image name is empty, using auto-generated name: ") + name));
    }
    perception.ClearReceived();
    Camera().TestCaptureImage("rgb", "door");  // a given name is kept
    EXPECT_EQ(CallsOf("/sdk/cam/capture_image").at(0).args.value("image_name", ""), "door");
}

TEST_F(CameraPanelTest, TheFirstListedImageIsDownloadedAndStored) {
    OpenCamera();
    const auto first = Bytes(150000, 1), second = Bytes(900, 2);
    perception.PutAsset(std::string(kImageRoot) + "front.jpeg", first);
    perception.PutAsset(std::string(kImageRoot) + "back.jpeg", second);
    ListImages({"front", "back", "side"});
    std::filesystem::remove_all("Assets");
    perception.ClearReceived();
    Click("ptz_download_image");
    EXPECT_EQ(CallsOf("/sdk/cam/get_available_images").at(0).id, "214");
    EXPECT_EQ(Status(), "正在下载云台图片...\n图片名称: front\n请求ID: 400\n\n进度将自动显示");
    ASSERT_TRUE(Pump([&] { return Status().rfind("正在", 0) != 0; }, 30s)) << Status();
    EXPECT_EQ(Status(), "✓ 云台图片下载成功\n图片名称: front\n文件大小: 146.48 KB\n保存路径: Assets/Images/downloaded_ptz_image.jpeg");
    const auto fetches = perception.Envelopes("fetch_asset");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].value("request_id", 0), 400);
    EXPECT_EQ(fetches[0].value("uri", ""), std::string(kImageRoot) + "front.jpeg");
    EXPECT_EQ(FileBytes(CameraPanel::kDownloadPath), first);
    EXPECT_FALSE(std::filesystem::exists(std::string(CameraPanel::kDownloadPath) + ".part"));
    EXPECT_TRUE(console.Contains("Created directory: Assets/Images"));

    // A later download with a target of its own: its handler stores there, not at the first one's.
    Camera().TestDownloadImage("back", "Assets/Images/second.jpeg");
    ASSERT_TRUE(Pump([&] { return Status().rfind("✓ 云台图片下载成功\n图片名称: back", 0) == 0; }, 30s)) << Status();
    EXPECT_EQ(FileBytes("Assets/Images/second.jpeg"), second);
    EXPECT_EQ(FileBytes(CameraPanel::kDownloadPath), first);
}

TEST_F(CameraPanelTest, AnEmptyOrFailedListShowsNoImagesAndSendsNoDownload) {
    OpenCamera();
    const std::tuple<std::vector<std::string>, bool, const char*> rows[] = {
        {{}, true, "nothing stored"}, {{"a"}, false, "camera offline"}};
    for (const auto& [names, success, message] : rows) {
        SCOPED_TRACE(message);
        ListImages(names, success, message);
        perception.ClearReceived();
        Click("ptz_download_image");
        EXPECT_EQ(Status(), std::string("✗ 无可用图片\n") + message);
        EXPECT_TRUE(console.Contains(std::string("Failed to get image list or no images available: ") + message));
    }
    stage->Frame();
    EXPECT_TRUE(perception.Envelopes("fetch_asset").empty());
}

// Faults: a reply of another id (the map download's) would have been taken as the image; a reply
// that stores nothing said "saved"; a target that cannot be written said "saved".
TEST_F(CameraPanelTest, OnlyTheImageReplyIsHandledAndSavedOnlyWhenStored) {
    OpenCamera();
    const auto image = Bytes(4000, 3);
    std::mutex mutex;  // the reply is read on the server's thread
    std::vector<std::uint8_t> replyData = image;
    std::string replyError;
    auto reply = [&](std::vector<std::uint8_t> data, std::string error) {
        std::lock_guard lock(mutex);
        replyData = std::move(data);
        replyError = std::move(error);
    };
    perception.OnOp("fetch_asset", [&](const nlohmann::json& m, const std::string&, int) {
        const auto id = m.value("request_id", 0);
        std::lock_guard lock(mutex);
        return std::vector<Testing::SimOutgoing>{
            {Testing::SimFrames::WholeAsset(401, 0, "", Bytes(10, 9))},  // not this download's
            {Testing::SimFrames::WholeAsset(id, 0, replyError, replyData)}};
    });
    std::filesystem::remove_all("Assets");
    Camera().TestDownloadImage("front", CameraPanel::kDownloadPath);
    ASSERT_TRUE(Pump([&] { return Status().rfind("正在", 0) != 0; }, 30s)) << Status();
    EXPECT_EQ(Status(), "✓ 云台图片下载成功\n图片名称: front\n文件大小: 3.91 KB\n保存路径: Assets/Images/downloaded_ptz_image.jpeg");
    EXPECT_EQ(FileBytes(CameraPanel::kDownloadPath), image);

    // A success without data is a failure with the reply's text.
    reply({}, "empty image");
    Camera().TestDownloadImage("front", CameraPanel::kDownloadPath);
    ASSERT_TRUE(Pump([&] { return Status().rfind("正在", 0) != 0; }, 30s)) << Status();
    EXPECT_EQ(Status(), "✗ 云台图片下载失败\nempty image");

    // A target that cannot be written: the failure is shown, never "saved".
    reply(image, "");
    std::filesystem::remove_all("Assets");
    std::ofstream("Assets") << "a file where the folder should be";
    Camera().TestDownloadImage("front", CameraPanel::kDownloadPath);
    ASSERT_TRUE(Pump([&] { return Status().rfind("正在", 0) != 0; }, 30s)) << Status();
    EXPECT_EQ(Status().rfind("✗ 云台图片下载失败\n", 0), 0u) << Status();
    std::filesystem::remove_all("Assets");
}

}  // namespace
