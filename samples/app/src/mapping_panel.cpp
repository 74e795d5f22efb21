/*
 * Drives mapping, map and image lists, relocalization and file transfers, and writes each outcome
 * to the console and a status label. Short commands wait for their result in the calling thread.
 * Uploads share one atomic slot that holds the running request's id, or 0 when free: a claim fills
 * it and the end of the upload empties it. Downloads register a reply handler first and send the
 * request afterwards. Work that ends on another thread holds the link weakly and posts its text
 * through it instead of touching the panel, and WaitForWork must finish before the panel goes.
 */
#include "orvanta/sample/mapping_panel.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "orvanta/core/executor.h"
#include "orvanta/platform/console.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/scene/stage.h"
#include "fetch_to_file.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using API::RobotNavigationClient;
namespace Engine = SDK::Protocal::Engine;

namespace {

constexpr const char* kNoClientText = "✗ 导航客户端未初始化";
constexpr const char* kPointInfo = "nav_point_info";

// Wraps a strftime pattern into a format string: "%H%M%S" becomes "{:%H%M%S}", which at five past
// two and nine seconds in the afternoon gives "140509". localtime_r fills a local struct, so
// concurrent callers share no buffer.
std::string LocalStamp(const char* pattern) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format(fmt::runtime(std::string("{:") + pattern + "}"), local);
}

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty vector; a file
// that cannot be opened throws, which the callers turn into an error text.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* YesNo(bool on) { return on ? "是" : "否"; }

}  // namespace

// Keeps a reference, so the screen must outlive the panel; even the destructor still uses the
// screen's file writer.
MappingPanel::MappingPanel(PerceptionSDKSample& screen) : _screen(screen) {}

// Destroying a std::thread that is still joinable terminates the process, so the upload worker has
// to be joined here.
MappingPanel::~MappingPanel() { WaitForWork(); }

// Waits for the map upload thread, then for the asset upload's completion handler, and last for
// the file jobs already queued. Blocks as long as these take; with nothing running it returns at
// once, and it can be called repeatedly.
void MappingPanel::WaitForWork() {
    if (_uploadWorker.joinable()) _uploadWorker.join();
    if (_assetUploadDone.Valid()) _assetUploadDone.Wait();
    _screen.Files().Flush();
}

// Takes the id found in the slot. Any id other than the asset upload's reads as a map upload,
// which also covers the workflow test because it claims with the map id.
std::string MappingPanel::BusyText(std::int32_t running) {
    return running == kUploadAssetId ? "资源上传进行中，请等待其完成" : "地图上传进行中，请等待其完成";
}

// Takes the upload slot or tells the user why it cannot. After a true result the caller must see
// to it that the slot returns to 0 on every path, or no later upload could start.
bool MappingPanel::ClaimUpload(std::int32_t requestId, const char* failureHead) {
    std::int32_t running = 0;
    // Succeeds only from 0. On failure the exchange writes the holder's id into `running`, which
    // the messages below use: if an asset upload finds kUploadMapId there, the text names the map
    // upload. The strong form does not fail spuriously, so `running` is not 0 on the lines below.
    if (_uploadInFlight->compare_exchange_strong(running, requestId)) return true;
    Console::LogWarning(fmt::format("Upload already in progress (Request ID: {}), request {} not started", running, requestId));
    _screen.UpdateMappingStatusText(failureHead + BusyText(running));
    return false;
}

// Three outcomes matter to the caller: data means the slot is claimed and now the caller's to
// release; nullopt means the user has been told and this call holds no claim; an exception means
// the claim, if taken, has been given back.
std::optional<std::vector<std::uint8_t>> MappingPanel::ClaimAndRead(std::int32_t requestId, const std::string& path,
                                                                     const char* missingLine, const char* missingText,
                                                                     const char* readingLine) {
    // Tested before claiming, so a wrong path does not occupy the slot.
    if (!std::filesystem::exists(path)) {
        Console::LogError(missingLine + path);
        _screen.UpdateMappingStatusText(missingText + path);
        return std::nullopt;
    }
    if (!ClaimUpload(requestId, "✗ 上传异常\n")) return std::nullopt;
    try {
        Console::Log(readingLine + path);
        _screen.Files().Flush();  // a download of the same file still being stored is read whole
        return ReadAll(path);
    } catch (...) {
        // The caller's `claimed` flag is still false at this point, so its own handler would not
        // release the slot.
        _uploadInFlight->store(0);
        throw;
    }
}

// `report` both logs and builds the text, so it is called in one place or the other, not in both.
// With a live link it runs inside the posted action, hence the copy in the capture.
void MappingPanel::ShowResult(const std::weak_ptr<PerceptionLink>& link, const std::function<std::string()>& report) {
    if (auto l = link.lock())
        l->Post([report](PerceptionSDKSample& s) { s.UpdateMappingStatusText(report()); });
    else
        report();  // no screen to show it: the log lines only
}

// Writes the heading and fetches the navigation client. A null result has already been reported to
// console and label, so callers just return. The pointer is borrowed and keeps nothing alive; work
// that outlasts the call takes the shared or a weak pointer instead.
RobotNavigationClient* MappingPanel::Client(const char* heading, const char* missingLine, const char* label,
                                            const char* note) {
    Console::Log(heading);
    if (note) Console::Log(note);
    RobotNavigationClient* client = _screen.NavigationClient().get();
    if (client) return client;
    Console::LogError(missingLine);
    _screen.UpdateUITextComponent(label, kNoClientText);
    return nullptr;
}

// ---- progress --------------------------------------------------------------------------------------------

std::string MappingPanel::ProgressText(const Engine::AssetTransferProgress& p, bool upload) {
    std::string text = upload ? "【上传进度】\n" : "【下载进度】\n";
    text += fmt::format("请求ID: {}\n分块: {}/{}\n字节: {}/{}\n进度: {:.1f}%\n状态: {}", p.request_id, p.completed_chunks,
                        p.total_chunks, PerceptionSDKSample::FormatBytes(p.transferred_bytes),
                        PerceptionSDKSample::FormatBytes(p.total_bytes), p.progress_percentage, p.status);
    // The completed flag marks the end of a transfer, good or bad, and the status decides which
    // line is added. A finished transfer with some other status gets no extra line.
    if (p.is_completed) {
        if (p.status == "completed") text += upload ? "\n✓ 上传完成！" : "\n✓ 下载完成！";
        if (p.status == "failed") text += (upload ? "\n✗ 上传失败: " : "\n✗ 下载失败: ") + p.error_message;
    }
    return text;
}

// Makes the callback for either direction. It captures the weak link and the flag but not the
// panel, so it may still be called after the panel is gone; then it only logs.
API::RobotNavigationClient::ProgressCallback MappingPanel::ProgressRelay(const std::shared_ptr<PerceptionLink>& link,
                                                                        bool upload) {
    std::weak_ptr<PerceptionLink> weak = link;
    return [weak, upload](const Engine::AssetTransferProgress& p) {
        // Formatting or posting may throw; the exception is logged here instead of passing into
        // the client's code that made the call.
        try {
            Console::Log((upload ? "[UploadProgress] " : "[DownloadProgress] ") + p.GetFormattedProgress());
            std::string text = ProgressText(p, upload);
            if (auto l = weak.lock())
                l->Post([text = std::move(text)](PerceptionSDKSample& s) { s.UpdateFileTransferProgressText(text); });
        } catch (const std::exception& e) {
            Console::LogError((upload ? "Error in OnUploadProgress: " : "Error in OnDownloadProgress: ") + std::string(e.what()));
        }
    };
}

// Belongs before the first TestDownloadAsset: that call replaces the download callback with its
// own, which hands other requests on to the same kind of relay, and it does so only once.
void MappingPanel::RegisterFileTransferProgressCallbacks() {
    auto* client = _screen.NavigationClient().get();
    if (!client) {
        Console::LogError("Navigation client is null, cannot register file transfer progress callbacks");
        return;
    }
    if (client->RegisterUploadProgressCallback(ProgressRelay(_screen.Link(), true)))
        Console::Log("✓ Upload progress callback registered successfully");
    else
        Console::LogWarning("✗ Failed to register upload progress callback");
    if (client->RegisterDownloadProgressCallback(ProgressRelay(_screen.Link(), false)))
        Console::Log("✓ Download progress callback registered successfully");
    else
        Console::LogWarning("✗ Failed to register download progress callback");
}

// A scene without the object is accepted silently; an object without a toggle is worth a warning.
void MappingPanel::BindAutoReloadToggle() {
    Scene::SceneObject* object = _screen.GetStage().Find("nav_map_auto_reload");
    if (!object) return;
    Scene::Toggle* toggle = object->GetToggle();
    if (!toggle) {
        Console::LogWarning("nav_map_auto_reload has no Toggle component");
        return;
    }
    // The panel's value wins over the one in the scene, so the display and `_mapAutoReload` agree
    // before the user touches the toggle.
    toggle->isOn = _mapAutoReload;
    // Captures the panel itself, so the toggle must not fire after the panel is gone. Each call
    // adds a further listener, so bind once per toggle.
    toggle->onChanged.push_back([this](bool on) {
        _mapAutoReload = on;
        Console::Log(fmt::format("Map auto reload setting changed to: {}", on ? "True" : "False"));
    });
    Console::Log("Added event listener for nav_map_auto_reload toggle");
}

// ---- mapping ---------------------------------------------------------------------------------------------

void MappingPanel::TestStartMapping() {
    auto* client = Client("=== Testing Start Mapping ===", "Navigation client is null, cannot start mapping", kStatusInfo);
    if (!client) return;
    // The result comes back directly, so the status can be written from this thread without going
    // through the link.
    const auto [ok, message] = client->StartMapping(209, 10000);
    if (ok) {
        Console::Log("✓ 建图已成功开始");
        Console::Log("  Message: " + message);
        _screen.UpdateMappingStatusText("✓ 建图已开始\n" + message + "\n请控制机器人移动进行建图");
    } else {
        Console::LogError("✗ 开始建图失败: " + message);
        _screen.UpdateMappingStatusText("✗ 开始建图失败\n" + message);
    }
}

// `name` is taken by value because an empty one is replaced here, and the replacement is what gets
// sent and shown.
void MappingPanel::TestStopMapping(std::string name) {
    auto* client = Client("=== Testing Stop Mapping ===", "Navigation client is null, cannot stop mapping", kStatusInfo);
    if (!client) return;
    if (name.empty()) {
        // Date and time down to the second, so maps stopped in different seconds get different
        // names.
        name = "map_" + LocalStamp("%Y%m%d_%H%M%S");
        Console::Log("Map name is empty, using auto-generated name: " + name);
    }
    // One copy serves the request, the log and the status, so all three name the same setting.
    const bool autoReload = _mapAutoReload;
    const auto [ok, message] = client->StopMapping(name, autoReload, 210, 10000);
    if (!ok) {
        Console::LogError("✗ 结束建图失败: " + message);
        _screen.UpdateMappingStatusText("✗ 结束建图失败\n" + message);
        return;
    }
    Console::Log("✓ 建图已成功结束，地图已保存为: " + name);
    Console::Log(fmt::format("  Auto reload: {}", autoReload ? "True" : "False"));
    Console::Log("  Message: " + message);
    _screen.UpdateMappingStatusText("✓ 建图已完成\n地图名称: " + name + "\n自动加载: " + YesNo(autoReload) + "\n" + message);
}

// Unlike TestStopMapping, the reload choice comes from the caller and not from the panel's toggle.
// An empty name falls back to a fixed one, since loading needs a map that already exists.
void MappingPanel::TestLoadMap(std::string name, bool autoReload) {
    auto* client = Client("=== Testing Load Map ===", "Navigation client is null, cannot load map", kStatusInfo);
    if (!client) return;
    if (name.empty()) {
        Console::LogWarning("Map name is empty, using default name: test_map");
        name = "test_map";
    }
    const auto [ok, message] = client->LoadMap(name, autoReload, 211, 10000);
    if (ok) {
        Console::Log("✓ 地图加载成功: " + name);
        Console::Log(fmt::format("  Auto reload: {}", autoReload ? "True" : "False"));
        Console::Log("  Message: " + message);
        _screen.UpdateMappingStatusText("✓ 地图加载成功\n地图名称: " + name + "\n设为默认: " + YesNo(autoReload) + "\n" + message);
    } else {
        Console::LogError("✗ 地图加载失败: " + message);
        _screen.UpdateMappingStatusText("✗ 地图加载失败\n" + message);
    }
}

// Shared by the map and image lists. `okLog` and `title` are format strings whose "{}" receives
// the number of names; `title` and `emptyLine` must bring their own line break. The first
// parameter is not used.
void MappingPanel::ShowList(const char*, const API::NameListResult& r, const char* failLog, const char* failText,
                            const char* okLog, const char* title, const char* emptyLine) {
    if (!r.success) {
        Console::LogError(failLog + r.message);
        // The inner parentheses make a std::string first; two plain character pointers could not
        // be added.
        _screen.UpdateNavPointInfoText(failText + ("\n" + r.message));
        return;
    }
    // The format arrives as a parameter, so it cannot be checked at compile time and needs
    // fmt::runtime. A pattern that does not fit the count throws at run time.
    Console::Log(fmt::format(fmt::runtime(okLog), r.names.size()));
    std::string text = fmt::format(fmt::runtime(title), r.names.size()) + "─────────────────\n";
    if (r.names.empty()) text += emptyLine;
    // Indices start at 0 and the display at 1: the names "a" and "b" are shown as "1. a" and "2.
    // b".
    for (std::size_t i = 0; i < r.names.size(); ++i) {
        text += fmt::format("{}. {}\n", i + 1, r.names[i]);
        Console::Log(fmt::format("  [{}] {}", i + 1, r.names[i]));
    }
    _screen.UpdateNavPointInfoText(text + "\n" + r.message);
}

void MappingPanel::TestGetMapList() {
    // The missing-client text goes to the same label name family as the list, not to the mapping
    // status, so kPointInfo is passed here.
    auto* client = Client("=== Testing Get Map List ===", "Navigation client is null, cannot get map list", kPointInfo);
    if (!client) return;
    ShowList("", client->GetMapList(213, 10000), "✗ 获取地图列表失败: ", "✗ 获取地图列表失败",
             "✓ 获取地图列表成功，共 {} 个地图", "✓ 地图列表 ({}个)\n", "(无地图)\n");
}

void MappingPanel::TestGetImageList() {
    Console::Log("=== Testing Get PTZ Image List ===");
    // Client() looks up the navigation client only, so the null check for the media client is
    // written out here.
    auto* media = _screen.MediaClient().get();
    if (!media) {
        Console::LogError("MultiMedia client is null, cannot get PTZ image list");
        _screen.UpdateNavPointInfoText("✗ 多媒体客户端未初始化");
        return;
    }
    ShowList("", media->GetImageList(214, 10000), "✗ 获取云台图片列表失败: ", "✗ 获取云台图片列表失败",
             "✓ 获取云台图片列表成功，共 {} 个图片", "✓ 云台图片列表 ({}个)\n", "(无图片)\n");
}

void MappingPanel::TestRelocalization(bool autoRelocation, const std::string& name) {
    auto* client = Client("=== Testing Relocalization ===", "Navigation client is null, cannot relocalize", kStatusInfo);
    if (!client) return;
    const auto [ok, message] =
        client->Relocalization(autoRelocation, name.empty() ? std::nullopt : std::optional<std::string>(name), std::nullopt,
                               212, 60000);
    if (!ok) {
        Console::LogError("✗ 重定位失败: " + message);
        _screen.UpdateMappingStatusText("✗ 重定位失败\n" + message);
        return;
    }
    Console::Log("✓ 重定位成功");
    Console::Log(fmt::format("  Auto relocation: {}", autoRelocation ? "True" : "False"));
    if (!name.empty()) Console::Log("  Location name: " + name);
    Console::Log("  Message: " + message);
    // YesNo returns a character pointer, and adding it to a literal would not compile; the
    // std::string makes the whole chain a string concatenation.
    _screen.UpdateMappingStatusText("✓ 重定位成功\n自动重定位: " + std::string(YesNo(autoRelocation)) +
                                    (name.empty() ? "" : "\n位置点: " + name) + "\n" + message);
}

// ---- transfers -------------------------------------------------------------------------------------------

void MappingPanel::TestUploadMap(const std::string& path, const std::string& name) {
    auto* client = Client("=== Testing Upload Map ===", "Navigation client is null, cannot upload map", kStatusInfo,
                          "【提示】上传进度将通过 OnUploadProgress 回调显示");
    if (!client) return;
    // Tells the catch block whether this function still has to release the slot. It is true only
    // between a successful ClaimAndRead and the start of the worker.
    bool claimed = false;
    try {
        auto read = ClaimAndRead(kUploadMapId, path, "Local map file not found: ", "✗ 地图文件不存在\n",
                                 "Upload Map Reading map file: ");
        if (!read) return;
        claimed = true;
        auto data = std::move(*read);
        const auto size = static_cast<std::int64_t>(data.size());
        Console::Log(fmt::format("Upload Map file size: {} bytes ({})", size, PerceptionSDKSample::FormatBytes(size)));
        Console::Log("Upload map '" + name + "' to robot... (Request ID: 300)");
        Console::Log("观察 OnUploadProgress 回调获取实时进度信息");
        _screen.UpdateMappingStatusText("正在上传地图...\n地图名称: " + name + "\n文件大小: " +
                                        PerceptionSDKSample::FormatBytes(size) + "\n请求ID: 300\n\n进度将自动显示");
        // Holding the slot means the earlier worker has already cleared it and at most has its
        // report left, so the join is short. It is still required: assigning to a joinable
        // std::thread terminates the process.
        if (_uploadWorker.joinable()) _uploadWorker.join();  // the previous upload, already finished
        // Captures the slot and the client as shared pointers and the link weakly, so the worker
        // does not depend on the panel object. The lambda is mutable because the file data is
        // moved out of its capture.
        _uploadWorker = std::thread([busy = _uploadInFlight, client = _screen.NavigationClient(),
                                     weak = std::weak_ptr<PerceptionLink>(_screen.Link()), name, data = std::move(data)]() mutable {
            const auto r = client->UploadMap(name, std::move(data), kUploadMapId, 60000);
            // Released before the result is shown, so a user who reacts to the result with a new
            // upload is not turned away.
            busy->store(0);
            // Copies the result and the name, because the posted action may run after this thread
            // has ended.
            auto report = [r, name] {
                Console::Log("Upload map result - Status: " + r.status + ", Message: " + r.message);
                if (r.status == "success") {
                    Console::Log("✓ Map uploaded successfully: " + name);
                    return "✓ 地图上传成功\n地图名称: " + name + "\n" + r.message;
                }
                Console::LogError("✗ Map upload failed: " + r.message);
                return "✗ 地图上传失败\n" + r.message;
            };
            ShowResult(weak, report);
        });
        claimed = false;  // from here the worker ends the claim
    } catch (const std::exception& e) {
        // Covers a failure before the hand-over, such as a thread that cannot be started. Once the
        // worker runs, releasing here could free a slot that it still holds.
        if (claimed) _uploadInFlight->store(0);
        Console::LogError(std::string("Exception during map upload: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("✗ 上传异常\n") + e.what());
    }
}

// Returns once the request is sent. Success or failure of the transfer reaches the status label
// later, from the reply handler or the file writer's completion.
void MappingPanel::TestDownloadMap(const std::string& name, const std::string& savePath) {
    auto* client = Client("=== Testing Download Map ===", "Navigation client is null, cannot download map", kStatusInfo,
                          "【提示】下载进度将通过 OnDownloadProgress 回调显示");
    if (!client) return;
    try {
        static constexpr DownloadTexts kTexts{"✗ Map download failed: ", "✗ 地图下载失败\n",
                                              "✓ Map downloaded successfully: {} bytes", "✓ Map saved to: ",
                                              "✓ 地图下载成功\n地图名称: ", "Exception in map fetch handler: "};
        // The client stores the handler, so a shared pointer inside it would make the client keep
        // itself alive.
        std::weak_ptr<RobotNavigationClient> weakClient = _screen.NavigationClient();
        // Registered before the request goes out, so a quick reply already finds its handler.
        const bool registered = client->RegisterFetchAssetResponseCallback(StoreFetchedFile(
            kDownloadMapId, kTexts,
            [weakClient] {
                if (auto c = weakClient.lock()) c->UnregisterFetchAssetResponseCallback();
            },
            _screen.Files(), _screen.Link(), kStatusInfo, name, savePath));
        if (!registered) Console::LogWarning("Failed to register fetch asset response callback");
        Console::Log("Downloading map '" + name + "' from robot... (Request ID: 301)");
        Console::Log("观察 OnDownloadProgress 回调获取实时进度信息");
        _screen.UpdateMappingStatusText("正在下载地图...\n地图名称: " + name + "\n请求ID: 301\n\n进度将自动显示");
        client->DownloadMap(name, kDownloadMapId);
    } catch (const std::exception& e) {
        Console::LogError(std::string("Exception during map download: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("✗ 下载异常\n") + e.what());
    }
}

// Uses the same slot as the map upload but no thread of its own: the client returns a task, and a
// continuation on it ends the claim and reports.
void MappingPanel::TestUploadAsset(const std::string& path, const std::string& uri) {
    auto* client = Client("=== Testing Upload Asset ===", "Navigation client is null, cannot upload asset", kStatusInfo);
    if (!client) return;
    bool claimed = false;
    try {
        auto read = ClaimAndRead(kUploadAssetId, path, "Local file not found: ", "✗ 文件不存在\n", "Reading file: ");
        if (!read) return;
        claimed = true;
        auto data = std::move(*read);
        const auto size = data.size();
        Console::Log(fmt::format("File size: {} bytes", size));
        Console::Log("Uploading asset to: " + uri);
        _screen.UpdateMappingStatusText(fmt::format("正在上传资源...\nURI: {}\n文件大小: {} bytes", uri, size));
        auto upload = client->UploadAssetAsync(uri, std::move(data), kUploadAssetId, 30000);
        // Cleared right after the upload has started. Were it still true, an exception while
        // attaching the continuation would free the slot during a running upload.
        claimed = false;  // from here the completion ends the claim
        // Stores the continuation's task and not the upload's, so WaitForWork also waits until the
        // slot is released and the report handed over.
        _assetUploadDone = upload.Then(
            SDK::Core::Inline(), [busy = _uploadInFlight, weak = std::weak_ptr<PerceptionLink>(_screen.Link()),
                                  uri](const SDK::Core::Outcome<API::TransferResult>& outcome) {
                // Comes first, so the slot is freed for a failed outcome as well as for a good
                // one.
                busy->store(0);
                // A failed task is turned into a result with status "error", which lets the report
                // below handle both kinds of failure in one branch.
                const auto r = outcome.Ok() ? outcome.Value() : API::TransferResult("error", outcome.Err().message);
                auto report = [r, uri] {
                    Console::Log("Upload result - Status: " + r.status + ", Message: " + r.message);
                    if (r.status == "success") {
                        Console::Log("✓ Asset uploaded successfully");
                        return "✓ 资源上传成功\nURI: " + uri + "\n" + r.message;
                    }
                    Console::LogError("✗ Asset upload failed: " + r.message);
                    return "✗ 资源上传失败\n" + r.message;
                };
                ShowResult(weak, report);
            });
    } catch (const std::exception& e) {
        if (claimed) _uploadInFlight->store(0);
        Console::LogError(std::string("Exception during asset upload: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("✗ 上传异常\n") + e.what());
    }
}

// The URI of the file download in flight, read by its progress handler on the link's threads.
struct MappingPanel::AssetDownload {
    // Held just long enough to copy `uri` in or out, not while logging or posting.
    std::mutex mutex;
    // Replaced by each TestDownloadAsset call, so progress is shown with the latest URI.
    std::string uri;
};

// The order matters: store the URI, install the progress callback if it is not there yet, register
// the reply handler, then send the request. Each step is in place before the first event that
// needs it can arrive.
void MappingPanel::TestDownloadAsset(const std::string& uri, const std::string& savePath) {
    auto* client = Client("=== Testing Download Asset (Async with Callback) ===",
                          "Navigation client is null, cannot download asset", kStatusInfo);
    if (!client) return;
    try {
        // Created once and then reused, because the installed callback keeps this very object. A
        // new one per download would leave the callback showing the first URI.
        if (!_assetDownload) _assetDownload = std::make_shared<AssetDownload>();
        {
            std::lock_guard lock(_assetDownload->mutex);
            _assetDownload->uri = uri;
        }
        // Installed by the first file download and kept for later ones, which only change the
        // shared URI.
        if (!_downloadProgressCallback) {
            // Takes the place of the download progress display: the file download's progress is
            // shown with the URI of the download in flight, every other download's as before.
            std::weak_ptr<PerceptionLink> weak = _screen.Link();
            _downloadProgressCallback = [weak, state = _assetDownload, others = ProgressRelay(_screen.Link(), false)](
                                            const Engine::AssetTransferProgress& p) {
                // Map downloads use another id and go on to the ordinary relay, so their progress
                // display is unchanged.
                if (p.request_id != kDownloadAssetId) return others(p);
                try {
                    // A private copy, so the text can be built after the lock is released while
                    // another call sets a new URI.
                    std::string current;
                    {
                        std::lock_guard lock(state->mutex);
                        current = state->uri;
                    }
                    Console::Log(fmt::format("Download Progress: {:.1f}% ({}/{} chunks, {}/{} bytes)", p.progress_percentage,
                                             p.completed_chunks, p.total_chunks, p.transferred_bytes, p.total_bytes));
                    auto link = weak.lock();
                    if (p.is_completed && p.status == "completed") {
                        // The reply handler shows the end once the file is stored.
                        Console::Log(fmt::format("✓ Asset download completed: {} bytes", p.transferred_bytes));
                        return;
                    }
                    // The percentage is rounded to one decimal: 42.26 is shown as 42.3%.
                    if (link)
                        link->PostText(kStatusInfo, fmt::format("正在下载资源...\nURI: {}\n进度: {:.1f}%\n分块: {}/{}\n字节: {}/{}",
                                                                current, p.progress_percentage, p.completed_chunks,
                                                                p.total_chunks, p.transferred_bytes, p.total_bytes));
                    // Posted after the progress text above, so the failure is the later of the two
                    // on the label.
                    if (p.status == "failed") {
                        Console::LogError("✗ Asset download failed: " + p.error_message);
                        if (link) link->PostText(kStatusInfo, "✗ 资源下载失败\n" + p.error_message);
                    }
                } catch (const std::exception& e) {
                    Console::LogError(std::string("Error in asset download progress: ") + e.what());
                }
            };
            client->RegisterDownloadProgressCallback(_downloadProgressCallback);
        }
        static constexpr DownloadTexts kTexts{"✗ Asset download failed: ", "✗ 资源下载失败\n",
                                              "✓ Asset downloaded successfully: {} bytes", "✓ Asset saved to: ",
                                              "✓ 资源下载成功\nURI: ", "Exception in asset fetch handler: "};
        // Weak for the same reason as in TestDownloadMap.
        std::weak_ptr<RobotNavigationClient> weakClient = _screen.NavigationClient();
        if (!client->RegisterFetchAssetResponseCallback(StoreFetchedFile(
                kDownloadAssetId, kTexts,
                [weakClient] {
                    if (auto c = weakClient.lock()) c->UnregisterFetchAssetResponseCallback();
                },
                _screen.Files(), _screen.Link(), kStatusInfo, uri, savePath)))
            Console::LogWarning("Failed to register fetch asset response callback");
        Console::Log("Initiating async download from: " + uri);
        _screen.UpdateMappingStatusText("正在下载资源...\nURI: " + uri + "\n等待响应...");
        client->DownloadAsset(uri, kDownloadAssetId);
        Console::Log("Download request sent, waiting for callback...");
    } catch (const std::exception& e) {
        Console::LogError(std::string("Exception during asset download: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("✗ 下载异常\n") + e.what());
    }
}

// A coroutine that pauses between its steps, so the screen can show each text before the next step
// begins. The upload in step 2 is a direct call and holds up the caller until it returns. Any
// failed step writes its reason and ends the routine.
Scene::Routine MappingPanel::TestMapTransferWorkflow() {
    Console::Log("=== Complete Map Transfer Workflow Test Started ===");
    _screen.UpdateMappingStatusText("【地图传输测试】\n准备开始...");
    // A shared pointer and not the bare one from Client(): it lives in the coroutine's frame and
    // keeps the client valid across the waits.
    auto client = _screen.NavigationClient();
    if (!client) {
        Console::LogError("Navigation client is null, aborting test");
        _screen.UpdateMappingStatusText(kNoClientText);
        co_return;
    }
    // The time suffix gives runs separate map names, for example "workflow_test_map_140509".
    const std::string name = "workflow_test_map_" + LocalStamp("%H%M%S");
    const std::string path = kTestUploadFile;
    Console::Log("\nStep 1: Creating test map file...");
    _screen.UpdateMappingStatusText("【地图传输测试】\n步骤1: 准备测试文件...");
    try {
        // An existing file is used as it is, so the map_name inside may be that of an earlier run
        // and differ from `name`.
        if (std::filesystem::exists(path)) {
            Console::Log("✓ Test map file already exists: " + path);
        } else {
            const std::string body = fmt::format("# Test Map File\n# Created: {}\nmap_name: {}\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\n",
                                                 LocalStamp("%Y/%m/%d %H:%M:%S"), name);
            std::string error;
            // Writes in this thread and bypasses the queue, so the file is complete under its
            // final name when the step reports success.
            if (!SerialFileWriter::WriteNow(path, std::vector<std::uint8_t>(body.begin(), body.end()), error))
                throw std::runtime_error(error);
            Console::Log("✓ Created test map file: " + path);
        }
        _screen.UpdateMappingStatusText("【地图传输测试】\n步骤1: ✓ 测试文件准备就绪\n" + path);
    } catch (const std::exception& e) {
        Console::LogError(std::string("✗ Failed to create test map file: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("【地图传输测试】\n步骤1: ✗ 文件准备失败\n") + e.what());
        co_return;
    }
    // Placed outside the try block and its handler, as C++ does not allow co_await inside a catch
    // handler.
    co_await Scene::WaitSeconds(1.0);

    Console::Log("\nStep 2: Uploading map...");
    _screen.UpdateMappingStatusText("【地图传输测试】\n步骤2: 上传地图...\n地图名: " + name);
    // A download to the same path may still be queued; it is stored before the file is read.
    _screen.Files().Flush();
    API::TransferResult r;
    // Claims the slot directly and not through ClaimUpload, so that a busy slot becomes an
    // ordinary failed result and is shown under the step 2 heading.
    if (std::int32_t running = 0; !_uploadInFlight->compare_exchange_strong(running, kUploadMapId)) {
        r = {"error", BusyText(running)};
    } else {
        try {
            r = client->UploadMap(name, ReadAll(path), kUploadMapId, 30000);
        } catch (const std::exception& e) {
            // An unreadable file or a throwing client becomes an error result, so control still
            // reaches the line that frees the slot.
            r = {"error", e.what()};
        }
        // Inside the branch that made the claim; in the other branch the slot belongs to a
        // different upload and must stay as it is.
        _uploadInFlight->store(0);
    }
    // A busy slot, an exception and a refusal by the robot all arrive here in `r` and share one
    // report.
    if (r.status != "success") {
        Console::LogError("✗ Map upload failed: " + r.message);
        _screen.UpdateMappingStatusText("【地图传输测试】\n步骤2: ✗ 上传失败\n" + r.message);
        co_return;
    }
    Console::Log("✓ Map uploaded successfully: " + r.message);
    _screen.UpdateMappingStatusText("【地图传输测试】\n步骤2: ✓ 上传成功\n" + r.message);
    co_await Scene::WaitSeconds(2.0);

    Console::Log("\nStep 3: Downloading map (async with callback) - temporarily skipped");
    _screen.UpdateMappingStatusText("【地图传输测试】\n步骤3: 下载地图（异步模式）\n暂时跳过，需要实现回调处理");
    Console::LogWarning("Map download is now async - need to register FetchAssetResponse callback");
    Console::Log("\n=== Complete Map Transfer Workflow Test Completed (partial) ===");
}

}  // namespace Quorvel::OrvantaBot::Sample
