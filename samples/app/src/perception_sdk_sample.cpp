/*
 * Runs the perception screen: it creates the robot clients, switches between the feature buttons
 * and four panels, writes texts into labels and releases everything at the end.
 * PerceptionSDKSample owns one helper object for each panel, and a helper's setup runs when its
 * panel is first shown. Callbacks reach the screen through PerceptionLink, which queues changes on
 * the dispatcher until it is closed. Start must run before the link and clients exist. OnDestroy
 * closes the link first, then unregisters the callbacks, and releases the SDK last.
 */
#include <fmt/format.h>

#include <exception>

#include "orvanta/platform/console.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/sample/camera_panel.h"
#include "orvanta/sample/mapping_panel.h"
#include "orvanta/sample/navigation_panel.h"
#include "orvanta/sample/task_panel.h"
#include "orvanta/sample/voice_panel.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using SDK::Protocal::Engine::EnvironmentSensorData;

// ---- the link -------------------------------------------------------------------------------------

PerceptionLink::PerceptionLink(PerceptionSDKSample& screen, MainThreadDispatcher& dispatcher)
    : _screen(&screen), _dispatcher(dispatcher), _token(screen.Liveness()) {}

// Queues a change for the dispatcher together with the screen's liveness token. The shared lock
// lets several callers post at once, and it is held through Enqueue so that Close cannot finish
// between the check of _open and the queueing.
void PerceptionLink::Post(Change change) {
    std::shared_lock lock(_gate);
    if (!_open) return;
    _dispatcher.Enqueue([screen = _screen, change = std::move(change)] { change(*screen); }, _token);
}

// Both strings are moved into the closure because the change runs later, when the caller's own
// strings may be gone.
void PerceptionLink::PostText(std::string objectName, std::string text) {
    Post([objectName = std::move(objectName), text = std::move(text)](PerceptionSDKSample& screen) {
        screen.UpdateUITextComponent(objectName, text);
    });
}

// Taking the lock exclusively waits for every Post in progress. Once this returns nothing more is
// queued, though changes queued earlier may still be waiting in the dispatcher. Closing twice is
// harmless, since the flag is just set to false again.
void PerceptionLink::Close() {
    std::unique_lock lock(_gate);
    _open = false;
}

// Only logs, so it needs neither Post nor the screen. The catch keeps a formatting error from
// travelling back into the code that delivered the reading.
void PerceptionLink::OnEnvironmentSensorData(const EnvironmentSensorData& data) {
    try {
        Console::Log(PerceptionSDKSample::EnvironmentSensorLine(data));
    } catch (const std::exception& e) {
        Console::LogWarning(std::string("OnEnvironmentSensorData parse error: ") + e.what());
    }
}

// ---- texts ------------------------------------------------------------------------------------------

std::string PerceptionSDKSample::FormatBytes(std::int64_t bytes) {
    // Units step by 1024 and only plain bytes print without decimals: 1023 gives "1023 B" and 1536
    // gives 1536 / 1024 = "1.50 KB". A negative count also takes this first branch.
    if (bytes < 1024) return fmt::format("{} B", bytes);
    const double value = static_cast<double>(bytes);
    if (bytes < 1048576) return fmt::format("{:.2f} KB", value / 1024.0);
    if (bytes < 1073741824) return fmt::format("{:.2f} MB", value / 1048576.0);
    return fmt::format("{:.2f} GB", value / 1073741824.0);
}

// The nanoseconds are padded on the left to nine digits so that the part after the dot reads as a
// true fraction: 12 s and 5000000 ns print as 12.005000000, not 12.5000000.
std::string PerceptionSDKSample::EnvironmentSensorLine(const EnvironmentSensorData& data) {
    return fmt::format("[EnvSensor] Type={}({}), Value={} {}, Timestamp={}.{:0>9}", SDK::Protocal::Engine::ToString(data.type),
                       static_cast<std::uint32_t>(data.type), data.value, data.unit, data.timestamp.sec,
                       data.timestamp.nanosec);
}

// Cuts text to at most maxChars code points without splitting a multi-byte character. With
// maxChars 2, "a任b" gives 1 + 3 = 4 bytes, which is "a任". Text that is shorter comes back whole,
// and a limit of 0 gives an empty string.
std::string Utf8Prefix(std::string_view text, std::size_t maxChars) {
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size() && chars < maxChars; ++chars) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The high bits of the lead byte give the length of the sequence: 0xE4 >> 4 is 0xE, so
        // three bytes. A stray continuation byte or an invalid lead counts as one, which means the
        // loop always moves forward.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // A sequence that is cut short or carries a byte that does not continue it counts as one byte.
        if (at + length > text.size()) length = 1;
        // Continuation bytes have the form 10xxxxxx. The length check above has already kept at +
        // i inside the text.
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        at += length;
    }
    return std::string(text.substr(0, at));
}

// Writes to the label at once, unlike PostText, which brings the same call here through the
// dispatcher. A missing object or label is logged as a warning and otherwise ignored, so callers
// need not check that the target exists.
void PerceptionSDKSample::UpdateUITextComponent(const std::string& gameObjectName, const std::string& text) {
    try {
        Scene::SceneObject* object = GetStage().Find(gameObjectName);
        if (!object) {
            Console::LogWarning("GameObject '" + gameObjectName + "' not found in scene");
            return;
        }
        Scene::Label* label = object->GetLabel();
        if (!label) {
            Console::LogWarning("GameObject '" + gameObjectName + "' has no text component");
            return;
        }
        label->text = text;
        Console::Log("Updated " + gameObjectName + " text: " + text);
    } catch (const std::exception& e) {
        Console::LogError("Failed to update " + gameObjectName + " text: " + e.what());
    }
}

void PerceptionSDKSample::UpdateNavPointInfoText(const std::string& text) { UpdateUITextComponent("nav_point_info", text); }
void PerceptionSDKSample::UpdateMappingStatusText(const std::string& text) {
    UpdateUITextComponent("nav_mapping_status_info", text);
}
// Goes through the link instead of writing the label directly. Before Start there is no link and
// after Close the link refuses changes, so in both cases the text is dropped.
void PerceptionSDKSample::UpdateNavEventResultText(std::string text) {
    if (_link) _link->PostText("nav_result_info", std::move(text));
}
void PerceptionSDKSample::UpdateNavFeedbackResultText(std::string text) {
    if (_link) _link->PostText("nav_feedback_state_info", std::move(text));
}

// Progress goes to nav_point_info when that object is found, and otherwise to the mapping status
// line, which the camera panel also has. The fallback depends on the object alone: if it exists
// without a label, nothing is written.
void PerceptionSDKSample::UpdateFileTransferProgressText(const std::string& text) {
    try {
        Console::Log("UpdateFileTransferProgressText 1 : " + text);
        Scene::SceneObject* object = GetStage().Find("nav_point_info");
        if (!object) {
            Console::Log("UpdateFileTransferProgressText 2");
            UpdateMappingStatusText(text);
            return;
        }
        Console::Log("UpdateFileTransferProgressText 3");
        if (Scene::Label* label = object->GetLabel()) {
            label->text = text;
            Console::Log("UpdateFileTransferProgressText: " + text);
        }
    } catch (const std::exception& e) {
        Console::LogError(std::string("Failed to update file transfer progress text: ") + e.what());
    }
}

// ---- start --------------------------------------------------------------------------------------------

PerceptionSDKSample::PerceptionSDKSample()
    : _files(std::make_unique<SerialFileWriter>()),
      _tasks(std::make_unique<TaskPanel>(*this)),
      _navigation(std::make_unique<NavigationPanel>(*this)),
      _mapping(std::make_unique<MappingPanel>(*this)),
      _camera(std::make_unique<CameraPanel>(*this)),
      _voice(std::make_unique<VoicePanel>(*this)) {}

// The link keeps a plain pointer to this screen and is shared, so it may outlive the screen.
// Closing it here also covers a screen whose OnDestroy returned early or never ran.
PerceptionSDKSample::~PerceptionSDKSample() {
    if (_link) _link->Close();
}

// Creates the link and the clients, then attaches the click handlers of the feature and back
// buttons. The handlers inside the panels are left to each panel's first showing.
void PerceptionSDKSample::Start() {
    mainThreadDispatcher = &MainThreadDispatcher::Instance();
    // The dispatcher has to be set first because the link takes a reference to it.
    _link = std::make_shared<PerceptionLink>(*this, *mainThreadDispatcher);
    _robotSDKManager = API::RobotSDKManager::Instance();
    _robotSportClient = _robotSDKManager->CreateRobotSportClient();
    _robotMutiMediaClient = _robotSDKManager->CreateRobotMutiMediaClient();
    _navigationClient = _robotSDKManager->CreateRobotNavigationClient();
    _robotSensorClient = _robotSDKManager->CreateRobotSensorClient();
    _robotTaskClient = _robotSDKManager->CreateRobotTaskClient();
    _robotPerceptionClient = _robotSDKManager->CreateRobotPerceptionClient();

    if (_robotPerceptionClient) {
        // A serial number that is absent and one that is empty are treated alike, and neither
        // stops the start.
        const auto sn = _robotPerceptionClient->GetDeviceSN();
        if (sn && !sn->empty())
            Console::Log("[PerceptionSDKSample] Device SN: " + *sn);
        else
            Console::Log("[PerceptionSDKSample] Device SN not available (connection may have succeeded or no handshake error occurred)");
    }
    if (_robotSensorClient) {
        // The listener is the link and not the screen itself, so the object handed to the client
        // is one with shared ownership.
        _robotSensorClient->RegisterEnvironmentSensorListener(_link);
        Console::Log("Environment sensor subscription registered (PerceptionSDKSample)");
    } else {
        Console::LogWarning("RobotSensorClient is null, cannot subscribe environment sensors.");
    }

    // Each row joins the field that holds a button, the line to log and the method to run on a
    // click. The fields are stored by address, so the loop reads the handles BuildPerceptionHost
    // put there.
    const std::array<std::tuple<std::weak_ptr<Scene::SceneObject>*, const char*, void (PerceptionSDKSample::*)()>, 4>
        features = {{{&navFeature, "Nav feature button initialized", &PerceptionSDKSample::ShowNavPanel},
                     {&ptzFeature, "PTZ feature button initialized", &PerceptionSDKSample::ShowPtzPanel},
                     {&taskFeature, "Task feature button initialized", &PerceptionSDKSample::ShowTaskPanel},
                     {&voiceFeature, "Voice feature button initialized", &PerceptionSDKSample::ShowVoicePanel}}};
    for (const auto& [field, line, show] : features) {
        auto object = field->lock();
        Scene::Button* button = object ? object->GetButton() : nullptr;
        // A button that is gone or was never set is skipped, and the other features still get
        // their handlers.
        if (!button) continue;
        // The method pointer is copied into the handler because the features array ends with
        // Start, long before a click arrives.
        button->AddClick([this, show = show] { (this->*show)(); });
        Console::Log(line);
    }

    if (Scene::SceneObject* back = GetStage().Find("ptzbackBtn")) {
        if (Scene::Button* button = back->GetButton()) button->AddClick([this] { HandleBackButtonClick(); });
        Console::Log("Back button initialized");
    }
}

// Returns false when the object or its button is missing, and in that case the handler is
// discarded. The caller decides whether that matters.
bool PerceptionSDKSample::BindClick(const std::string& name, std::function<void()> handler) {
    Scene::SceneObject* object = GetStage().Find(name);
    Scene::Button* button = object ? object->GetButton() : nullptr;
    if (!button) return false;
    button->AddClick(std::move(handler));
    return true;
}

// ---- switching ------------------------------------------------------------------------------------------

struct PerceptionSDKSample::PanelEntry {
    // Pointers to members let one ShowPanel serve all four panels: the entry names which handle
    // and which flag to use, and ShowPanel applies them to this screen.
    std::weak_ptr<Scene::SceneObject> PerceptionSDKSample::*panel;
    bool PerceptionSDKSample::*initialized;
    const char* missing;
    const char* shown;
    std::function<void(PerceptionSDKSample&)> setup;
    const char* setupDone;
};

// Shows one panel, and on its first showing also runs its setup. If the panel is missing it
// returns before the feature buttons are hidden, so the user can still choose another feature.
void PerceptionSDKSample::ShowPanel(const PanelEntry& entry) {
    auto panel = (this->*entry.panel).lock();
    if (!panel) {
        Console::LogWarning(entry.missing);
        return;
    }
    panel->SetActive(true);
    Console::Log(entry.shown);
    // The flag stays set when the panel is hidden, so reopening it does not run setup again and
    // bind its handlers twice. It is set only after setup returns, so a setup that throws is tried
    // again on the next showing.
    if (!(this->*entry.initialized)) {
        if (entry.setup) entry.setup(*this);
        this->*entry.initialized = true;
        Console::Log(entry.setupDone);
    }
    SetFeatureButtonsShown(false);
}

void PerceptionSDKSample::ShowNavPanel() {
    ShowPanel({&PerceptionSDKSample::navPanel, &PerceptionSDKSample::isNavUIInitialized, "navPanel is null",
               "Nav panel activated", [](PerceptionSDKSample& s) { s.Navigation().InitializeNavigationUI(); },
               "Navigation UI and events initialized"});
}
void PerceptionSDKSample::ShowPtzPanel() {
    ShowPanel({&PerceptionSDKSample::ptzPanel, &PerceptionSDKSample::isPtzUIInitialized, "ptzPanel is null",
               "PTZ panel activated", [](PerceptionSDKSample& s) { s.Camera().InitializePtzUI(); },
               "PTZ UI and events initialized"});
}
void PerceptionSDKSample::ShowVoicePanel() {
    ShowPanel({&PerceptionSDKSample::voicePanel, &PerceptionSDKSample::isVoiceUIInitialized, "voicePanel is null",
               "Voice panel activated", [](PerceptionSDKSample& s) { s.Voice().InitializeVoiceUI(); },
               "Voice UI and events initialized"});
}
void PerceptionSDKSample::ShowTaskPanel() {
    ShowPanel({&PerceptionSDKSample::taskPanel, &PerceptionSDKSample::isTaskUIInitialized, "taskPanel is null",
               "Task panel activated", [](PerceptionSDKSample& s) { s.Tasks().Setup(); }, "Task UI and events initialized"});
}

void PerceptionSDKSample::SetFeatureButtonsShown(bool shown) {
    for (auto* field : {&navFeature, &ptzFeature, &voiceFeature, &taskFeature})
        if (auto object = field->lock()) object->SetActive(shown);
}

// Works on two levels. With a panel open, the first press closes it and brings back the feature
// buttons. With none open, the press leaves the perception screen for the motion screen.
void PerceptionSDKSample::HandleBackButtonClick() {
    bool anyOpen = false;
    for (auto* field : {&navPanel, &ptzPanel, &voicePanel, &taskPanel})
        if (auto object = field->lock(); object && object->ActiveSelf()) anyOpen = true;
    if (anyOpen) {
        Console::Log("Returning from sub-panel to Perception main interface");
        // All four are hidden, not only the one found open, so the return to the feature buttons
        // never leaves a second panel behind.
        for (auto* field : {&navPanel, &ptzPanel, &voicePanel, &taskPanel})
            if (auto object = field->lock()) object->SetActive(false);
        SetFeatureButtonsShown(true);
        Console::Log("Returned to Perception main interface");
        return;
    }
    Console::Log("Returning from Perception to Motion interface");
    // The motion objects are turned on and this screen's own host is turned off last. A name that
    // is not found is skipped and the rest still switch.
    for (const auto& [name, shown] : {std::pair{"MotionHost", true}, std::pair{"perceptionEnterBtn", true},
                                      std::pair{"TKBackToMainScene", true}, std::pair{"PerceptionHost", false}})
        if (Scene::SceneObject* object = GetStage().FindAnywhere(name)) object->SetActive(shown);
    Console::Log("Returned to Motion interface");
}

// ---- teardown -----------------------------------------------------------------------------------------

void PerceptionSDKSample::CleanupStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        Console::LogError(std::string("Error during cleanup: ") + e.what());
    } catch (...) {
        Console::LogError("Error during cleanup: unknown error");
    }
}

void PerceptionSDKSample::OnDestroy() {
    if (!Started() || _tornDown) return;  // a perception host that was never shown releases nothing
    // Set before any step runs, so a second call returns at once and no callback is unregistered
    // twice.
    _tornDown = true;
    // Closed before the steps below, so callbacks that still arrive during the teardown can no
    // longer queue changes for this screen.
    if (_link) _link->Close();
    // Each step on its own: one that fails never skips the unregistrations after it or the release.
    CleanupStep([&] { _camera->StopMovingBeforeLeaving(); });  // a camera hold never outlives the screen
    CleanupStep([&] { _voice->StopRecordingBeforeLeaving(); });  // nor a recording
    CleanupStep([&] { _camera->UnsubscribePtzPosition(); });
    CleanupStep([&] {
        if (!_robotTaskClient) return;
        _robotTaskClient->UnregisterTaskStatusCallback();
        Console::Log("Task status callback unregistered on destroy");
    });
    CleanupStep([&] {
        if (!_robotTaskClient) return;
        _robotTaskClient->UnregisterScriptOutputCallback();
        Console::Log("Script output callback unregistered on destroy");
    });
    // This call and the next one report failure through their return value instead of an
    // exception, so the result is logged and the teardown goes on.
    CleanupStep([&] {
        if (!_robotMutiMediaClient) return;
        const bool ok = _robotMutiMediaClient->SpeechUnRegisterTTSPlayCallback();
        Console::Log(std::string("TTS play callback unregistration: ") + (ok ? "success" : "failed"));
    });
    CleanupStep([&] {
        if (!_robotMutiMediaClient) return;
        const bool ok = _robotMutiMediaClient->SpeechUnRegisterASRResult();
        Console::Log(std::string("ASR result callback unregistration: ") + (ok ? "success" : "failed"));
    });
    CleanupStep([&] {
        if (_robotMutiMediaClient) _robotMutiMediaClient->UnregisterFetchAssetResponseCallback();
    });
    CleanupStep([&] {
        if (!_robotSensorClient) return;
        _robotSensorClient->UnregisterEnvironmentSensorListener();
        Console::Log("Environment sensor subscription unregistered (PerceptionSDKSample)");
    });
    if (_navigationClient) {
        auto& nav = *_navigationClient;
        // Each call is wrapped by itself, so an exception from one still lets the others run.
        // ReleaseNavigationClient stands last because the unregistrations before it use the same
        // client.
        for (const auto& step : std::initializer_list<std::function<void()>>{
                 [&] { nav.UnregisterNavigationResultCallback(); }, [&] { nav.UnregisterNavigationFeedbackCallback(); },
                 [&] { nav.UnregisterUploadProgressCallback(); }, [&] { nav.UnregisterDownloadProgressCallback(); },
                 [&] { nav.UnregisterFetchAssetResponseCallback(); }, [&] { nav.UnregisterNarrowRoadInfoCallback(); },
                 [&] { nav.ReleaseNavigationClient(); }})
            CleanupStep(step);
        Console::Log("Navigation client resources cleaned up");
    }
    // Releasing the SDK comes after every unregistration has had its turn, since those calls go
    // through clients the SDK manager created.
    CleanupStep([&] { DisconnectPerceptionConnections(); });
    Console::Log("PerceptionSDKSample resources cleaned up");
}

// Stops camera movement and recording but unregisters nothing. It leaves _tornDown unset, so a
// later OnDestroy still does the full teardown and repeats these two stops.
void PerceptionSDKSample::StopActivityBeforeRelease() {
    if (!Started() || _tornDown) return;
    CleanupStep([&] { _camera->StopMovingBeforeLeaving(); });
    CleanupStep([&] { _voice->StopRecordingBeforeLeaving(); });
}

// Standard exceptions are logged here with their own message. Anything else passes on to the
// CleanupStep around the call in OnDestroy.
void PerceptionSDKSample::DisconnectPerceptionConnections() {
    try {
        Console::Log("Disconnecting perception WebSocket connections...");
        if (_robotSDKManager) _robotSDKManager->ReleaseSDK();
        Console::Log("Perception connections disconnected successfully");
    } catch (const std::exception& e) {
        Console::LogError(std::string("Error during perception connection disconnect: ") + e.what());
    }
}

}  // namespace Quorvel::OrvantaBot::Sample
