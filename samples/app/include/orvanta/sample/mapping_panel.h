#pragma once
// The mapping half of the navigation panel: start and stop mapping, load a map, the map and image
// lists, relocalization, map upload (on a worker) and download (through the fetched-asset reply),
// the transfer progress display and the timed map-transfer routine.
//
// Threads: the buttons and the blocking calls run on the UI thread (up to 10 s, 60 s for
// relocalization). The button's map upload runs on a worker the panel owns and joins. Progress and
// replies arrive on SDK threads; they queue their label writes through the screen's link. A
// downloaded map is stored through the screen's serial file writer (temp file, then rename), and
// "saved" is shown only once the file is in place.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/sample/file_writer.h"
#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;

class MappingPanel {
public:
    static constexpr const char* kMapFile = "Assets/Maps/map.pcd";
    static constexpr const char* kTestUploadFile = "Assets/Maps/test_upload.pcd";
    static constexpr const char* kStatusInfo = "nav_mapping_status_info";
    static constexpr std::int32_t kUploadMapId = 300, kDownloadMapId = 301;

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

    /// The progress texts (any thread).
    static std::string ProgressText(const SDK::Protocal::Engine::AssetTransferProgress& p, bool upload);
    /// True while the button's map upload runs; a second one is refused meanwhile.
    bool Uploading() const { return _uploading; }
    /// Waits for the running upload and the queued file writes (tests, teardown).
    void WaitForWork();

private:
    API::RobotNavigationClient* Client(const char* heading, const char* missingLine, const char* label);
    void ShowList(const char* heading, const API::NameListResult& r, const char* failLog, const char* failText,
                  const char* okLog, const char* title, const char* emptyLine);

    PerceptionSDKSample& _screen;
    bool _mapAutoReload = true;
    // The button's upload: one at a time, since every map upload carries the id 300 and a second
    // one would take the first one's reply.
    std::atomic<bool> _uploading{false};
    std::thread _uploadWorker;
};

}  // namespace Quorvel::OrvantaBot::Sample
