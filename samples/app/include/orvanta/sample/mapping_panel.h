#pragma once
// The mapping half of the navigation panel: start and stop mapping, load a map, the map and image
// lists, relocalization, map upload (on a worker) and download (through the fetched-asset reply),
// the upload and download of any file by resource URI, the transfer progress display and the
// timed map-transfer routine.
//
// Threads: the buttons and the blocking calls run on the UI thread (up to 10 s, 60 s for
// relocalization). The button's map upload runs on a worker the panel owns and joins; the file
// upload runs in the SDK's own task. Progress and replies arrive on SDK threads; they queue their
// label writes through the screen's link. A downloaded map or file is stored through the screen's
// serial file writer (temp file, then rename), and "saved" is shown only once the file is in place.
//
// Uploads run one at a time: a chunked upload takes the request ids from its own id upwards, one
// per chunk, so a map upload (300) and a file upload (302) in flight together would answer each
// other's chunks. The second one is refused while the first runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/core/task.h"
#include "orvanta/sample/file_writer.h"
#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;
class PerceptionLink;

class MappingPanel {
public:
    static constexpr const char* kMapFile = "Assets/Maps/map.pcd";
    static constexpr const char* kTestUploadFile = "Assets/Maps/test_upload.pcd";
    static constexpr const char* kStatusInfo = "nav_mapping_status_info";
    static constexpr std::int32_t kUploadMapId = 300, kDownloadMapId = 301, kUploadAssetId = 302,
                                  kDownloadAssetId = 303;
    static constexpr const char* kAssetUploadFile = "Assets/Config/test_config.json";
    static constexpr const char* kAssetUploadUri =
        "package://orvanta_resource/data/orvanta_api/config/test_config.json";
    static constexpr const char* kAssetDownloadUri =
        "package://orvanta_resource/data/orvanta_api/config/robot_config.json";
    static constexpr const char* kAssetDownloadFile = "Assets/Config/downloaded_config.json";

    explicit MappingPanel(PerceptionSDKSample& screen);
    ~MappingPanel();  // joins the upload worker

    void RegisterFileTransferProgressCallbacks();
    void BindAutoReloadToggle();
    bool MapAutoReload() const { return _mapAutoReload; }

    void TestStartMapping();
    void TestStopMapping(std::string mapName);
    void TestLoadMap(std::string mapName, bool autoReload);
    void TestGetMapList();
    void TestGetImageList();
    void TestRelocalization(bool autoRelocation, const std::string& locationName);
    void TestUploadMap(const std::string& localMapPath, const std::string& mapName);
    void TestDownloadMap(const std::string& mapName, const std::string& saveToPath);
    Scene::Routine TestMapTransferWorkflow();
    /// Uploads a local file to a resource URI (request 302, in the SDK's task).
    void TestUploadAsset(const std::string& localFilePath = kAssetUploadFile,
                         const std::string& targetUri = kAssetUploadUri);
    /// Asks for a file by resource URI (request 303); its progress is shown, its data stored at
    /// `saveToPath`.
    void TestDownloadAsset(const std::string& sourceUri = kAssetDownloadUri,
                           const std::string& saveToPath = kAssetDownloadFile);

    /// The progress texts (any thread).
    static std::string ProgressText(const SDK::Protocal::Engine::AssetTransferProgress& p, bool upload);
    /// True while an upload (the button's map upload, the routine's, a file upload) runs; another
    /// one is refused meanwhile.
    bool Uploading() const { return _uploadInFlight->load() != 0; }
    /// Waits for the running uploads and the queued file writes (tests, teardown).
    void WaitForWork();

private:
    /// Logs `heading` (and `note` after it, when given); the navigation client, or nullptr with
    /// `missingLine` and the no-client text in `label`.
    API::RobotNavigationClient* Client(const char* heading, const char* missingLine, const char* label,
                                       const char* note = nullptr);
    void ShowList(const char* heading, const API::NameListResult& r, const char* failLog, const char* failText,
                  const char* okLog, const char* title, const char* emptyLine);

    /// The relay of the progress display: format here, write on the UI thread through `link`.
    static API::RobotNavigationClient::ProgressCallback ProgressRelay(const std::shared_ptr<PerceptionLink>& link,
                                                                      bool upload);
    /// Marks `requestId`'s upload as the one running; false (with the refusal shown) when another runs.
    bool ClaimUpload(std::int32_t requestId, const char* failureHead);
    /// The file of an upload, read whole once `requestId` holds the upload; nothing (with its text
    /// shown) when the file is missing or another upload runs.
    std::optional<std::vector<std::uint8_t>> ClaimAndRead(std::int32_t requestId, const std::string& path,
                                                          const char* missingLine, const char* missingText,
                                                          const char* readingLine);
    /// Shows an upload's result on the UI thread, or only logs it once the screen is gone.
    static void ShowResult(const std::weak_ptr<PerceptionLink>& link, const std::function<std::string()>& report);
    /// The text that says which upload runs.
    static std::string BusyText(std::int32_t running);

    PerceptionSDKSample& _screen;
    bool _mapAutoReload = true;
    // The id of the upload in flight, 0 when none; shared with the upload's completion, which may
    // run after the panel is gone.
    std::shared_ptr<std::atomic<std::int32_t>> _uploadInFlight = std::make_shared<std::atomic<std::int32_t>>(0);
    std::thread _uploadWorker;
    SDK::Core::Task<void> _assetUploadDone;  // the file upload's completion, once one was started
    // The file download's progress handler, created by the first file download; it shows the
    // progress of the download in flight with that download's own URI.
    API::RobotNavigationClient::ProgressCallback _downloadProgressCallback;
    struct AssetDownload;
    std::shared_ptr<AssetDownload> _assetDownload;
};

}  // namespace Quorvel::OrvantaBot::Sample
