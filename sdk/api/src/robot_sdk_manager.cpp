#include "orvanta/api/robot_sdk_manager.h"

#include <atomic>
#include <utility>

#include "api_timers.h"
#include "client_support.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "start_listeners.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Core::Common::RobotType;
using Utilities::SDKLogger;
using Core::Task;
using Protocal::Engine::GrpcEngine;
using Protocal::Engine::WebSocketEngine;

namespace {

enum class Form { Automatic, Segment, Explicit };

std::mutex g_factoryMutex;
AdapterFactory g_factory;  // empty: BuildRobotAdapters

AdapterFactory CurrentFactory() {
    std::lock_guard lock(g_factoryMutex);
    return g_factory ? g_factory : AdapterFactory(BuildRobotAdapters);
}

// The start that last connected the process-wide motion engine: only it (or the release of its
// instance) disconnects the engine again.
std::mutex g_linkMutex;
std::uint64_t g_linkOwner = 0;
std::atomic<std::uint64_t> g_runIds{0};

void ClaimLink(std::uint64_t run) {
    std::lock_guard lock(g_linkMutex);
    g_linkOwner = run;
}
// True when `run` owned the link (it owns it no more).
bool GiveUpLink(std::uint64_t run) {
    std::lock_guard lock(g_linkMutex);
    if (g_linkOwner != run) return false;
    g_linkOwner = 0;
    return true;
}

// Clients still bound to released adapters forget them, and the application's callbacks and
// listeners they hold for that start; clients bound elsewhere stay as they are.
void UnbindClients(const RobotAdapters& adapters) {
    const auto* motion = adapters.motion.get();
    RobotSportClient::Unbind(motion);
    RobotStateListener::Unbind(motion);
    RobotNetworkClient::Unbind(motion);
    const auto* perception = adapters.perception.get();
    if (auto client = RobotMutiMediaClient::Unbind(perception)) client->DropApplicationCallbacks();
    if (auto client = RobotNavigationClient::Unbind(perception)) client->DropApplicationCallbacks();
    if (auto client = RobotSensorClient::Unbind(perception)) client->DropApplicationCallbacks();
    RobotPerceptionClient::Unbind(perception);
    if (auto client = RobotTaskClient::Unbind(perception)) client->DropApplicationCallbacks();
}

bool KnownType(RobotType type) { return type >= RobotType::TK && type <= RobotType::VN_Beta; }

Core::Error Released() { return Core::Error::Cancelled("The SDK was released during its start"); }

}  // namespace

struct RobotSDKManager::Hosts {
    Form form = Form::Automatic;
    std::string motionHost, motionPort, perceptionHost, perceptionPort;
};

struct RobotSDKManager::Run {
    std::uint64_t id = ++g_runIds;
    Hosts hosts;
    std::shared_ptr<ProtocolManager> protocolManager;
    Core::Promise<bool> connected;
    std::shared_ptr<InternalConnectionStateListener> connection;
    std::shared_ptr<PerceptionRelay> perception;
    std::atomic<Core::TimerQueue::TimerId> timer{0};
    std::atomic<bool> timedOut{false};
};

std::mutex RobotSDKManager::_lock;
std::shared_ptr<RobotSDKManager> RobotSDKManager::_instance;

RobotAdapters BuildRobotAdapters(RobotType type, std::shared_ptr<ProtocolManager> protocolManager);

std::shared_ptr<RobotSDKManager> RobotSDKManager::Instance() {
    std::lock_guard lock(_lock);
    if (!_instance) _instance = std::shared_ptr<RobotSDKManager>(new RobotSDKManager());
    return _instance;
}

RobotSDKManager::~RobotSDKManager() = default;

void RobotSDKManager::SetAdapterFactory(AdapterFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

// ---- start --------------------------------------------------------------------------------------------

Task<void> RobotSDKManager::InitialRobot(ConnectionListener connectionStateListener,
                                         PerceptionListener perceptionConnectionStateListener) {
    return Start(Hosts{}, std::move(connectionStateListener), std::move(perceptionConnectionStateListener));
}

Task<void> RobotSDKManager::InitialRobot(std::string segmentAddress, ConnectionListener connectionStateListener,
                                         PerceptionListener perceptionConnectionStateListener) {
    if (segmentAddress.empty())
        return Task<void>::FromError(Core::Error::InvalidArgument("The robot's network segment is missing"));
    Hosts hosts;
    hosts.form = Form::Segment;
    const bool special = segmentAddress == Core::GetSettings().motion.specialSegment;
    hosts.motionHost = segmentAddress + (special ? ".1" : ".103");
    hosts.perceptionHost = segmentAddress + ".105";
    return Start(std::move(hosts), std::move(connectionStateListener), std::move(perceptionConnectionStateListener));
}

Task<void> RobotSDKManager::InitialRobot(std::string motionHostIP, std::string motionHostPort, std::string perceptionHostIP,
                                         std::string perceptionHostPort, ConnectionListener connectionStateListener,
                                         PerceptionListener perceptionConnectionStateListener) {
    Hosts hosts{Form::Explicit, std::move(motionHostIP), std::move(motionHostPort), std::move(perceptionHostIP),
                std::move(perceptionHostPort)};
    return Start(std::move(hosts), std::move(connectionStateListener), std::move(perceptionConnectionStateListener));
}

Task<void> RobotSDKManager::Start(Hosts hosts, ConnectionListener connectionListener, PerceptionListener perceptionListener) {
    {
        std::lock_guard lock(_mutex);
        if (_released)
            return Task<void>::FromError(Core::Error::Failed("This SDK instance was released; take RobotSDKManager::Instance() again"));
    }
    TearDown(false);  // a second start releases the first one's links and adapters

    auto run = std::make_shared<Run>();
    run->hosts = std::move(hosts);
    run->protocolManager = std::make_shared<ProtocolManager>(ProtocolManager::NonOwning<Protocal::Interface::IMotionProtocolEngine>(GrpcEngine::Instance()),
                                                             WebSocketEngine::Instance());
    run->connection = std::make_shared<InternalConnectionStateListener>(run->connected, std::move(connectionListener));
    run->perception = std::make_shared<PerceptionRelay>(std::move(perceptionListener));
    {
        std::lock_guard lock(_mutex);
        if (_released) return Task<void>::FromError(Released());
        _protocolManager = run->protocolManager;
        _run = run;
    }

    auto& engine = GrpcEngine::Instance();
    ClaimLink(run->id);
    Task<void> connect;
    try {
        connect = run->hosts.form == Form::Automatic
                      ? engine.ConnectAsync(run->connection)
                      : engine.ConnectAsync(run->hosts.motionHost, run->hosts.motionPort, run->connection);
    } catch (...) {
        connect = Task<void>::FromError(detail::ErrorOf(std::current_exception()));
    }
    auto self = shared_from_this();
    return connect.Then(Core::BackgroundPool(), [self, run](const Core::Outcome<void>& r) -> Task<void> {
        if (self->Abandoned(run)) return Task<void>::FromError(Released());
        if (!r) return Task<void>::FromError(r.Err());
        return self->AfterConnect(run);
    });
}

Task<void> RobotSDKManager::AfterConnect(std::shared_ptr<Run> run) {
    const auto wait = Core::GetSettings().facade.startConnectedWait;
    std::weak_ptr<Run> weak = run;
    run->timer = detail::ApiTimers().Schedule(wait, [weak] {
        if (auto r = weak.lock()) {
            r->timedOut = true;
            r->connected.SetValue(false);
        }
    });
    auto self = shared_from_this();
    return run->connected.GetTask().Then(Core::BackgroundPool(), [self, run](const Core::Outcome<bool>& r) -> Task<void> {
        detail::ApiTimers().Cancel(run->timer.load());
        return self->AfterSignal(run, r.ValueOr(false));
    });
}

Task<void> RobotSDKManager::AfterSignal(std::shared_ptr<Run> run, bool connected) {
    if (Abandoned(run)) return Task<void>::FromError(Released());
    if (!connected) {
        if (run->timedOut)
            SDKLogger::LOGW(TAG, "No connected report from the robot within " +
                                     std::to_string(Core::GetSettings().facade.startConnectedWait.count()) + " ms");
        SDKLogger::LOGE(TAG, "Failed to connect to robot");
        // Nothing of a start without adapters keeps running: its supervision would go on probing
        // the robot and report to the application's listener.
        run->connection->Detach();
        if (GiveUpLink(run->id)) GrpcEngine::Instance().Disconnect();
        return Task<void>::Completed();
    }
    auto self = shared_from_this();
    return GrpcEngine::Instance().GetRobotType().Then(Core::BackgroundPool(), [self, run](const Core::Outcome<RobotType>& r) {
        return self->Finish(run, r.ValueOr(RobotType::TK));
    });
}

Task<void> RobotSDKManager::Finish(std::shared_ptr<Run> run, RobotType type) {
    const auto name = Core::Common::NameOrNumber(type);
    SDKLogger::LOGI(TAG, "Detected robot type: " + name);
    {
        std::lock_guard lock(_mutex);
        if (_run == run) _detectedRobotType = type;
    }
    if (!KnownType(type)) SDKLogger::LOGW(TAG, "Unknown robot type: " + name + ", using default HexapodAdapter");

    RobotAdapters adapters;
    try {
        adapters = CurrentFactory()(type, run->protocolManager);
    } catch (...) {
        const auto error = detail::ErrorOf(std::current_exception());
        SDKLogger::LOGE(TAG, "Failed to build the robot adapters: " + error.message);
        Abandoned(run);
        return Task<void>::FromError(error);
    }
    {
        std::lock_guard lock(_mutex);
        if (_run != run || _released) adapters = {};
        else {
            _robotAdapter = adapters.motion;
            _robotPerceptionAdapter = adapters.perception;
        }
    }
    if (!adapters.perception && !adapters.motion) {
        Abandoned(run);
        return Task<void>::FromError(Released());
    }

    bool perceptionStarted = false;
    if (adapters.perception) {
        run->perception->BeginConnect();
        const auto& h = run->hosts;
        if (h.form == Form::Automatic) adapters.perception->AdapterConnectPerception(run->perception);
        else adapters.perception->AdapterConnectPerception(h.perceptionHost, h.perceptionPort, run->perception);
        perceptionStarted = run->perception->EndConnect();
    }
    if (run->hosts.form == Form::Segment) {
        if (!perceptionStarted) SDKLogger::LOGE(TAG, "AdapterConnectPerception failed");
        else if (type == RobotType::TK || type == RobotType::BF || type == RobotType::BF_W)
            SDKLogger::LOGI(TAG, "AdapterConnectPerception success");
        SDKLogger::LOGI(TAG, "InitialRobot success");
    }
    if (Abandoned(run)) {
        // Released while the perception connect was being started: that connect came after the
        // release's disconnect, so end it here.
        if (adapters.perception) adapters.perception->AdapterDisconnectPerception();
        return Task<void>::FromError(Released());
    }
    return Task<void>::Completed();
}

bool RobotSDKManager::Abandoned(const std::shared_ptr<Run>& run) {
    {
        std::lock_guard lock(_mutex);
        if (_run == run && !_released) return false;
    }
    if (GiveUpLink(run->id)) GrpcEngine::Instance().Disconnect();
    return true;
}

// ---- release ------------------------------------------------------------------------------------------

void RobotSDKManager::TearDown(bool released) {
    std::shared_ptr<Run> run;
    RobotAdapters adapters;
    {
        std::lock_guard lock(_mutex);
        if (released) _released = true;
        run = std::exchange(_run, nullptr);
        adapters.motion = std::exchange(_robotAdapter, nullptr);
        adapters.perception = std::exchange(_robotPerceptionAdapter, nullptr);
    }
    if (run) {
        detail::ApiTimers().Cancel(run->timer.load());
        run->connected.SetValue(false);  // a start waiting for its signal resumes and ends
    }
    if (adapters.motion) {
        if (adapters.perception) adapters.perception->AdapterDisconnectPerception();
        adapters.motion->AdapterDisconnectMotion();
    } else if (adapters.perception) {
        adapters.perception->AdapterDisconnectPerception();
    }
    if (run) {
        if (GiveUpLink(run->id) && !adapters.motion) GrpcEngine::Instance().Disconnect();
        run->connection->Detach();
        run->perception->Detach();
    }
    UnbindClients(adapters);
}

void RobotSDKManager::ReleaseSDK() {
    TearDown(true);
    std::lock_guard lock(_lock);
    if (_instance.get() == this) _instance.reset();
}

// ---- fields and factories ------------------------------------------------------------------------------

std::shared_ptr<IRobotAdapter> RobotSDKManager::RobotAdapter() const {
    std::lock_guard lock(_mutex);
    return _robotAdapter;
}

void RobotSDKManager::RobotAdapter(std::shared_ptr<IRobotAdapter> adapter) {
    std::lock_guard lock(_mutex);
    _robotAdapter = std::move(adapter);
}

std::shared_ptr<IRobotPerceptionAdapter> RobotSDKManager::RobotPerceptionAdapter() const {
    std::lock_guard lock(_mutex);
    return _robotPerceptionAdapter;
}

RobotType RobotSDKManager::DetectedRobotType() const {
    std::lock_guard lock(_mutex);
    return _detectedRobotType;
}

template <class Client, class Adapter>
std::shared_ptr<Client> RobotSDKManager::Bound(const std::shared_ptr<Adapter>& adapter) const {
    if (!adapter) return nullptr;
    return Client::Bind(adapter);
}

std::shared_ptr<RobotSportClient> RobotSDKManager::CreateRobotSportClient() { return Bound<RobotSportClient>(RobotAdapter()); }
std::shared_ptr<RobotStateListener> RobotSDKManager::CreateRobotBasicSystemState() {
    return Bound<RobotStateListener>(RobotAdapter());
}
std::shared_ptr<RobotNetworkClient> RobotSDKManager::CreateRobotNetworkClient() {
    return Bound<RobotNetworkClient>(RobotAdapter());
}
std::shared_ptr<RobotMutiMediaClient> RobotSDKManager::CreateRobotMutiMediaClient() {
    return Bound<RobotMutiMediaClient>(RobotPerceptionAdapter());
}
std::shared_ptr<RobotNavigationClient> RobotSDKManager::CreateRobotNavigationClient() {
    return Bound<RobotNavigationClient>(RobotPerceptionAdapter());
}
std::shared_ptr<RobotSensorClient> RobotSDKManager::CreateRobotSensorClient() {
    return Bound<RobotSensorClient>(RobotPerceptionAdapter());
}
std::shared_ptr<RobotPerceptionClient> RobotSDKManager::CreateRobotPerceptionClient() {
    return Bound<RobotPerceptionClient>(RobotPerceptionAdapter());
}
std::shared_ptr<RobotTaskClient> RobotSDKManager::CreateRobotTaskClient() {
    return Bound<RobotTaskClient>(RobotPerceptionAdapter());
}

}  // namespace Quorvel::OrvantaBot::SDK::API
