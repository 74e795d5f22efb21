#pragma once
// RobotSDKManager: the one object through which an application enters the SDK.
//
//   auto sdk = RobotSDKManager::Instance();
//   sdk->InitialRobot("192.168.1", connectionListener, perceptionListener).Get();   // .103 / .105
//   if (auto sport = sdk->CreateRobotSportClient()) sport->EnableRobot();
//   ...
//   sdk->ReleaseSDK();                 // the next Instance() is a new, empty object
//
// A start: build a ProtocolManager over the two process-wide engines; connect the motion link on
// the motion engine; wait for the link's first connected report, at most startConnectedWait
// (15 s; "Failed to connect to robot" and no adapters when it does not come); ask the robot for its
// type; build the motion adapter for the type (the quadruped adapter for types 2 to 6, the hexapod
// adapter for 1 and for every other value) and one perception adapter; start the perception
// connection without waiting for it. The start's task fails when the motion connect fails (the
// engine's error), when a network segment is missing, and with Cancelled when the instance is
// released during the start (what the start built is then disconnected again).
//
// A start that ends without adapters ("Failed to connect to robot") disconnects the motion link it
// connected, so nothing of it keeps running.
//
// Release: disconnects the perception link and the motion link (also a motion link a start
// connected without building adapters), stops the status polls, unbinds the clients still bound
// to this start's adapters (they answer "no adapter" until a factory binds them again), and
// forgets this instance. After ReleaseSDK returns, no listener handed to this instance (the two
// connection listeners, and the state listeners subscribed through its clients) is called again.
// A release on an instance that is no longer the current one forgets only itself.
//
// A second start on a started instance first releases what the earlier start built (without
// forgetting the instance). A start on a released instance fails at once.
//
// Clients: the factories answer none until a start has built its adapters; with adapters they
// bind the client's process-wide object to this start's adapter (ClientSingleton::Bind), so a
// client follows the current start, also one of the other robot family.
//
// Threads: Instance, InitialRobot, the factories and ReleaseSDK may be called from any thread; the
// start's steps run on the SDK's background pool, the connected signal arrives on a motion-link
// supervision thread, and the connection listeners are called on the links' threads (see
// listeners.h). Do not release from inside a thread that one of your listeners waits for.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "orvanta/adapters/i_robot_perception_adapter.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/api/listeners.h"
#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/api/robot_network_client.h"
#include "orvanta/api/robot_perception_client.h"
#include "orvanta/api/robot_sensor_client.h"
#include "orvanta/api/robot_sport_client.h"
#include "orvanta/api/robot_task_client.h"
#include "orvanta/core/enums.h"
#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Protocal::ProtocolManager;
using Protocal::Adapter::IRobotPerceptionAdapter;

/// The two adapters of one start.
struct RobotAdapters {
    std::shared_ptr<IRobotAdapter> motion;
    std::shared_ptr<IRobotPerceptionAdapter> perception;
};

/// Builds the adapters for a detected robot type over the start's ProtocolManager.
using AdapterFactory = std::function<RobotAdapters(Core::Common::RobotType, std::shared_ptr<ProtocolManager>)>;

/// The SDK's own choice: the quadruped adapter for types 2 to 6, the hexapod adapter otherwise,
/// and the perception adapter.
RobotAdapters BuildRobotAdapters(Core::Common::RobotType type, std::shared_ptr<ProtocolManager> protocolManager);

class RobotSDKManager : public std::enable_shared_from_this<RobotSDKManager> {
public:
    static constexpr const char* TAG = "RobotSDKManager";
    using ConnectionListener = std::shared_ptr<IConnectionStateListener>;
    using PerceptionListener = std::shared_ptr<IPerceptionConnectionStateListener>;

    /// The process-wide object, created on first use.
    static std::shared_ptr<RobotSDKManager> Instance();

    /// Automatic hosts: the engines choose (host detection, their stored defaults).
    Core::Task<void> InitialRobot(ConnectionListener connectionStateListener = nullptr,
                                  PerceptionListener perceptionConnectionStateListener = nullptr);
    /// Network segment "a.b.c": motion host a.b.c.103 (a.b.c.1 on the special segment, a setting),
    /// perception host a.b.c.105, the engines' default ports.
    Core::Task<void> InitialRobot(std::string segmentAddress, ConnectionListener connectionStateListener = nullptr,
                                  PerceptionListener perceptionConnectionStateListener = nullptr);
    /// Explicit hosts; an empty host or port leaves the choice to its engine. No argument has a
    /// default here: with defaults, InitialRobot(segment, nullptr) would name two forms at once.
    Core::Task<void> InitialRobot(std::string motionHostIP, std::string motionHostPort, std::string perceptionHostIP,
                                  std::string perceptionHostPort, ConnectionListener connectionStateListener = nullptr,
                                  PerceptionListener perceptionConnectionStateListener = nullptr);

    /// The factories: the client's process-wide object bound to this start's adapter, or none
    /// while there is no adapter (before a start, after a failed start, after the release).
    std::shared_ptr<RobotSportClient> CreateRobotSportClient();
    std::shared_ptr<RobotMutiMediaClient> CreateRobotMutiMediaClient();
    std::shared_ptr<RobotNavigationClient> CreateRobotNavigationClient();
    std::shared_ptr<RobotSensorClient> CreateRobotSensorClient();
    std::shared_ptr<RobotPerceptionClient> CreateRobotPerceptionClient();
    std::shared_ptr<RobotStateListener> CreateRobotBasicSystemState();
    std::shared_ptr<RobotNetworkClient> CreateRobotNetworkClient();
    std::shared_ptr<RobotTaskClient> CreateRobotTaskClient();

    /// The motion adapter of the current start (none before one).
    std::shared_ptr<IRobotAdapter> RobotAdapter() const;
    void RobotAdapter(std::shared_ptr<IRobotAdapter> adapter);
    /// The perception adapter of the current start (none before one).
    std::shared_ptr<IRobotPerceptionAdapter> RobotPerceptionAdapter() const;
    /// Unknown until a start has read the robot's type.
    Core::Common::RobotType DetectedRobotType() const;

    void ReleaseSDK();

    /// Replaces how a start builds its adapters (tests); an empty factory restores the SDK's own.
    static void SetAdapterFactory(AdapterFactory factory);

    ~RobotSDKManager();
    RobotSDKManager(const RobotSDKManager&) = delete;
    RobotSDKManager& operator=(const RobotSDKManager&) = delete;

    struct Run;  // one start (robot_sdk_manager.cpp)

private:
    RobotSDKManager() = default;
    struct Hosts;
    Core::Task<void> Start(Hosts hosts, ConnectionListener connectionListener, PerceptionListener perceptionListener);
    Core::Task<void> AfterConnect(std::shared_ptr<Run> run);
    Core::Task<void> AfterSignal(std::shared_ptr<Run> run, bool connected);
    Core::Task<void> Finish(std::shared_ptr<Run> run, Core::Common::RobotType type);
    // True (and the link of `run` disconnected) when `run` is no longer this instance's live start.
    bool Abandoned(const std::shared_ptr<Run>& run);
    // Disconnects what the current start built and forgets it.
    void TearDown(bool released);
    template <class Client, class Adapter>
    std::shared_ptr<Client> Bound(const std::shared_ptr<Adapter>& adapter) const;

    static std::mutex _lock;
    static std::shared_ptr<RobotSDKManager> _instance;

    mutable std::mutex _mutex;  // guards the fields below; never held while calling out
    std::shared_ptr<IRobotAdapter> _robotAdapter;
    std::shared_ptr<IRobotPerceptionAdapter> _robotPerceptionAdapter;
    std::shared_ptr<ProtocolManager> _protocolManager;
    Core::Common::RobotType _detectedRobotType = Core::Common::RobotType::Unknown;
    std::shared_ptr<Run> _run;  // the live start, from its beginning to the release
    bool _released = false;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
