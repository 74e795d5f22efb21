/*
 * Passes application calls on to one perception engine and shields both sides of it. Blocking
 * calls that carry a request id mostly go through Gated, which waits for the id to be free and
 * charges that wait to the caller's time-out. Callbacks and listeners handed down are wrapped with
 * the shared _calls gate, which the destructor closes, so they fall silent although the engine may
 * still hold them. Operations that the engine interface does not offer here cast it to
 * WebSocketEngine first. Without a suitable engine, calls return a failure or empty value, or do
 * nothing.
 */
#include "orvanta/adapters/perception_dispatch.h"

#include <chrono>

#include "orvanta/adapters/call_gate.h"
#include "orvanta/core/error.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "request_id_gate.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {
namespace {

using Clock = std::chrono::steady_clock;
using Engine::WebSocketEngine;

constexpr const char* kNotInitialized = "Perception engine not initialized";
// Used where the cast to WebSocketEngine fails. That cast also gives null for a null engine, so
// this text covers a missing engine as well as one of another kind.
constexpr const char* kNotAvailable = "WebSocket engine not available";
constexpr const char* kEngineNotInitialized = "Engine not initialized";
constexpr const char* kNoListEngine = "Perception engine not initialized or not WebSocketEngine";

// The speech operations' fixed request ids and time-out.
constexpr std::int32_t kTtsEnableId = 401;
// Separate ids let different speech operations run side by side, while two blocking calls of the
// same operation take turns.
constexpr std::int32_t kGenerateAudioId = 402;
constexpr std::int32_t kStopTtsId = 403;
constexpr std::int32_t kAsrEnableId = 404;
// This budget covers the wait for the id as well as the reply. A speech call that waits 10000 ms
// behind another has 20000 ms left for its own answer.
constexpr std::int32_t kSpeechTimeoutMs = 30000;
// The camera's focus calls always carry this id on the wire.
constexpr std::int32_t kFocusId = 5;

// Takes the pair by value so that its message can be moved into the result instead of copied.
API::OperationResult Op(Interface::OperationPair pair) { return {pair.first, std::move(pair.second)}; }

// Callers build this text before Gated starts, as it is passed in as part of the ready-made busy
// result. It serves both when the id stays taken and when waiting for it used up the time.
std::string BusyText(std::int32_t id) { return "Request id " + std::to_string(id) + " is still in use by another call"; }

// Measured on the steady clock, so setting the system time does not stretch or shorten a time-out.
// Fractions are cut off: 1.9 ms counts as 1.
std::int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/// The caller's connection listener behind the dispatcher's gate.
class GatedListener final : public Core::Motion::IPerceptionConnectStateListener {
public:
    // Shares ownership of the gate, because the engine can keep this listener after the dispatcher
    // that made it is gone. The listener must not be null; Gate sees to that.
    GatedListener(std::shared_ptr<const CallGate> gate,
                  std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener)
        : _gate(std::move(gate)), _listener(std::move(listener)) {}
    void onPerceptionConnected() override {
        // The pass lives until the end of the if statement and so spans the whole call, which is
        // what lets Close wait for it. After Close no pass is given and the event is dropped.
        if (auto pass = _gate->Enter()) _listener->onPerceptionConnected();
    }
    void onPerceptionFailed() override {
        if (auto pass = _gate->Enter()) _listener->onPerceptionFailed();
    }
    void onPerceptionDisconnected() override {
        if (auto pass = _gate->Enter()) _listener->onPerceptionDisconnected();
    }

private:
    // Both pointers are fixed at construction, so events on different threads can read them
    // without a lock.
    const std::shared_ptr<const CallGate> _gate;
    const std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> _listener;
};

}  // namespace

// The parameter is moved into _perceptionEngine first, and the gate is then looked up with the
// member, as the parameter is empty by then. This relies on the class declaring _perceptionEngine
// before _gate, since members are initialized in declaration order.
PerceptionDispatch::PerceptionDispatch(std::shared_ptr<Interface::IPerceptionProtocolEngine> perceptionEngine)
    : _perceptionEngine(std::move(perceptionEngine)),
      _gate(RequestIdGate::For(_perceptionEngine)),
      _calls(std::make_shared<CallGate>()) {}

// The engine outlives its dispatchers: what this one handed down falls silent, and a call of it
// running on another thread is waited for.
PerceptionDispatch::~PerceptionDispatch() {
    // Closing comes before the removals, so no wrapped callback starts while the lists are being
    // cleaned up. It also silences what is not removed below, such as subscriptions and the
    // listener given to the engine.
    _calls->Close();
    // Handlers added by AddOnUploadProgress and AddOnDownloadProgress sit beside those of others,
    // so they are taken out one by one by id. Left in, they would pile up in an engine that serves
    // several dispatchers in turn.
    if (auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine)) {
        std::vector<std::uint64_t> uploads, downloads;
        {
            std::lock_guard lock(_addedMutex);  // taken out, then removed without it (a removal may wait)
            uploads.swap(_addedUpload);
            downloads.swap(_addedDownload);
        }
        for (const auto id : uploads) ws->OnUploadProgress.Remove(id);
        for (const auto id : downloads) ws->OnDownloadProgress.Remove(id);
    }
}

std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> PerceptionDispatch::Gate(
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) const {
    // A null listener stays null. Wrapped, it would look present to the engine and be dereferenced
    // at the first event.
    if (!listener) return nullptr;
    return std::make_shared<GatedListener>(_calls, std::move(listener));
}

// Runs one blocking call while holding its request id, so that two calls do not wait for replies
// under the same id. It returns busy, with nothing sent, when the id cannot be had in time. With
// timeoutMs 5000 and 1200 ms spent waiting for the id, call receives 3800. R is deduced from busy
// as well as from the function's result type, so busy must have the exact type returned. The
// callable runs at most once and before this returns, which is why callers may capture by
// reference and move their arguments inside it.
template <class R, class Call>
R PerceptionDispatch::Gated(std::int32_t id, std::int32_t timeoutMs, R busy, Call call) {
    const auto start = Clock::now();
    // On the perception receive thread the engine refuses a waiting call at once, unsent; so the id
    // is not waited for there either: that wait would only hold up the link's other callbacks.
    auto pass = _gate->Enter(id, Engine::WebSocketClient::OnReceiveLoopThread() ? 0 : timeoutMs);
    // The pass is empty when the id was not freed within the wait. On the receive thread that wait
    // is 0 ms.
    if (!pass) return busy;
    // A timeoutMs of zero or below is handed to the call unchanged; the reduction below applies to
    // positive limits.
    std::int32_t remaining = timeoutMs;
    if (timeoutMs > 0) {
        // The subtraction is done in 64 bits and then narrowed. After a wait of 5003 ms on a limit
        // of 5000 it gives -3, which ends the call here.
        remaining = static_cast<std::int32_t>(timeoutMs - MillisSince(start));
        // Waiting for the id used up the call's time: nothing is sent, so no late reply follows.
        if (remaining <= 0) return busy;
    }
    // A second starting point, because the test after the call concerns the time since sending and
    // not the wait for the id.
    const auto sent = Clock::now();
    R result = call(remaining);
    // Tells the gate whether the call ran for its whole limit, in which case its reply may still
    // be on the way. With remaining at 3800, a return after 40 ms passes false and one after 3800
    // ms passes true. A negative limit passes false however long the call took.
    pass->Finish(remaining >= 0 && MillisSince(sent) >= remaining);
    return result;
}

// ---- connection ---------------------------------------------------------------------------------

namespace {
// Throws for a connection attempt that has already failed when the engine returns. An attempt
// still running has no outcome yet and passes silently; its result reaches the listener later.
// AdapterConnectPerception catches the exception and reports it to its own listener as a failure.
void RaiseIfFailed(const Core::Task<void>& task) {
    // An invalid task has no outcome to ask for, so it is left alone before TryGet.
    if (!task.Valid()) return;
    if (auto outcome = task.TryGet(); outcome && !outcome->Ok()) throw Core::SdkException(outcome->Err());
}
}  // namespace

void PerceptionDispatch::ConnectPerceptionAsync(
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> perceptionStateListener) {
    // The engine receives the gated wrapper and not the caller's listener, so connection events
    // stop once this dispatcher is destroyed.
    if (_perceptionEngine) RaiseIfFailed(_perceptionEngine->ConnectAsync(Gate(std::move(perceptionStateListener))));
}

void PerceptionDispatch::ConnectPerceptionAsync(
    std::string hostIP, std::string hostPort,
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> perceptionStateListener) {
    if (_perceptionEngine)
        RaiseIfFailed(_perceptionEngine->ConnectAsync(std::move(hostIP), std::move(hostPort),
                                                      Gate(std::move(perceptionStateListener))));
}

Core::Task<void> PerceptionDispatch::DisconnectPerceptionAsync() {
    // The missing engine is reported through a task that has already failed, so callers handle it
    // in the same place as a failed disconnect and need no separate catch.
    if (!_perceptionEngine) return Core::Task<void>::FromError(Core::Error::NotConnected(kNotInitialized));
    return _perceptionEngine->DisconnectSYSBAsync();
}

// ---- camera and topics ----------------------------------------------------------------------------

void PerceptionDispatch::SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) {
    // Calls without a result, here and below, are dropped silently when there is no engine.
    if (_perceptionEngine) _perceptionEngine->SetPtzPosition(pan, tilt, zoom, focus, relative);
}

void PerceptionDispatch::MovePtzContinues(float pan, float tilt, float zoom, float focus,
                                          std::optional<std::string> robotName) {
    if (_perceptionEngine) _perceptionEngine->MovePtzContinues(pan, tilt, zoom, focus, std::move(robotName));
}

void PerceptionDispatch::SetPtzLight(bool enable) {
    if (_perceptionEngine) _perceptionEngine->SetPtzLight(enable);
}

bool PerceptionDispatch::AutoFocus(std::int32_t focusMode, std::optional<Engine::PixelBoundingBox> pixelBbox,
                                   std::int32_t timeoutMs) {
    // False stands for a missing engine, a busy id and a refusal by the engine alike; the caller
    // cannot tell them apart.
    if (!_perceptionEngine) return false;
    // AutoFocus and SetFocusMode share kFocusId, so a blocking call of one waits for a blocking
    // call of the other, and that wait comes off its time-out.
    return Gated(kFocusId, timeoutMs, false,
                 [&](std::int32_t ms) { return _perceptionEngine->AutoFocus(focusMode, pixelBbox, ms); });
}

void PerceptionDispatch::AutoFocusAsync(std::int32_t focusMode, std::optional<Engine::PixelBoundingBox> pixelBbox) {
    if (_perceptionEngine) _perceptionEngine->AutoFocusAsync(focusMode, pixelBbox);
}

bool PerceptionDispatch::SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs) {
    if (!_perceptionEngine) return false;
    return Gated(kFocusId, timeoutMs, false,
                 [&](std::int32_t ms) { return _perceptionEngine->SetFocusMode(focusMode, ms); });
}

void PerceptionDispatch::SetFocusModeAsync(std::int32_t focusMode) {
    if (_perceptionEngine) _perceptionEngine->SetFocusModeAsync(focusMode);
}

API::OperationResult PerceptionDispatch::CaptureImage(std::string type, std::string imageName, std::int32_t id,
                                                      std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kNotInitialized};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        // The strings are moved when the request is really made. If Gated returns busy, the
        // callable has not run and they are untouched.
        return Op(_perceptionEngine->CaptureImage(std::move(type), std::move(imageName), id, ms));
    });
}

void PerceptionDispatch::SubscribePtzfPosition(Interface::PtzPositionCallback callback) {
    // Guarded ties the callback to _calls, so a subscription still in place when this dispatcher
    // is destroyed delivers nothing more. The destructor therefore does not have to unsubscribe.
    if (_perceptionEngine) _perceptionEngine->SubscribePtzfPosition(Guarded(_calls, std::move(callback)));
}
void PerceptionDispatch::UnsubscribePtzfPosition() {
    if (_perceptionEngine) _perceptionEngine->UnsubscribePtzfPosition();
}
void PerceptionDispatch::SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback) {
    if (_perceptionEngine) _perceptionEngine->SubscribeEnvironmentSensor(Guarded(_calls, std::move(callback)));
}
void PerceptionDispatch::UnsubscribeEnvironmentSensor() {
    if (_perceptionEngine) _perceptionEngine->UnsubscribeEnvironmentSensor();
}
void PerceptionDispatch::SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback) {
    if (_perceptionEngine) _perceptionEngine->SubscribeNarrowRoadInfo(Guarded(_calls, std::move(callback)));
}
void PerceptionDispatch::UnsubscribeNarrowRoadInfo() {
    if (_perceptionEngine) _perceptionEngine->UnsubscribeNarrowRoadInfo();
}

// ---- locations and navigation ---------------------------------------------------------------------

void PerceptionDispatch::AddLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->AddLocation(std::move(locationName), timeout, id);
}

void PerceptionDispatch::AddLocation(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout,
                                     std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->AddLocation(std::move(locationName), std::move(virtualPose), timeout, id);
}

API::OperationResult PerceptionDispatch::AddLocationSync(std::string locationName, std::int32_t timeout,
                                                         std::int32_t id, std::int32_t timeoutMs) {
    // The local shared pointer also keeps the engine alive for the whole blocking call.
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, kNotAvailable};
    // Two limits travel together here. timeout goes to the engine as given, while timeoutMs bounds
    // this blocking call and arrives as ms, less the time spent waiting for the id.
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(ws->AddLocationSync(std::move(locationName), timeout, id, ms));
    });
}

API::OperationResult PerceptionDispatch::AddLocationSync(std::string locationName, Engine::PoseData virtualPose,
                                                         std::int32_t timeout, std::int32_t id,
                                                         std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, kNotAvailable};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(ws->AddLocationSync(std::move(locationName), std::move(virtualPose), timeout, id, ms));
    });
}

void PerceptionDispatch::DeleteLocation(std::string locationName, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->DeleteLocation(std::move(locationName), id);
}

API::OperationResult PerceptionDispatch::DeleteLocationSync(std::string locationName, std::int32_t id,
                                                            std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, kNotAvailable};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)},
                 [&](std::int32_t ms) { return Op(ws->DeleteLocationSync(std::move(locationName), id, ms)); });
}

void PerceptionDispatch::GetAvailableLocations(std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->GetAvailableLocations(id);
}

std::vector<std::string> PerceptionDispatch::GetAvailableLocationsSync(std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // An empty list can mean no suitable engine, a busy id or no locations. GetMapList returns a
    // flag and a message where that difference matters.
    if (!ws) return {};
    return Gated(id, timeoutMs, std::vector<std::string>{},
                 [&](std::int32_t ms) { return ws->GetAvailableLocationsSync(id, ms); });
}

void PerceptionDispatch::NavigateToLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->NavigateToLocation(std::move(locationName), timeout, id);
}

void PerceptionDispatch::NavigateToLocation(std::string locationName, Engine::TravelParams travelParams,
                                            std::int32_t timeout, std::int32_t id) {
    if (_perceptionEngine)
        _perceptionEngine->NavigateToLocation(std::move(locationName), std::move(travelParams), timeout, id);
}

void PerceptionDispatch::NavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->NavigateToPosition(std::move(targetPose), timeout, id);
}

void PerceptionDispatch::NavigateToPosition(Interface::PoseStamped targetPose, Engine::TravelParams travelParams,
                                            std::int32_t timeout, std::int32_t id) {
    if (_perceptionEngine)
        _perceptionEngine->NavigateToPosition(std::move(targetPose), std::move(travelParams), timeout, id);
}

void PerceptionDispatch::NavigateToXYZ(float x, float y, float z, std::int32_t timeout, std::string frameId,
                                       std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->NavigateToXYZ(x, y, z, timeout, std::move(frameId), id);
}

std::optional<Interface::Point3D> PerceptionDispatch::PointMove(float x, float y, float z, std::int32_t id,
                                                                std::int32_t timeoutMs) {
    if (!_perceptionEngine) return std::nullopt;
    // The empty optional is spelled out with its type because Gated deduces R from it; a bare
    // std::nullopt would not match the declared result.
    return Gated(id, timeoutMs, std::optional<Interface::Point3D>{},
                 [&](std::int32_t ms) { return _perceptionEngine->PointMove(x, y, z, id, ms); });
}

API::OperationResult PerceptionDispatch::SetAssistanceTeleop(bool open, std::int32_t id, std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kEngineNotInitialized};
    // The busy result is built from id before the call, and the engine gets the same id, so the
    // message names the id that was really contended.
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)},
                 [&](std::int32_t ms) { return Op(_perceptionEngine->SetAssistanceTeleop(open, id, ms)); });
}

void PerceptionDispatch::CancelNavigation(std::optional<std::string> taskId, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->CancelNavigation(std::move(taskId), id);
}

void PerceptionDispatch::SetNavigationMode(std::string destinationTopic, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->SetNavigationMode(std::move(destinationTopic), id);
}

void PerceptionDispatch::EnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->EnableNarrowPassageDetection(enableNarrowDetect, id);
}

void PerceptionDispatch::NavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType,
                                            std::vector<Engine::PoseStampedData> execWaypoints, std::int32_t id) {
    if (_perceptionEngine)
        _perceptionEngine->NavigationViaPoses(std::move(travelParams), execType, std::move(execWaypoints), id);
}

void PerceptionDispatch::NavigationViaPosesSimple(std::vector<Interface::WaypointTuple> waypoints) {
    if (_perceptionEngine) _perceptionEngine->NavigationViaPosesSimple(std::move(waypoints));
}

// ---- mapping, lists, localization and tasks ---------------------------------------------------------

API::OperationResult PerceptionDispatch::StartMapping(std::int32_t id, std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kNotInitialized};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)},
                 [&](std::int32_t ms) { return Op(_perceptionEngine->StartMapping(id, ms)); });
}

API::OperationResult PerceptionDispatch::StopMapping(std::string mapName, bool autoReload, std::int32_t id,
                                                     std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kNotInitialized};
    // All the map operations and StartMapping take the id from the caller, so calls with different
    // ids are not held up by each other here.
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(_perceptionEngine->StopMapping(std::move(mapName), autoReload, id, ms));
    });
}

API::OperationResult PerceptionDispatch::LoadMap(std::string mapName, bool autoReload, std::int32_t id,
                                                 std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kNotInitialized};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(_perceptionEngine->LoadMap(std::move(mapName), autoReload, id, ms));
    });
}

namespace {
// Unpacks by position: success flag, names, message. The tuple is taken by value so that the list
// and the text can be moved out.
API::NameListResult Names(std::tuple<bool, std::vector<std::string>, std::string> t) {
    return {std::get<0>(t), std::move(std::get<1>(t)), std::move(std::get<2>(t))};
}
}  // namespace

API::NameListResult PerceptionDispatch::GetMapList(std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // Failure is carried by the flag and message, so an empty list with a true flag remains a
    // genuine answer.
    if (!ws) return {false, {}, kNoListEngine};
    return Gated(id, timeoutMs, NameListResult{false, {}, BusyText(id)},
                 [&](std::int32_t ms) { return Names(ws->GetMapList(id, ms)); });
}

API::NameListResult PerceptionDispatch::GetImageList(std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, {}, kNoListEngine};
    return Gated(id, timeoutMs, NameListResult{false, {}, BusyText(id)},
                 [&](std::int32_t ms) { return Names(ws->GetImageList(id, ms)); });
}

API::OperationResult PerceptionDispatch::Relocalization(bool autoRelocation, std::optional<std::string> locationName,
                                                        std::optional<Engine::PoseData> locationPose, std::int32_t id,
                                                        std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {false, kNotInitialized};
    // Empty optionals for the name and the pose are passed on as they are; this layer does not
    // check that they fit autoRelocation.
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(_perceptionEngine->Relocalization(autoRelocation, std::move(locationName), std::move(locationPose),
                                                    id, ms));
    });
}

API::OperationResult PerceptionDispatch::CreateTask(std::string taskId, std::string scriptContent, std::int32_t id,
                                                    std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, kNotAvailable};
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(ws->CreateTask(std::move(taskId), std::move(scriptContent), id, ms));
    });
}

API::OperationResult PerceptionDispatch::ExecuteTask(std::string taskId, std::optional<std::string> scriptContent,
                                                     std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    if (!ws) return {false, kNotAvailable};
    // An absent scriptContent is passed on as absent, which keeps it distinct from an empty
    // script.
    return Gated(id, timeoutMs, OperationResult{false, BusyText(id)}, [&](std::int32_t ms) {
        return Op(ws->ExecuteTask(std::move(taskId), std::move(scriptContent), id, ms));
    });
}

PerceptionDispatch::TaskStatusResult PerceptionDispatch::QueryTaskStatus(std::string taskId, std::int32_t id,
                                                                         std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // The status is filled with "unknown" whenever no query was made, here and in the busy result,
    // so the field holds a text even on failure. Check the flag before using it.
    if (!ws) return {false, "unknown", kNotAvailable};
    return Gated(id, timeoutMs, TaskStatusResult{false, "unknown", BusyText(id)},
                 [&](std::int32_t ms) { return ws->QueryTaskStatus(std::move(taskId), id, ms); });
}

// Name is used twice, for the member defined here and for the engine method it calls, so both must
// have the same name and take a task id, a request id and a limit. The macro is one logical line;
// a line comment inside it would swallow the rest of the body.
#define ORVANTA_TASK_CALL(Name)                                                                              \
    API::OperationResult PerceptionDispatch::Name(std::string taskId, std::int32_t id, std::int32_t timeoutMs) { \
        auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);                             \
        if (!ws) return {false, kNotAvailable};                                                              \
        return Gated(id, timeoutMs, OperationResult{false, BusyText(id)},                                    \
                     [&](std::int32_t ms) { return Op(ws->Name(std::move(taskId), id, ms)); });              \
    }
ORVANTA_TASK_CALL(PauseTask)
ORVANTA_TASK_CALL(ResumeTask)
ORVANTA_TASK_CALL(StopTask)
ORVANTA_TASK_CALL(DeleteTask)
#undef ORVANTA_TASK_CALL

PerceptionDispatch::TaskListResult PerceptionDispatch::GetAllTasks(std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // std::nullopt marks that no list was obtained, as opposed to a list without tasks.
    if (!ws) return {false, std::nullopt, kNotAvailable};
    return Gated(id, timeoutMs, TaskListResult{false, std::nullopt, BusyText(id)},
                 [&](std::int32_t ms) { return ws->GetAllTasks(id, ms); });
}

void PerceptionDispatch::GetCurrentPose(std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->GetCurrentPose(id);
}

std::optional<Interface::PoseStamped> PerceptionDispatch::GetCurrentPoseSync(std::int32_t id, std::int32_t timeoutMs) {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // An empty optional is also the busy result below, so a caller sees one form of failure for
    // both.
    if (!ws) return std::nullopt;
    return Gated(id, timeoutMs, std::optional<Interface::PoseStamped>{},
                 [&](std::int32_t ms) { return ws->GetCurrentPoseSync(id, ms); });
}

void PerceptionDispatch::GetLocalizationState(std::int32_t id) {
    if (_perceptionEngine) _perceptionEngine->GetLocalizationState(id);
}

std::optional<PerceptionDispatch::LocalizationState> PerceptionDispatch::GetLocalizationStateSync(
    std::int32_t id, std::int32_t timeoutMs) {
    // This goes through the engine interface, so unlike GetCurrentPoseSync it does not require a
    // WebSocketEngine.
    if (!_perceptionEngine) return std::nullopt;
    return Gated(id, timeoutMs, std::optional<LocalizationState>{},
                 [&](std::int32_t ms) { return _perceptionEngine->GetLocalizationStateSync(id, ms); });
}

Interface::PoseStamped PerceptionDispatch::CreatePose(float x, float y, float z, float qx, float qy, float qz,
                                                      float qw, std::string frameId) {
    // Without an engine the result is a default pose with no sign of failure, so check for an
    // engine before sending it on as a target.
    if (!_perceptionEngine) return {};
    return _perceptionEngine->CreatePose(x, y, z, qx, qy, qz, qw, std::move(frameId));
}

// ---- callbacks, speech and capabilities -------------------------------------------------------------

#define ORVANTA_REGISTER(Name, Callback)                                                   \
    bool PerceptionDispatch::Name(Callback callback) {                                     \
        return _perceptionEngine ? _perceptionEngine->Name(Guarded(_calls, std::move(callback))) : false; \
    }
// Serves the unregister calls and the capability questions alike, as both take nothing and return
// a bool. False may thus mean a missing engine as well as a plain no from the engine.
#define ORVANTA_QUERY(Name) \
    bool PerceptionDispatch::Name() { return _perceptionEngine ? _perceptionEngine->Name() : false; }
// Each registration passes through Guarded, so a callback that is still registered when the
// dispatcher is destroyed is not called again. The returned bool is the engine's own answer, or
// false without an engine.
ORVANTA_REGISTER(RegisterNavigationResult, Interface::NavigationResultCallback)
ORVANTA_QUERY(UnregisterNavigationResult)
ORVANTA_REGISTER(RegisterNavigationFeedback, Interface::PayloadCallback)
ORVANTA_QUERY(UnregisterNavigationFeedback)
ORVANTA_REGISTER(RegisterTaskStatusCallback, Interface::PayloadCallback)
ORVANTA_QUERY(UnregisterTaskStatusCallback)
ORVANTA_REGISTER(RegisterScriptOutputCallback, Interface::PayloadCallback)
ORVANTA_QUERY(UnregisterScriptOutputCallback)
ORVANTA_REGISTER(RegisterTTSFeedbackCallback, Interface::PayloadCallback)
ORVANTA_QUERY(UnregisterTTSFeedbackCallback)
ORVANTA_REGISTER(RegisterASRResultCallback, Interface::PayloadCallback)
ORVANTA_QUERY(UnregisterASRResultCallback)
ORVANTA_QUERY(IsPtzSupported)
ORVANTA_QUERY(IsNavigationSupported)
ORVANTA_QUERY(IsMappingSupported)
ORVANTA_QUERY(IsLocalizationSupported)
ORVANTA_QUERY(IsVoiceSupported)
ORVANTA_QUERY(IsVisionSupported)
ORVANTA_QUERY(IsCapabilitiesReady)
#undef ORVANTA_REGISTER
#undef ORVANTA_QUERY

API::OperationResult PerceptionDispatch::EnableTTSEngine(bool enable) {
    if (!_perceptionEngine) return {false, kEngineNotInitialized};
    // The id appears three times and must be the same each time: for the gate, in the busy text
    // and in the request itself. Otherwise the gate would protect an id that is not the one sent.
    return Gated(kTtsEnableId, kSpeechTimeoutMs, OperationResult{false, BusyText(kTtsEnableId)},
                 [&](std::int32_t ms) { return Op(_perceptionEngine->EnableTTSEngine(enable, kTtsEnableId, ms)); });
}

void PerceptionDispatch::EnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback) {
    // Returns without a result; the outcome comes through the callback, as long as this dispatcher
    // still exists at that time.
    if (_perceptionEngine) _perceptionEngine->EnableTTSEngineAsync(enable, Guarded(_calls, std::move(callback)), kTtsEnableId);
}

API::OperationResult PerceptionDispatch::GenerateAudio(std::string text, std::int32_t sid, float speed) {
    if (!_perceptionEngine) return {false, kEngineNotInitialized};
    return Gated(kGenerateAudioId, kSpeechTimeoutMs, OperationResult{false, BusyText(kGenerateAudioId)},
                 [&](std::int32_t ms) {
                     // The text is moved, while the numbers are captured by reference, which is
                     // fine because Gated finishes before they go out of scope.
                     return Op(_perceptionEngine->GenerateAudio(std::move(text), sid, speed, kGenerateAudioId, ms));
                 });
}

void PerceptionDispatch::GenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback,
                                            std::int32_t sid, float speed) {
    if (_perceptionEngine)
        _perceptionEngine->GenerateAudioAsync(std::move(text), Guarded(_calls, std::move(callback)), sid, speed,
                                              kGenerateAudioId);
}

API::OperationResult PerceptionDispatch::StopPlayingTTS() {
    if (!_perceptionEngine) return {false, kEngineNotInitialized};
    // Stopping has an id of its own, so it does not queue behind a GenerateAudio call that is
    // still waiting under 402.
    return Gated(kStopTtsId, kSpeechTimeoutMs, OperationResult{false, BusyText(kStopTtsId)},
                 [&](std::int32_t ms) { return Op(_perceptionEngine->StopPlayingTTS(kStopTtsId, ms)); });
}

API::OperationResult PerceptionDispatch::EnableASREngine(bool enable) {
    if (!_perceptionEngine) return {false, kEngineNotInitialized};
    return Gated(kAsrEnableId, kSpeechTimeoutMs, OperationResult{false, BusyText(kAsrEnableId)},
                 [&](std::int32_t ms) { return Op(_perceptionEngine->EnableASREngine(enable, kAsrEnableId, ms)); });
}

void PerceptionDispatch::EnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback) {
    if (_perceptionEngine) _perceptionEngine->EnableASREngineAsync(enable, Guarded(_calls, std::move(callback)), kAsrEnableId);
}

Engine::SystemCapabilities PerceptionDispatch::GetCapabilities() {
    // Without an engine the answer is a default-constructed set of capabilities rather than an
    // error.
    return _perceptionEngine ? _perceptionEngine->GetCapabilities() : Engine::SystemCapabilities{};
}

// ---- transfers, voice service and device --------------------------------------------------------------

namespace {
// The first part of the pair is the status text and the second the message, the same order as the
// "error" results built below.
API::TransferResult Transfer(Interface::TransferPair pair) { return {std::move(pair.first), std::move(pair.second)}; }
}  // namespace

API::TransferResult PerceptionDispatch::UploadAsset(std::string uri, std::vector<std::uint8_t> fileData,
                                                    std::int32_t requestId, std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {"error", kNotInitialized};
    // Uploads do not use Gated, so the engine receives the whole timeoutMs and the file data is
    // moved on rather than copied.
    return Transfer(_perceptionEngine->UploadAsset(std::move(uri), std::move(fileData), requestId, timeoutMs));
}

Core::Task<API::TransferResult> PerceptionDispatch::UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                                     std::int32_t requestId, std::int32_t timeoutMs) {
    // A missing engine gives a finished task that holds an "error" result, matching the blocking
    // UploadAsset. Callers must look at the status as well as at whether the task succeeded.
    if (!_perceptionEngine) return Core::Task<TransferResult>::FromValue(TransferResult{"error", kNotInitialized});
    auto task = _perceptionEngine->UploadAssetAsync(std::move(uri), std::move(fileData), requestId, timeoutMs);
    // An invalid task cannot take a continuation, so it is replaced by a failed one before Then is
    // used.
    if (!task.Valid()) return Core::Task<TransferResult>::FromError(Core::Error::Failed("The upload did not start"));
    // Reshapes the engine's pair into a TransferResult. Transfer takes its argument by value, so
    // the shared outcome is not moved from.
    return task.Then(Core::Inline(), [](const Core::Outcome<Interface::TransferPair>& r) {
        return Transfer(r.Value());
    });
}

API::TransferResult PerceptionDispatch::UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                                          std::int32_t requestId, std::int32_t timeoutMs) {
    if (!_perceptionEngine) return {"error", kNotInitialized};
    return Transfer(_perceptionEngine->UploadAudioStream(std::move(uri), std::move(audioData), requestId, timeoutMs));
}

// Defines the voice settings that differ just in name and value type. The value is a bool or an
// integer, so it is passed without a move; as above, Name must match the engine's method.
#define ORVANTA_VOICE_CALL(Name, Type)                                                                          \
    API::OperationResult PerceptionDispatch::Name(Type value, std::int32_t id, std::int32_t timeoutMs) {       \
        if (!_perceptionEngine) return {false, kNotInitialized};                                              \
        return Gated(id, timeoutMs, OperationResult{false, BusyText(id)},                                     \
                     [&](std::int32_t ms) { return Op(_perceptionEngine->Name(value, id, ms)); });            \
    }
ORVANTA_VOICE_CALL(EnableVoiceService, bool)
ORVANTA_VOICE_CALL(SwitchAudioSource, std::int32_t)
ORVANTA_VOICE_CALL(SetDialogMode, std::int32_t)
ORVANTA_VOICE_CALL(SetVoiceRecognitionMode, std::int32_t)
#undef ORVANTA_VOICE_CALL

void PerceptionDispatch::FetchAsset(std::string uri, std::int32_t requestId) {
    // Nothing is returned here. The answer arrives through the fetch handlers below, either whole
    // or as a meta reply followed by chunks.
    if (_perceptionEngine) _perceptionEngine->FetchAsset(std::move(uri), requestId);
}

// Defines a getter and a setter for one handler slot of the engine. The setter stores the guarded
// wrapper, so the getter returns what the engine holds and not the caller's original callback.
// With no WebSocketEngine the getter gives an empty callback and the setter does nothing.
#define ORVANTA_SLOT(Name, Callback)                                                  \
    PerceptionDispatch::Callback PerceptionDispatch::Name() const {                   \
        auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);      \
        return ws ? Callback(ws->Name.Get()) : Callback{};                            \
    }                                                                                 \
    void PerceptionDispatch::Name(Callback callback) {                                \
        if (auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine))  \
            ws->Name = Guarded(_calls, std::move(callback));                          \
    }
ORVANTA_SLOT(OnUploadProgress, ProgressCallback)
ORVANTA_SLOT(OnDownloadProgress, ProgressCallback)
ORVANTA_SLOT(OnFetchAssetResponse, FetchResponseCallback)
ORVANTA_SLOT(OnFetchAssetMetaResponse, FetchMetaCallback)
ORVANTA_SLOT(OnFetchAssetChunkResponse, FetchChunkCallback)
#undef ORVANTA_SLOT

void PerceptionDispatch::AddOnUploadProgress(ProgressCallback callback) {
    if (auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine)) {
        // Add puts the handler beside those already present, whereas assigning through the setter
        // above sets the slot. The id is the handle by which the destructor takes it out again.
        const auto id = ws->OnUploadProgress.Add(Guarded(_calls, std::move(callback)));
        // Locked after Add has returned, so the mutex is not held during a call into the engine.
        // The destructor keeps to the same rule when it removes.
        std::lock_guard lock(_addedMutex);
        // An id of 0 is not recorded, so no removal is attempted for it later.
        if (id != 0) _addedUpload.push_back(id);
    }
}

void PerceptionDispatch::AddOnDownloadProgress(ProgressCallback callback) {
    if (auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine)) {
        // Download ids are kept in a list of their own, because an id has meaning just for the
        // slot that issued it and must be removed from that same slot.
        const auto id = ws->OnDownloadProgress.Add(Guarded(_calls, std::move(callback)));
        std::lock_guard lock(_addedMutex);
        if (id != 0) _addedDownload.push_back(id);
    }
}

void PerceptionDispatch::FetchAssetChunk(std::string sessionId, std::int32_t chunkIndex, std::int32_t requestId) {
    // Asks for a single chunk of a running session. Like FetchAsset it returns nothing, and the
    // request is dropped when the engine is not a WebSocketEngine.
    if (auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine))
        ws->FetchAssetChunk(std::move(sessionId), chunkIndex, requestId);
}

std::optional<std::string> PerceptionDispatch::GetDeviceSN() {
    auto ws = std::dynamic_pointer_cast<WebSocketEngine>(_perceptionEngine);
    // An absent value here means that there was no suitable engine to ask; otherwise the engine's
    // own answer is returned unchanged.
    if (!ws) return std::nullopt;
    return ws->GetDeviceSN();
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
