#pragma once
// GrpcEngine: the motion engine, the one implementation of IMotionProtocolEngine over a single
// plaintext gRPC channel to the robot middleware service on the robot's motion host.
//
//   auto& engine = Protocal::Engine::GrpcEngine::Instance();
//   engine.ConnectAsync("192.168.1.103", "50051", listener).Get();   // throws SdkException on failure
//   ... listener->onConnected() arrives from the supervision ...
//   engine.Disconnect();
//
// The connect: resolve the host (the caller's, else host detection, else the stored default) and
// the port (the caller's, else the stored one; both become the stored defaults); then up to
// connectAttempts (10) attempts, connectRetryDelay (3000 ms) apart: each drops the previous channel
// and its supervision, opens a new channel and waits at most connectAttemptTimeout for it to be
// ready, makes the client stub and starts the supervision of that channel with the caller's
// listener (SDKConnectionManager). A handshake check ("SDK_verification") then runs in the
// background and only logs. After the last failed attempt the connect fails with
// "Failed to connect to {host}:{port} after {n} attempts".
//
// Threads: the connect runs as a task on the background pool; the supervision has its own threads
// (sdk_connection_manager.h), which call the listener and this engine's liveness probe. The engine
// owns two threads: the move worker and the safety thread (the emergency stop and its resume).
// Locks: one mutex guards the channel, the client stub, the supervision flag, the stored host and
// port and the connect generation; it is held only to read or replace them (never while waiting,
// calling gRPC or calling a listener). The command source is atomic. Every call takes the client
// stub (and with it its channel) once when it starts and keeps it until it ends, so a disconnect or
// a reconnect never ends or frees what a running call uses.
// Connect and disconnect: Disconnect, DisconnectAsync, a new ConnectAsync and RequestCancel on the
// connect's task cancel a connect still in progress (its task fails with Cancelled); after Disconnect returns on a thread other
// than a supervision thread, the listener is not called again and the supervision sends no
// further handshake. Do not wait for ConnectAsync or DisconnectAsync inside a listener call.
//
// Operations (slots 5 to 55): commands return at once. Every unary call is asynchronous: no thread
// waits for the robot while a call is in flight (only GetJointsStatus, whose contract hands the reply
// back directly, waits on its caller's thread), so a robot that stops answering holds no thread; a
// call's end is handled by a short job. Each command kind sends its calls one at a time, in call
// order: the next call starts once the previous one has ended (a kind marked superseded-while-
// waiting drops a call that a newer call of its kind replaced before it was sent; the set points,
// speed and body height, send only the newest waiting value). DriverEStop and ResumeEStop take a
// path of their own: they start at once on the safety thread, which nothing else occupies, in call
// order, without waiting for the replies of earlier ones. Moves coalesce: one move worker on a
// thread of its own, and only the newest waiting move is sent; a stop (the zero vector) never
// waits behind an older move's status read and at most stopMaxWait behind an older move on the
// wire. Awaited queries start their call from a short job on the background pool; the Wi-Fi
// operations and GetSystemStatusAsync start it on the caller's thread; their tasks settle when the
// call has ended. Every unary call is bounded by MotionSettings::callDeadline (30 s). Requests are
// copied when the call is made; the caller's object is never changed. Work and calls end with the
// engine (its calls are cancelled); work still queued on the background pool when the engine has
// gone finds the engine's gate closed and touches nothing of it.
// The dual-battery callback runs on a background pool thread, one update at a time, in order; the
// upload listener on a background pool thread. Both disconnects (and the engine's end) end a
// running subscription and return only once no battery callback runs on another thread, so do not
// call them while holding a lock that the callback takes.
//
// Every log line goes through SDKLogger under the tag "RobotMotionEngine".

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "orvanta/motion_link/motion_channel.h"
#include "orvanta/motion_link/motion_protocol_engine.h"
#include "orvanta/motion_link/sdk_connection_manager.h"
#include "orvanta/schema/robot_service_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using Core::Task;
using Core::Motion::IMotionConnectStateListener;
using Core::Motion::IOTAUpgradeStatusListener;
using Interface::DualBatteryCallback;

struct CommandSlot;
class SourceSlot;
struct PendingMove;

class GrpcEngine : public Interface::IMotionProtocolEngine {
public:
    static constexpr const char* TAG = "RobotMotionEngine";
    /// The client name the liveness probe introduces itself with.
    static constexpr const char* LIVENESS_CLIENT_NAME = "Android";

    /// The process-wide engine, made on first use (the language's once-initialisation). It lives
    /// until the process exits, when it stops the supervision and lets its channel go.
    static GrpcEngine& Instance();
    ~GrpcEngine() override;
    GrpcEngine(const GrpcEngine&) = delete;
    GrpcEngine& operator=(const GrpcEngine&) = delete;

    // --- Connection (slots 0 to 4) --------------------------------------------------------------
    Core::Common::ProtocolType ProtocolType() const override;
    /// Not implemented: raises NotImplemented.
    Core::Common::ConnectionState ConnectionState() const override;
    /// Fails with the connect's error: the retry error (NotConnected) after the last attempt, the
    /// host detection's error when the interface list is unavailable, Cancelled when superseded.
    Task<void> ConnectAsync(std::string hostIP, std::string hostPort,
                            std::shared_ptr<IMotionConnectStateListener> motionStateListener) override;
    Task<void> ConnectAsync(std::shared_ptr<IMotionConnectStateListener> motionStateListener) override;
    /// Stops the supervision and shuts the channel down, waiting for it to close at most
    /// disconnectTimeout (5 s); keeps referring to the shut-down channel. Never fails.
    Task<void> DisconnectAsync() override;

    // --- Outside the contract -------------------------------------------------------------------
    /// Synchronous release: stops the supervision, forgets the channel (asking it to shut down
    /// without waiting) and the client stub. Never fails.
    void Disconnect();
    /// The address to connect to for `hostIP` (see the connect above); an Error when host
    /// detection cannot list the interfaces.
    Core::Outcome<std::string> DetermineTargetIP(const std::string& hostIP);
    /// The attempt loop alone, to ip:port.
    Task<void> ConnectWithRetryAsync(std::string ip, std::string port,
                                     std::shared_ptr<IMotionConnectStateListener> motionStateListener);
    /// The post-connect handshake ("SDK_verification", verifyDeadline): true on any reply. The two
    /// arguments are accepted and have no effect. Never fails.
    Task<bool> VerifyConnectionAsync(int maxRobotNameRetries = 10, int robotNameRetryDelayMs = 2000);
    /// The supervision's liveness probe ("hb_1.0", livenessDeadline): true when the robot answered
    /// with a server version. A stop on `ct` cancels the handshake (the answer is then false).
    /// Never fails.
    Task<bool> HeartbeatLivenessAsync(std::stop_token ct);
    /// Stops the supervision and drops the client stub and the channel (shut down; calls still
    /// running keep it until they end). Never fails; settled when it returns.
    Task<void> CleanupChannelAsync();
    /// A new client stub on the current channel, checked with GetRobotName: true when the robot
    /// answered with a name; false without a channel and on every failure.
    Task<bool> RefreshClientAsync();

    /// The command source stamped into requests (default joy_control).
    mcs::NavOrJoy ControlMode() const { return _controlMode.load(); }
    void ControlMode(mcs::NavOrJoy mode) { _controlMode.store(mode); }
    /// GetRobotName's worker tied to `token`: the robot's name; the empty text on every failure
    /// (Cancelled when `token` stopped before the worker began).
    Task<std::string> GetRobotNameAsync(std::stop_token token);
    /// The Wi-Fi calls: each starts its call on the caller's thread and hands back a task that
    /// settles with the robot's reply, or, when the call fails or there is no client, with a reply
    /// made by the engine (success false and the error's message where the reply has them; all
    /// defaults for the Wi-Fi status). Never a failed task (Cancelled only once the engine has
    /// ended). Nothing cancels them: calls of one operation run side by side. The contract's Wi-Fi
    /// operations of the same names without the suffix run these.
    Task<mw::snmp::SnmpResponse> StartWifiScanAsync(mw::snmp::WifiScanRequest wifiScanRequest);
    Task<mw::snmp::WifiScanStatusResponse> GetWifiScanStatusAsync(mw::snmp::SnmpRequest snmpRequest);
    Task<mw::snmp::AvailableWifiListResponse> GetAvailableWifiListAsync(mw::snmp::SnmpRequest snmpRequest);
    Task<mw::snmp::WifiStatusResponse> GetWifiStatusAsync(mw::snmp::SnmpRequest snmpRequest);
    /// The password goes to the robot only: into no log entry and no error text.
    Task<mw::snmp::SnmpResponse> ConnectWifiV2Async(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2);
    Task<mw::snmp::SnmpResponse> DisconnectWifiV2Async(mw::snmp::DisconnectWifiRequest disconnectWifiRequest);
    /// SHA-256 of the file's whole content as 64 lower-case hex digits; an Io error when the file
    /// cannot be read.
    static Core::Outcome<std::string> CalculateFileHash(const std::string& filePath);

    /// Snapshots for the operations: the current channel and client stub (null when there is none).
    std::shared_ptr<MotionChannel> Channel() const;
    std::shared_ptr<mw::RobotServiceMiddlewareClient> Client() const;
    bool MonitorStarted() const;
    /// DEFAULT_SYSTEMA_IP and DEFAULT_SYSTEMA_PORT: the fallback host and port of later connects.
    std::string DefaultHost() const;
    std::string DefaultPort() const;

    // --- Operations (slots 5 to 55; see motion_protocol_engine.h) --------------------------------
    void EnableRobot(bool enable) override;
    void SetScene(mcs::SceneRequest sceneRequest) override;
    void SendMoveMessage(mcs::rcTwist twist) override;
    void adjustMoveSpeed(mcs::SpeedPercentRequest speedPercentRequest) override;
    void adjustBodyHeight(mcs::HightPercentRequest hightPercentRequest) override;
    void DriverEStop() override;
    void ResumeEStop() override;
    void SetControlMode(mcs::NavOrJoyRequest controlModeRequest) override;
    void SetChargingState(mcs::EnableRequest enableRequest) override;
    void PlaybackRoutine(mcs::DemoCtrlRequest demoCtrlRequest) override;
    void ClearRobotError() override;
    void ZeroTorqueSensor() override;
    void ReCalibrateAllDriverAndSave(bool enable) override;
    void SetStairsHeight(mcs::StairsHeighRequest stairsHeighRequest) override;
    void SetUWBState(mcs::EnableRequest enableRequest) override;
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatus() override;
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatusAsync(mcs::NullRequest nullRequest) override;
    void StopGetSystemStatus() override;
    Task<std::optional<mw::rps::EstopStateResponse>> GetEStopState(mw::common::Empty empty) override;
    Task<std::string> GetRobotName() override;
    Task<Core::Common::RobotType> GetRobotType() override;
    Task<std::string> GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest robotVersionInfoRequest) override;
    /// Not implemented: raises NotImplemented.
    mcs::McVersionReply GetSystemVersion(mcs::NullRequest nullRequest) override;
    Task<std::optional<std::string>> GetLatestError(mcs::NullRequest nullRequest) override;
    Task<std::optional<mcs::ErrorExtReply>> GetLatestErrorExt(mcs::NullRequest nullRequest) override;
    /// Not implemented: raises NotImplemented.
    mcs::ErrorListReply GetHistoryError(mcs::NullRequest nullRequest) override;
    std::optional<mcs::JointsStatusReply> GetJointsStatus(mcs::NullRequest nullRequest) override;
    Task<std::optional<mcs::JointsActivePVQReply>> GetJointsActivePVQ(mcs::NullRequest nullRequest) override;
    Task<mw::rps::RpsResponse> SetLightingStyle(mw::rps::SetLightStyleRequest lightStyleRequest) override;
    Task<mw::rps::RpsResponse> SetFlashLight(std::int32_t flashIndex, bool enable) override;
    Task<mw::rps::RpsResponse> SetBackLightStyle(std::int32_t backStyle) override;
    void SetAvoidObstacle(mcs::EnableRequest enableRequest) override;
    Task<bool> GetChargingStatus() override;
    Task<std::int32_t> GetBatteryLevel() override;
    Task<mw::ServerInfoResponse> ShakeHands(mw::ClientInfoRequest clientInfoRequest) override;
    Task<mw::GenericResponse> GenericCall(mw::GenericRequest genericRequest) override;
    void SetPostureType(mcs::LieDownOrStandUpRequest lieDownRequest) override;
    void SetRobotPosture_All(mcs::PostureTypeRequest postureRequest) override;
    Task<bool> UploadFileAsync(std::string otaPackagePath,
                               std::shared_ptr<IOTAUpgradeStatusListener> oTAUpgradeStatus) override;
    void SetChargePileCalibration(mcs::ChargePileCalibrationRequest chargePileCalibrationRequest) override;
    void SetLegShape(mcs::LegShapeRequest legShapeRequest) override;
    Task<mw::snmp::SnmpResponse> StartWifiScan(mw::snmp::WifiScanRequest wifiScanRequest) override;
    Task<mw::snmp::WifiScanStatusResponse> GetWifiScanStatus(mw::snmp::SnmpRequest snmpRequest) override;
    Task<mw::snmp::AvailableWifiListResponse> GetAvailableWifiList(mw::snmp::SnmpRequest snmpRequest) override;
    void SetClientCommandSource(mcs::NavOrJoy controlSource) override;
    Task<mw::snmp::WifiStatusResponse> GetWifiStatus(mw::snmp::SnmpRequest snmpRequest) override;
    Task<mw::snmp::SnmpResponse> ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2) override;
    Task<mw::snmp::SnmpResponse> DisconnectWifiV2(mw::snmp::DisconnectWifiRequest disconnectWifiRequest) override;
    void DriverParameterSetting(mcs::DriverParamSettingRequest driverParamSettingRequest) override;
    Task<void> SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                          std::stop_token cancellationToken) override;
    Task<mw::rps::DualBatteryUnsubscribeResponse> UnsubscribeDualBatteryStatus() override;

protected:
    /// Only through Instance (and test doubles).
    GrpcEngine();

private:
    // A connect's identity: a connect whose generation is no longer current was superseded by a
    // disconnect or a newer connect and changes nothing any more.
    struct Generation {
        std::uint64_t number;
        std::stop_source source;  // stopped by a disconnect, a newer connect or the task's RequestCancel
        std::stop_token stop;
    };
    Generation BeginGeneration();
    // Runs `body` with a new generation on the background pool; the task's RequestCancel stops it.
    Task<void> StartConnect(std::function<void(const Generation&)> body);
    void ConnectWithRetry(const std::string& ip, const std::string& port,
                          const std::shared_ptr<IMotionConnectStateListener>& listener, const Generation& generation);
    // Stops the supervision and drops client and channel; with a generation, only while it is
    // current (false otherwise, changing nothing).
    bool Cleanup(const Generation* generation);
    // The release shared by both disconnects: cancels a connect in progress, stops the supervision
    // (joined unless on one of its threads), drops the client stub and, unless `keepChannel`, the
    // channel; the channel, to be shut down by the caller.
    std::shared_ptr<MotionChannel> Release(bool keepChannel);
    void StartVerification();
    bool CurrentLocked(const Generation& generation) const;

    // Operations (engine_operations.h and the grpc_engine_*.cpp files).
    struct Operations;
    template <class Q>
    struct CommandSpec;
    template <class Q>
    void RunCommand(CommandSlot& slot, const CommandSpec<Q>& spec, Q request);
    template <class T, class Work>
    Task<T> RunQuery(SourceSlot& slot, Work work);
    template <class T, class Begin>
    Task<T> StartQuery(std::stop_token token, Begin begin);
    template <class T, class Work>
    Task<T> AskNow(const Work& work);
    void DrainMoves();
    void SendOneMove(const PendingMove& move);
    // A disconnect lets a stop that is waiting or on its way reach the robot first (at most twice
    // stopMaxWait), so the robot never keeps the last move it was given.
    void FlushPendingStop();
    // Ends the dual-battery subscriptions, returning once none of their callbacks runs elsewhere,
    // and stops the update uploads: each still tells its listener its failure status afterwards,
    // from its own completion (a disconnect does not wait for the robot's side of an upload).
    void ReleaseStreams();
    Task<bool> Upload(std::string path, std::shared_ptr<IOTAUpgradeStatusListener> listener);

    Utilities::SDKConnectionManager* const _sdkConnectManager;
    std::atomic<mcs::NavOrJoy> _controlMode;

    mutable std::mutex _mutex;  // guards everything below
    std::shared_ptr<MotionChannel> _channel;
    std::shared_ptr<mw::RobotServiceMiddlewareClient> _robotSDKClient;
    bool _monitorStarted = false;
    std::string DEFAULT_SYSTEMA_IP;
    std::string DEFAULT_SYSTEMA_PORT;
    std::uint64_t _generation = 0;
    std::stop_source _connectStop;  // of the connect in progress

    std::unique_ptr<Operations> _ops;  // last: its workers end before the fields above go
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
