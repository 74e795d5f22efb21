#pragma once
// The perception screen (object "PerceptionHost" of the robot screen): it takes the SDK the motion
// panel started, creates the perception-side clients, switches between its main interface (four
// feature buttons) and its sub-panels, logs each environment-sensor sample and, when the robot
// screen is unloaded, unregisters every callback it registered and releases the SDK once more.
//
// The screen starts in the first frame in which the perception host is shown and tears down when
// its scene is unloaded (only after it started). Every teardown step is guarded on its own: a step
// that fails is logged ("Error during cleanup: " + message) and the others, the release included,
// still run.
//
// Threads: the screen runs on the UI thread only. SDK callbacks run on the perception link's
// threads; they format their text there and reach the screen only through its link (PerceptionLink),
// which queues the UI change on MainThreadDispatcher with the screen's liveness token. The link is
// closed at the start of the teardown, so a callback still running queues nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvanta/api/listeners.h"
#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/api/robot_perception_client.h"
#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/api/robot_sensor_client.h"
#include "orvanta/api/robot_sport_client.h"
#include "orvanta/api/robot_task_client.h"
#include "orvanta/sample/file_writer.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;
class TaskPanel;
class NavigationPanel;
class MappingPanel;
class CameraPanel;
class VoicePanel;

/// The screen as the SDK sees it: the environment-sensor listener, and the way every callback of the
/// screen's panels reaches the UI thread. Shared with the SDK; the screen closes it at its teardown.
class PerceptionLink final : public API::IEnvironmentSensorListener {
public:
    using Change = std::function<void(PerceptionSDKSample&)>;

    PerceptionLink(PerceptionSDKSample& screen, MainThreadDispatcher& dispatcher);

    /// Queues `change` to run on the UI thread while the screen lives; nothing once closed.
    void Post(Change change);
    /// Queues the write of `text` into the label `objectName` (the text-writing family's pattern).
    void PostText(std::string objectName, std::string text);
    /// From now on nothing is queued; returns once no other thread is queueing.
    void Close();

    void OnEnvironmentSensorData(const SDK::Protocal::Engine::EnvironmentSensorData& data) override;

private:
    PerceptionSDKSample* const _screen;
    MainThreadDispatcher& _dispatcher;
    const Scene::LivenessToken _token;
    mutable std::shared_mutex _gate;  // shared while queueing, exclusive to close
    bool _open = true;
};

class PerceptionSDKSample final : public Scene::Behaviour {
public:
    static constexpr const char* testMapName = "test_map_2";
    static constexpr const char* testTaskScriptName = "test_task_5";

    PerceptionSDKSample();
    ~PerceptionSDKSample() override;

    // --- the objects the scene assigns --------------------------------------------------------------
    std::weak_ptr<Scene::SceneObject> navFeature, ptzFeature, voiceFeature, taskFeature;
    std::weak_ptr<Scene::SceneObject> navPanel, ptzPanel, voicePanel, taskPanel;

    // --- switching ------------------------------------------------------------------------------------
    void ShowNavPanel();
    void ShowPtzPanel();
    void ShowVoicePanel();
    void ShowTaskPanel();
    void HandleBackButtonClick();
    /// Releases the SDK (the second release of a robot screen only forgets the facade instance).
    void DisconnectPerceptionConnections();
    /// Ends what the panels keep going on the robot (a camera hold, a recording) while the link
    /// still carries the stop. The motion panel, whose teardown releases the SDK first when the robot
    /// screen unloads, calls it before that release; this screen's teardown calls it again (then a
    /// no-op).
    void StopActivityBeforeRelease();

    // --- texts ------------------------------------------------------------------------------------------
    /// Writes the label of the shown object `gameObjectName` now (UI thread).
    void UpdateUITextComponent(const std::string& gameObjectName, const std::string& text);
    void UpdateNavPointInfoText(const std::string& text);
    void UpdateMappingStatusText(const std::string& text);
    /// Queued on the dispatcher: may be called from any thread.
    void UpdateNavEventResultText(std::string text);
    void UpdateNavFeedbackResultText(std::string text);
    void UpdateFileTransferProgressText(const std::string& text);

    /// "{0} B", "{0:F2} KB", "{0:F2} MB" or "{0:F2} GB" at the 1024 boundaries.
    static std::string FormatBytes(std::int64_t bytes);
    /// The console line of one environment-sensor sample.
    static std::string EnvironmentSensorLine(const SDK::Protocal::Engine::EnvironmentSensorData& data);

    // --- what the panels use ----------------------------------------------------------------------------
    const std::shared_ptr<PerceptionLink>& Link() const { return _link; }
    const std::shared_ptr<API::RobotSportClient>& SportClient() const { return _robotSportClient; }
    const std::shared_ptr<API::RobotMutiMediaClient>& MediaClient() const { return _robotMutiMediaClient; }
    const std::shared_ptr<API::RobotNavigationClient>& NavigationClient() const { return _navigationClient; }
    const std::shared_ptr<API::RobotSensorClient>& SensorClient() const { return _robotSensorClient; }
    const std::shared_ptr<API::RobotTaskClient>& TaskClient() const { return _robotTaskClient; }
    const std::shared_ptr<API::RobotPerceptionClient>& PerceptionClient() const { return _robotPerceptionClient; }
    /// Binds `handler` to the click of the shown button `name`; false when it is missing.
    bool BindClick(const std::string& name, std::function<void()> handler);

    TaskPanel& Tasks() { return *_tasks; }
    NavigationPanel& Navigation() { return *_navigation; }
    MappingPanel& Mapping() { return *_mapping; }
    CameraPanel& Camera() { return *_camera; }
    VoicePanel& Voice() { return *_voice; }
    /// The one writer of the files the panels store (downloads, recordings).
    SerialFileWriter& Files() { return *_files; }
    bool TornDown() const { return _tornDown; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    struct PanelEntry;
    void ShowPanel(const PanelEntry& entry);
    void SetFeatureButtonsShown(bool shown);
    /// Runs one teardown step; an error is logged and the next step still runs.
    void CleanupStep(const std::function<void()>& step);

    std::shared_ptr<API::RobotSDKManager> _robotSDKManager;
    std::shared_ptr<API::RobotSportClient> _robotSportClient;
    std::shared_ptr<API::RobotMutiMediaClient> _robotMutiMediaClient;
    std::shared_ptr<API::RobotNavigationClient> _navigationClient;
    std::shared_ptr<API::RobotSensorClient> _robotSensorClient;
    std::shared_ptr<API::RobotTaskClient> _robotTaskClient;
    std::shared_ptr<API::RobotPerceptionClient> _robotPerceptionClient;

    bool isNavUIInitialized = false, isPtzUIInitialized = false, isVoiceUIInitialized = false,
         isTaskUIInitialized = false;

    MainThreadDispatcher* mainThreadDispatcher = nullptr;
    std::shared_ptr<PerceptionLink> _link;
    std::unique_ptr<SerialFileWriter> _files;  // before the panels: it outlives them
    std::unique_ptr<TaskPanel> _tasks;
    std::unique_ptr<NavigationPanel> _navigation;
    std::unique_ptr<MappingPanel> _mapping;
    std::unique_ptr<CameraPanel> _camera;
    std::unique_ptr<VoicePanel> _voice;
    bool _tornDown = false;
};

/// At most `maxChars` UTF-8 characters of `text`, never cutting one apart (a malformed byte counts
/// as one character).
std::string Utf8Prefix(std::string_view text, std::size_t maxChars);

}  // namespace Quorvel::OrvantaBot::Sample
