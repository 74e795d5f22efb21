// Every operation of both motion adapters, one table per family: the SDK arguments in and the exact
// request the simulated robot received, or the answer of an operation the family does not support
// (does nothing / throws NotImplemented / an already failed task). Commands go through the real
// motion engine, which stamps its own command source (joy_control here) on most requests.

#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "fake_motion_engine.h"
#include "motion_adapter_test_support.h"
#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/quadruped_adapter.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/console.h"
#include "orvanta/testing/sim_robot.h"

namespace orvanta_adapters_test {
namespace {

namespace SDK = ::Quorvel::OrvantaBot::SDK;
using SDK::Core::BionicActionType;
using SDK::Core::LightEmojiStyles;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::RobotPostureType;
using SDK::Core::Common::RobotSceneType;
using SDK::Core::Common::ServiceType;
using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::HexapodAdapter;
using SDK::Protocal::Adapter::QuadrupedAdapter;
using SDK::Protocal::Engine::GrpcEngine;
using ::Quorvel::OrvantaBot::Testing::RecordedCall;

// The initialiser runs during static initialisation, before the tests start, because an
// environment must be registered before RUN_ALL_TESTS. GoogleTest takes ownership of the object,
// so it must not be deleted here; the pointer exists only to give the call a place at namespace
// scope.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileLogEnvironment);

// Satisfies the listener argument of ConnectAsync in SetUp, which waits on the returned task
// instead of on these callbacks.
class NullConnectListener : public Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {}
    void onFailed() override {}
    void onDisConnect() override {}
};

/// One request the robot must receive: its method, and the request as text.
struct Sent {
    // Also the key under which the simulated robot scripts replies and counts calls, so it must be
    // spelled exactly as the robot sees it.
    std::string method;
    std::string expected;
    // Decodes a recorded call and renders it like expected. Hiding the request type behind
    // std::function lets one vector hold requests of different message types.
    std::function<std::string(const RecordedCall&)> got;
};

// Q is deduced from the expected message and reused to decode the recorded call, so both sides go
// through the same Text overload and differ only where their fields differ. Passing the wrong
// message type here would decode the robot's bytes as that type.
template <class Q>
Sent Wire(std::string method, const Q& expected) {
    return {std::move(method), Text(expected), [](const RecordedCall& c) { return Text(c.RequestAs<Q>()); }};
}

/// The move's request, without its time stamp (the heartbeat minus the round trip).
Sent WireMove(std::string method, mcs::MoveDirectionRequest expected) {
    // The expected text is built once, while the table is built; the recorded call is decoded only
    // when RunTable asks for it.
    return {std::move(method), Text(expected), [](const RecordedCall& c) {
                auto r = c.RequestAs<mcs::MoveDirectionRequest>();
                // The stamp changes from run to run, and Move leaves the field unset in the
                // expected message, so it is cleared here before the two texts are compared.
                r.set_time_millis(0);
                return Text(r);
            }};
}

// One table line: the call, its immediate answer and its effect on the robot. The last two members
// have defaults, so a row that checks only the answer stops after answer, while a row that only
// forbids a method needs an empty {} for sent first.
struct Row {
    // Shown through SCOPED_TRACE when a check in this row fails, so it should name the arguments
    // as well as the operation.
    std::string op;
    std::function<std::string(IRobotAdapter&)> call;  // the answer (Ran / Answered)
    std::string answer;
    std::vector<Sent> sent = {};               // what the robot receives
    std::vector<std::string> neverSent = {};   // methods that must not reach the robot
};

// Wraps a command so that an SdkException becomes the text "throws:<kind>" and a normal return
// becomes "done". The adapter is a parameter rather than a capture, which lets CommonRows serve
// both families.
template <class F>
std::function<std::string(IRobotAdapter&)> Void(F f) {
    return [f](IRobotAdapter& a) { return Ran([&] { f(a); }); };
}
// Wraps an operation that returns a task. The answer is read at once, without waiting, so "task"
// means only that the task is valid and has not failed yet. Unlike Void, an exception thrown by
// the call itself is not turned into an answer and ends the test.
template <class F>
std::function<std::string(IRobotAdapter&)> Async(F f) {
    return [f](IRobotAdapter& a) { return Answered(f(a)); };
}

// --- request builders ---------------------------------------------------------------------------

constexpr auto kJoy = mcs::joy_control;

// The from argument is explicit in these builders because the expected source varies by operation:
// some requests carry the engine's source, others one that the adapter chose.
mcs::SceneRequest Scene(mcs::SceneType s, mcs::NavOrJoy from) {
    mcs::SceneRequest r;
    r.set_scene(s);
    r.set_from(from);
    return r;
}
// Expected request of operations without arguments. The tables use it with joy_control for
// commands such as DriverEstop, and with nall_control for the two joint queries.
mcs::NullRequest Null(bool dummy, mcs::NavOrJoy from) {
    mcs::NullRequest r;
    r.set_dummy(dummy);
    r.set_from(from);
    return r;
}
mcs::EnableRequest Enable(bool on, mcs::NavOrJoy from) {
    mcs::EnableRequest r;
    r.set_enable(on);
    r.set_from(from);
    return r;
}
mcs::SpeedPercentRequest Speed(int p, mcs::NavOrJoy from) {
    mcs::SpeedPercentRequest r;
    r.set_percent(p);
    r.set_from(from);
    return r;
}
// The enable flag is expected to be true even when the routine is not mapped: on the quadruped,
// JUMP gives mode 101, while the value 5 gives mode 0, and both arrive enabled.
mcs::DemoCtrlRequest Demo(int mode, mcs::NavOrJoy from) {
    mcs::DemoCtrlRequest r;
    r.set_mode(mode);
    r.set_enable(true);
    r.set_from(from);
    return r;
}
mw::rps::SetLightStyleRequest Light(int style) {
    mw::rps::SetLightStyleRequest r;
    r.set_style(style);
    return r;
}
// Takes doubles while AdaptMoveCommand is given floats. The tables use 0.5, -0.25 and 0.75, which
// are exact in binary, so both widths hold the same value; 0.1f would widen to a different number
// than 0.1 and the texts could differ.
mcs::MoveDirectionRequest Move(double x, double y, double z, mcs::NavOrJoy from) {
    mcs::MoveDirectionRequest r;
    r.mutable_twist()->mutable_linear()->set_x(x);
    r.mutable_twist()->mutable_linear()->set_y(y);
    r.mutable_twist()->mutable_angular()->set_z(z);
    r.set_from(from);
    return r;
}

// AdapterGetRobotName takes no argument, yet the robot must receive index 1.
mcs::McIndexRequest RobotIndex() {
    mcs::McIndexRequest r;
    r.set_index(1);
    return r;
}

// The rows both families share.
std::vector<Row> CommonRows() {
    // Both modes are prepared because the rows switch to navigation and back, and each switch must
    // reach the robot as its own SetNavOrJoyControl request.
    mcs::NavOrJoyRequest nav;
    nav.set_control_mode(mcs::nav_control);
    mcs::NavOrJoyRequest joy;
    joy.set_control_mode(mcs::joy_control);
    mw::rps::SetFlashLightRequest flash;
    flash.set_flash_index(2);
    flash.set_enable(true);
    mw::rps::SetBackLightStyleRequest back;
    back.set_back_style(3);
    // Matches the call with arguments (set_encoder_power_50, 3, 1): 3 must arrive as the motor
    // index and 1 as the core. The two numbers differ, so swapping the arguments would fail the
    // row.
    mcs::DriverParamSettingRequest driver;
    driver.set_cmd(mcs::set_encoder_power_50);
    driver.set_from(mcs::joy_control);
    driver.set_motor_index(3);
    driver.set_which_core_of_driver(1);
    // The plain integer 2 passed to the adapter must arrive as the enum value 2. The three offsets
    // differ in size and sign, so exchanged axes or a lost sign would show.
    mcs::ChargePileCalibrationRequest pile;
    pile.set_type(static_cast<mcs::CalibrationType>(2));
    pile.mutable_offset()->set_x(0.1);
    pile.mutable_offset()->set_y(-0.2);
    pile.mutable_offset()->set_z(0.3);
    pile.set_from(kJoy);
    // Expected for ServiceType::Motion, which is turned into a request for this file name. The
    // Media row at the end of the table checks only that a task comes back.
    mw::ota::RobotVersionInfoRequest version;
    version.set_file_path("now_version.txt");
    // Compared field by field with what the adapter's ShakeHands sends, so a change to the
    // announced client name or version has to be repeated here.
    mw::ClientInfoRequest hello;
    hello.set_client_name("OrvantaBotSDK");
    hello.set_client_version("2.2.4");
    // Passed to GenericCall and also expected on the wire, so the row shows that the adapter
    // forwards the caller's message unchanged.
    mw::GenericRequest generic;
    generic.set_request_id("r-7");
    mw::snmp::WifiScanRequest scan;
    scan.set_enable(false);
    // The adapter receives the integers 1 and 3 after the name and the password: 1 must become
    // WIFI_5G and 3 must arrive unchanged as the encryption.
    mw::snmp::ConnectWifiRequestV2 wifi;
    wifi.set_ssid("lab-net");
    wifi.set_password("pass phrase");
    wifi.set_wifi_type(mw::snmp::WIFI_5G);
    wifi.set_encryption(3);
    // The same mapping as for connecting: the argument 1 becomes WIFI_5G.
    mw::snmp::DisconnectWifiRequest leave;
    leave.set_wifi_type(mw::snmp::WIFI_5G);

    // The order matters, because the rows run on one adapter that keeps its control mode. After
    // Nav_Mode, charging carries nav_control; after Joy_Mode it carries joy_control. The unknown
    // mode 5 answers "done", and the charging row after it still expects joy_control, which shows
    // that the refused value did not replace the mode. Keep these rows together and in sequence.
    return {
        {"AdaptedEnableRobot(true)", Async([](IRobotAdapter& a) { return a.AdaptedEnableRobot(true); }), "task",
         {Wire("DriverEnable", Enable(true, kJoy))}},
        {"AdaptMoveCommand(0.5, -0.25, 0.75)", Void([](IRobotAdapter& a) { a.AdaptMoveCommand({0.5f, -0.25f, 0.75f}); }), "done",
         {WireMove("DirectionMovement", Move(0.5, -0.25, 0.75, kJoy))}},
        {"AdaptMoveCommand(0.1, 0.2)", Void([](IRobotAdapter& a) { a.AdaptMoveCommand({0.1f, 0.2f}); }),
         "throws:InvalidArgument"},
        {"AdaptSpeedCommand(40)", Void([](IRobotAdapter& a) { a.AdaptSpeedCommand(40); }), "done",
         {Wire("SpeedAdjust", Speed(40, kJoy))}},
        {"AdapterDriverEStop", Void([](IRobotAdapter& a) { a.AdapterDriverEStop(); }), "done",
         {Wire("DriverEstop", Null(true, kJoy))}},
        {"AdapterResumeEStop", Void([](IRobotAdapter& a) { a.AdapterResumeEStop(); }), "done",
         {Wire("ResumeEstop", Null(true, kJoy))}},
        {"AdapterSetControlMode(Nav_Mode)", Void([](IRobotAdapter& a) { a.AdapterSetControlMode(RobotControlType::Nav_Mode); }),
         "done", {Wire("SetNavOrJoyControl", nav)}},
        {"AdapterSetChargingState(true) in Nav_Mode", Void([](IRobotAdapter& a) { a.AdapterSetChargingState(true); }), "done",
         {Wire("EnterOrExitCharge", Enable(true, mcs::nav_control))}},
        {"AdapterSetControlMode(Joy_Mode)", Void([](IRobotAdapter& a) { a.AdapterSetControlMode(RobotControlType::Joy_Mode); }),
         "done", {Wire("SetNavOrJoyControl", joy)}},
        {"AdapterSetControlMode(5) refused", Void([](IRobotAdapter& a) { a.AdapterSetControlMode(static_cast<RobotControlType>(5)); }),
         "done"},
        {"AdapterSetChargingState(false) after the refusal", Void([](IRobotAdapter& a) { a.AdapterSetChargingState(false); }), "done",
         {Wire("EnterOrExitCharge", Enable(false, mcs::joy_control))}},
        {"AdapterSetAvoidObstacle(true)", Void([](IRobotAdapter& a) { a.AdapterSetAvoidObstacle(true); }), "done",
         {Wire("SetGuardianSwitch", Enable(true, kJoy))}},
        {"AdapterSetUWBState(true)", Void([](IRobotAdapter& a) { a.AdapterSetUWBState(true); }), "done",
         {Wire("SetUWBFunctionSwitch", Enable(true, kJoy))}},
        {"AdapterSetFlashLight(2, true)", Async([](IRobotAdapter& a) { return a.AdapterSetFlashLight(2, true); }), "task",
         {Wire("SetRpsFlashLight", flash)}},
        {"AdapterSetBackLightStyle(3)", Async([](IRobotAdapter& a) { return a.AdapterSetBackLightStyle(3); }), "task",
         {Wire("SetRpsBackLightStyle", back)}},
        {"AdapterDriverParameterSetting(50 %, 3, 1)",
         Void([](IRobotAdapter& a) { a.AdapterDriverParameterSetting(mcs::set_encoder_power_50, 3, 1); }), "done",
         {Wire("DriverParameterSetting", driver)}},
        {"AdapterSetChargePileCalibration(2, 0.1, -0.2, 0.3)",
         Void([](IRobotAdapter& a) { a.AdapterSetChargePileCalibration(2, 0.1, -0.2, 0.3); }), "done",
         {Wire("SetChargePileCalibration", pile)}},
        {"AdapterGetJointsActivePVQ", Async([](IRobotAdapter& a) { return a.AdapterGetJointsActivePVQ(); }), "task",
         {Wire("GetJointsPVQ", Null(true, mcs::nall_control))}},
        {"AdapterGetJointsStatus", Void([](IRobotAdapter& a) { (void)a.AdapterGetJointsStatus(); }), "done",
         {Wire("GetJointsStatus", Null(true, mcs::nall_control))}},
        {"AdapterGetRobotSystemVersion(Motion)", Async([](IRobotAdapter& a) { return a.AdapterGetRobotSystemVersion(ServiceType::Motion); }),
         "task", {Wire("GetRobotVersionInfo", version)}},
        {"ShakeHands", Async([](IRobotAdapter& a) { return a.ShakeHands(); }), "task", {Wire("ShakeHands", hello)}},
        {"GenericCall", Async([generic](IRobotAdapter& a) { return a.GenericCall(generic); }), "task",
         {Wire("GenericCall", generic)}},
        {"AdapterStartWifiScan(false)", Async([](IRobotAdapter& a) { return a.AdapterStartWifiScan(false); }), "task",
         {Wire("StartWifiScan", scan)}},
        {"AdapterGetWifiScanStatus", Async([](IRobotAdapter& a) { return a.AdapterGetWifiScanStatus(); }), "task",
         {Wire("GetWifiScanStatus", mw::snmp::SnmpRequest())}},
        {"AdapterGetAvailableWifiList", Async([](IRobotAdapter& a) { return a.AdapterGetAvailableWifiList(); }), "task",
         {Wire("GetAvailableWifiList", mw::snmp::SnmpRequest())}},
        {"AdapterConnectWifiV2", Async([](IRobotAdapter& a) { return a.AdapterConnectWifiV2("lab-net", "pass phrase", 1, 3); }),
         "task", {Wire("ConnectWifiV2", wifi)}},
        {"AdapterDisconnectWifiV2(1)", Async([](IRobotAdapter& a) { return a.AdapterDisconnectWifiV2(1); }), "task",
         {Wire("DisconnectWifiV2", leave)}},
        {"AdapterGetWifiStatus", Async([](IRobotAdapter& a) { return a.AdapterGetWifiStatus(); }), "task",
         {Wire("GetWifiStatus", mw::snmp::SnmpRequest())}},
        {"AdapterUnsubscribeDualBatteryStatus", Async([](IRobotAdapter& a) { return a.AdapterUnsubscribeDualBatteryStatus(); }),
         "task", {Wire("UnsubscribeDualBatteryStatus", mw::common::Empty())}},
        {"AdapterGetSystemStatus", Async([](IRobotAdapter& a) { return a.AdapterGetSystemStatus(); }), "task",
         {Wire("GetCommonStatus", Null(true, kJoy))}},
        {"AdapterGetRobotName", Async([](IRobotAdapter& a) { return a.AdapterGetRobotName(); }), "task",
         {Wire("GetRobotName", RobotIndex())}},
        {"AdapterGetRobotSystemVersion(Media)", Async([](IRobotAdapter& a) { return a.AdapterGetRobotSystemVersion(ServiceType::Media); }),
         "task"},
    };
}

// The shared rows followed by the quadruped's own. Operations this family lacks answer in three
// ways, so each is spelled out: some return "done" and send nothing, some throw NotImplemented,
// and queries return a task that has already failed.
std::vector<Row> QuadrupedRows() {
    auto rows = CommonRows();
    // AdapterSetLegShape(2) must arrive as c_shape; the integer is mapped to the enum and not
    // rejected.
    mcs::LegShapeRequest leg;
    leg.set_shape(mcs::c_shape);
    leg.set_from(kJoy);
    // On this family a posture is one SetRobotPosture request, whereas the hexapod uses
    // LieDownOrStandUp followed by a speed change.
    mcs::PostureTypeRequest stand;
    stand.set_posture(mcs::stand_up);
    stand.set_from(mcs::joy_control);
    mcs::PostureTypeRequest crawl;
    crawl.set_posture(mcs::crawl);
    crawl.set_from(mcs::joy_control);
    // Values without a counterpart fall back instead of failing: the scene Stairs is sent as
    // null_scene and lighting style 22 as style 0, while EMOJI_HENG is sent as 21. Crawl is mapped
    // to the snow scene, so the names on the two sides need not agree. The Falling posture sends
    // nothing at all.
    std::vector<Row> own = {
        {"AdaptedSetScene(Stairs)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::Stairs); }), "done",
         {Wire("SetScene", Scene(mcs::null_scene, kJoy))}},
        {"AdaptedSetScene(Crawl)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::Crawl); }), "done",
         {Wire("SetScene", Scene(mcs::snow, kJoy))}},
        {"AdaptedSetScene(FALL_Recovery)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::FALL_Recovery); }), "done",
         {Wire("SetScene", Scene(mcs::recovery, kJoy))}},
        {"AdapterHeightCommand(70)", Void([](IRobotAdapter& a) { a.AdapterHeightCommand(70); }), "done", {}, {"BodyHighAdjust"}},
        {"AdapterPlaybackRoutine(JUMP)", Void([](IRobotAdapter& a) { a.AdapterPlaybackRoutine(BionicActionType::JUMP); }), "done",
         {Wire("DemoControl", Demo(101, kJoy))}},
        {"AdapterPlaybackRoutine(5)", Void([](IRobotAdapter& a) { a.AdapterPlaybackRoutine(static_cast<BionicActionType>(5)); }),
         "done", {Wire("DemoControl", Demo(0, kJoy))}},
        {"AdapterSetLightingStyle(EMOJI_HENG)", Void([](IRobotAdapter& a) { a.AdapterSetLightingStyle(LightEmojiStyles::EMOJI_HENG); }),
         "done", {Wire("SetRpsLightStyle", Light(21))}},
        {"AdapterSetLightingStyle(22)", Void([](IRobotAdapter& a) { a.AdapterSetLightingStyle(static_cast<LightEmojiStyles>(22)); }),
         "done", {Wire("SetRpsLightStyle", Light(0))}},
        {"AdapterClearRobotError", Void([](IRobotAdapter& a) { a.AdapterClearRobotError(); }), "done", {}, {"ClearLatestHistory"}},
        {"AdapterZeroTorqueSensor", Void([](IRobotAdapter& a) { a.AdapterZeroTorqueSensor(); }), "throws:NotImplemented", {},
         {"ZeroTorqueSensor"}},
        {"AdapterReCalibrateAllDriverAndSave", Void([](IRobotAdapter& a) { a.AdapterReCalibrateAllDriverAndSave(true); }),
         "throws:NotImplemented", {}, {"ReCalibrateAllDriverAndSave"}},
        {"AdapterSetStairsHeight(2)", Void([](IRobotAdapter& a) { a.AdapterSetStairsHeight(2); }), "done", {}, {"SetStairsHeigh"}},
        {"AdapterSetLegShape(2)", Void([](IRobotAdapter& a) { a.AdapterSetLegShape(2); }), "done", {Wire("SetLegShape", leg)}},
        {"AdapterSetPostureType(Stand_Up)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Stand_Up); }),
         "done", {Wire("SetRobotPosture", stand)}},
        {"AdapterSetPostureType(Crawl)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Crawl); }), "done",
         {Wire("SetRobotPosture", crawl)}},
        {"AdapterSetPostureType(Falling)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Falling); }),
         "done", {}, {"LieDownOrStandUp"}},
        {"AdapterStopGetSystemStatus", Void([](IRobotAdapter& a) { a.AdapterStopGetSystemStatus(); }), "done"},
        {"AdapterGetChargingStatus", Async([](IRobotAdapter& a) { return a.AdapterGetChargingStatus(); }), "failed:NotImplemented",
         {}, {"RpsGetChargingStatus"}},
        {"AdapterGetBatteryLevel", Async([](IRobotAdapter& a) { return a.AdapterGetBatteryLevel(); }), "failed:NotImplemented", {},
         {"RpsGetBatteryLevel"}},
        {"AdapterGetLatestError", Async([](IRobotAdapter& a) { return a.AdapterGetLatestError(); }), "failed:NotImplemented"},
        {"AdapterGetEStopState", Async([](IRobotAdapter& a) { return a.AdapterGetEStopState(mw::common::Empty()); }),
         "failed:NotImplemented", {}, {"RpsGetEstopState"}},
        {"AdapterConnectMotion(listener)", Void([](IRobotAdapter& a) { a.AdapterConnectMotion(nullptr); }), "throws:NotImplemented"},
    };
    // The shared rows stay in front, since they leave the adapter in Joy_Mode. A method forbidden
    // by a row in own must not be expected by any other row of the combined table, because
    // RunTable checks the forbidden ones over the whole run.
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// The shared rows followed by the hexapod's own. Many operations are supported here that the
// quadruped refuses, and the reverse holds for leg shape and stairs height, so a method expected
// in one table can be forbidden in the other.
std::vector<Row> HexapodRows() {
    auto rows = CommonRows();
    mcs::HightPercentRequest height;
    height.set_percent(70);
    height.set_from(kJoy);
    // Standing up and lying down are one method with a flag: true for Stand_Up, false for
    // Lie_Down. The rows expect each to be accompanied by SpeedAdjust with 30 percent.
    mcs::LieDownOrStandUpRequest stand;
    stand.set_state(true);
    stand.set_from(kJoy);
    mcs::LieDownOrStandUpRequest lie;
    lie.set_state(false);
    lie.set_from(kJoy);
    // The same input can map differently than on the quadruped: the scene Stairs arrives as stairs
    // and Crawl as null_scene, and JUMP, which is 101 there, falls back to mode 0 here.
    // EMOJI_SMILE is sent as 5, and EMOJI_ON falls back to style 0.
    std::vector<Row> own = {
        {"AdaptedSetScene(RlWalk)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::RlWalk); }), "done",
         {Wire("SetScene", Scene(mcs::rl_walk, kJoy))}},
        {"AdaptedSetScene(Crawl)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::Crawl); }), "done",
         {Wire("SetScene", Scene(mcs::null_scene, kJoy))}},
        {"AdaptedSetScene(Stairs)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::Stairs); }), "done",
         {Wire("SetScene", Scene(mcs::stairs, kJoy))}},
        {"AdapterHeightCommand(70)", Void([](IRobotAdapter& a) { a.AdapterHeightCommand(70); }), "done",
         {Wire("BodyHighAdjust", height)}},
        {"AdapterPlaybackRoutine(SAY_HELLO)", Void([](IRobotAdapter& a) { a.AdapterPlaybackRoutine(BionicActionType::SAY_HELLO); }),
         "done", {Wire("DemoControl", Demo(4, kJoy))}},
        {"AdapterPlaybackRoutine(JUMP)", Void([](IRobotAdapter& a) { a.AdapterPlaybackRoutine(BionicActionType::JUMP); }), "done",
         {Wire("DemoControl", Demo(0, kJoy))}},
        {"AdapterSetLightingStyle(EMOJI_SMILE)", Void([](IRobotAdapter& a) { a.AdapterSetLightingStyle(LightEmojiStyles::EMOJI_SMILE); }),
         "done", {Wire("SetRpsLightStyle", Light(5))}},
        {"AdapterSetLightingStyle(EMOJI_ON)", Void([](IRobotAdapter& a) { a.AdapterSetLightingStyle(LightEmojiStyles::EMOJI_ON); }),
         "done", {Wire("SetRpsLightStyle", Light(0))}},
        {"AdapterClearRobotError", Void([](IRobotAdapter& a) { a.AdapterClearRobotError(); }), "done",
         {Wire("ClearLatestHistory", Null(true, kJoy))}},
        {"AdapterZeroTorqueSensor", Void([](IRobotAdapter& a) { a.AdapterZeroTorqueSensor(); }), "done",
         {Wire("ZeroTorqueSensor", Null(true, kJoy))}},
        {"AdapterReCalibrateAllDriverAndSave(true)", Void([](IRobotAdapter& a) { a.AdapterReCalibrateAllDriverAndSave(true); }),
         "done", {Wire("ReCalibrateAllDriverAndSave", Enable(true, kJoy))}},
        {"AdapterSetStairsHeight(2)", Void([](IRobotAdapter& a) { a.AdapterSetStairsHeight(2); }), "throws:NotImplemented", {},
         {"SetStairsHeigh"}},
        {"AdapterSetLegShape(2)", Void([](IRobotAdapter& a) { a.AdapterSetLegShape(2); }), "done", {}, {"SetLegShape"}},
        {"AdapterSetPostureType(Stand_Up)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Stand_Up); }),
         "done", {Wire("LieDownOrStandUp", stand), Wire("SpeedAdjust", Speed(30, kJoy))}},
        {"AdapterSetPostureType(Lie_Down)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Lie_Down); }),
         "done", {Wire("LieDownOrStandUp", lie), Wire("SpeedAdjust", Speed(30, kJoy))}},
        {"AdapterSetPostureType(Crawl)", Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Crawl); }), "done",
         {}, {"SetRobotPosture"}},
        {"AdapterGetChargingStatus", Async([](IRobotAdapter& a) { return a.AdapterGetChargingStatus(); }), "task",
         {Wire("RpsGetChargingStatus", mw::common::Empty())}},
        {"AdapterGetBatteryLevel", Async([](IRobotAdapter& a) { return a.AdapterGetBatteryLevel(); }), "task",
         {Wire("RpsGetBatteryLevel", mw::common::Empty())}},
        {"AdapterGetLatestError", Async([](IRobotAdapter& a) { return a.AdapterGetLatestError(); }), "task",
         {Wire("GetLatestError", Null(true, kJoy))}},
        {"AdapterGetEStopState", Async([](IRobotAdapter& a) { return a.AdapterGetEStopState(mw::common::Empty()); }), "task",
         {Wire("RpsGetEstopState", mw::common::Empty())}},
        {"AdapterStopGetSystemStatus", Void([](IRobotAdapter& a) { a.AdapterStopGetSystemStatus(); }), "done"},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// Connects the real engine to a simulated robot on a local address for each test. Adapters are
// created by the tests themselves on top of pm, so a table sees only the state that its own rows
// and SetUp produced.
class AdapterWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection needs a handshake and a status reply, so both are scripted before the
        // robot starts and before the engine connects.
        mw::ServerInfoResponse info;
        info.set_server_name("sim");
        info.set_server_version("1.0");
        robot.Motion().On("ShakeHands").Reply(info);
        mcs::CommonStatusReply status;
        status.set_heartbeat(1000);
        robot.Motion().On("GetCommonStatus").Reply(status);
        robot.Start();
        // The configured port is 0, so the real one is known only after Start and has to be read
        // from the robot. If the connection is not up within ten seconds, the fatal assertion
        // skips the test body, while TearDown still runs.
        ASSERT_TRUE(engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()),
                                        std::make_shared<NullConnectListener>())
                        .WaitFor(10s));
        // Gives the engine the command source that the tables expect as kJoy. The engine instance
        // is shared between tests, so without this a source left by an earlier test could appear
        // in the requests.
        engine.ControlMode(mcs::joy_control);
    }
    // The engine outlives the fixture but the robot does not, so the connection is closed before
    // the robot is destroyed.
    void TearDown() override { engine.Disconnect(); }

    // Runs the rows in order on one adapter and compares the answer first, then the requests.
    // Calls are matched per method, so the order between two different methods is not compared. A
    // fatal failure leaves only this function, so the remaining rows and the final check are
    // skipped, but the calling test goes on.
    void RunTable(IRobotAdapter& adapter, const std::vector<Row>& rows) {
        std::vector<std::string> never;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.op);
            // Counts are taken per row because the robot keeps its calls for the whole test: a
            // method may have been called by an earlier row, by the connection, or by a previous
            // table run against the same robot.
            std::map<std::string, std::size_t> before;
            for (const auto& s : row.sent) {
                // This must happen before the operation runs, or its own request could already be
                // in the count. When a method appears twice in a row, emplace keeps the first
                // count.
                before.emplace(s.method, robot.Motion().Calls(s.method).size());
                // An empty reply (every field at its default), so that a query's task is never
                // already failed by the robot when its answer is read.
                if (!Scripted(s.method)) robot.Motion().On(s.method).ReplyBytes("");
            }
            EXPECT_EQ(row.call(adapter), row.answer);
            // Numbers the requests of one method within the row, so a row that lists the same
            // method twice compares the first entry with the first new call and the second with
            // the next.
            std::map<std::string, std::size_t> seen;
            for (const auto& s : row.sent) {
                // In the hexapod table, AdaptSpeedCommand(40) has already produced one SpeedAdjust
                // when Stand_Up runs: before is 1, seen becomes 1, so n is 2 and the call at index
                // 1 must carry 30 percent.
                const std::size_t n = before[s.method] + ++seen[s.method];
                // Requests can arrive after the operation has returned, so the robot is waited
                // for. The assertion has to be fatal, since the next line reads index n - 1, which
                // exists only once n calls have arrived.
                ASSERT_TRUE(robot.Motion().WaitForCalls(s.method, n)) << s.method;
                EXPECT_EQ(s.got(robot.Motion().Calls(s.method).at(n - 1)), s.expected) << s.method;
            }
            never.insert(never.end(), row.neverSent.begin(), row.neverSent.end());
        }
        // Checked after the last row, so a request sent late by an earlier row has had time to
        // arrive. It covers the whole test, including calls made before this table.
        for (const auto& method : never) EXPECT_TRUE(robot.Motion().Calls(method).empty()) << method;
    }

    // These two have replies with content from SetUp. Replacing them with an empty reply would
    // remove the server version from the handshake and the heartbeat from the status, which the
    // connection and the move's time stamp use.
    static bool Scripted(const std::string& method) { return method == "ShakeHands" || method == "GetCommonStatus"; }

    // Declared before the robot and the manager, so the changed settings are in place before those
    // members are built and last until they are destroyed. The short retry delay and the bounded
    // call deadline keep a failing test from waiting long.
    Core::ScopedSettings fast{[](Core::Settings& s) {
        s.motion.connectRetryDelay = 20ms;
        s.motion.callDeadline = 3000ms;
    }};
    ::Quorvel::OrvantaBot::Testing::SimRobot robot{{.motionHost = "127.0.0.122", .motionPort = 0}};
    // A reference to the shared instance, not an engine of this fixture; state such as the command
    // source carries over from test to test unless SetUp sets it again.
    GrpcEngine& engine = GrpcEngine::Instance();
    // Shared by the adapters of a test. The engine is handed over through NonOwning because its
    // lifetime does not belong to the manager.
    std::shared_ptr<ProtocolManager> pm =
        std::make_shared<ProtocolManager>(ProtocolManager::NonOwning<SDK::Protocal::Interface::IMotionProtocolEngine>(engine));
};

// Run in one go rather than as one test per row, because the rows build on each other's control
// mode and call counts.
TEST_F(AdapterWireTest, QuadrupedOperations) {
    auto adapter = std::make_shared<QuadrupedAdapter>(pm);
    EXPECT_EQ(adapter->RobotType(), Core::Common::RobotType::BF);
    RunTable(*adapter, QuadrupedRows());
}

// Runs the same shared rows as the quadruped, which shows that they hold for both families, and
// then the hexapod's own.
TEST_F(AdapterWireTest, HexapodOperations) {
    auto adapter = std::make_shared<HexapodAdapter>(pm);
    EXPECT_EQ(adapter->RobotType(), Core::Common::RobotType::TK);
    RunTable(*adapter, HexapodRows());
}

// Where the engine stamps its own command source, that is what the robot sees, whatever the
// adapter set; the charging command and the driver setting keep the adapter's.
TEST_F(AdapterWireTest, TheRobotSeesTheEnginesCommandSourceWhereTheEngineStampsIt) {
    // Three different sources are in play so that each expected value shows where it came from:
    // nav_control is the mode set on the adapter, uwb_control is the engine's source, and
    // joy_control is what the driver setting carries.
    mcs::NavOrJoyRequest nav;
    nav.set_control_mode(mcs::nav_control);
    constexpr auto kUwb = mcs::uwb_control;  // the engine's command source below
    mcs::LieDownOrStandUpRequest stand;
    stand.set_state(true);
    stand.set_from(kUwb);
    mcs::PostureTypeRequest posture;
    posture.set_posture(mcs::stand_up);
    posture.set_from(kUwb);
    mcs::DriverParamSettingRequest driver;
    driver.set_cmd(mcs::set_encoder_power_50);
    // Stays joy_control although the adapter was switched to Nav_Mode, while the charging command
    // follows that mode. The motor index and core are left unset because this call relies on the
    // default arguments.
    driver.set_from(mcs::joy_control);
    // Puts the adapter in navigation mode and then changes the engine's source, which SetUp had
    // set to joy_control. The second row lists no request, so it checks only the answer; its
    // effect shows in the rows that follow.
    const std::vector<Row> prelude = {
        {"AdapterSetControlMode(Nav_Mode)", Void([](IRobotAdapter& a) { a.AdapterSetControlMode(RobotControlType::Nav_Mode); }),
         "done", {Wire("SetNavOrJoyControl", nav)}},
        {"AdapterSetClientCommandSource(Follow_Mode)",
         Void([](IRobotAdapter& a) { a.AdapterSetClientCommandSource(RobotControlType::Follow_Mode); }), "done"},
    };
    // Scene, move and speed must carry uwb_control, while charging must carry nav_control and the
    // driver setting joy_control, all under the same prelude.
    std::vector<Row> both = {
        {"AdaptedSetScene(Walking)", Void([](IRobotAdapter& a) { a.AdaptedSetScene(RobotSceneType::Walking); }), "done",
         {Wire("SetScene", Scene(mcs::walking, kUwb))}},
        {"AdaptMoveCommand(0.5, 0, 0)", Void([](IRobotAdapter& a) { a.AdaptMoveCommand({0.5f, 0.f, 0.f}); }), "done",
         {WireMove("DirectionMovement", Move(0.5, 0, 0, kUwb))}},
        {"AdapterSetChargingState(true)", Void([](IRobotAdapter& a) { a.AdapterSetChargingState(true); }), "done",
         {Wire("EnterOrExitCharge", Enable(true, mcs::nav_control))}},
        {"AdapterDriverParameterSetting", Void([](IRobotAdapter& a) { a.AdapterDriverParameterSetting(mcs::set_encoder_power_50); }),
         "done", {Wire("DriverParameterSetting", driver)}},
        {"AdaptSpeedCommand(40)", Void([](IRobotAdapter& a) { a.AdaptSpeedCommand(40); }), "done",
         {Wire("SpeedAdjust", Speed(40, kUwb))}},
    };
    // Puts the prelude first, since the expected sources depend on the state it sets. It is
    // repeated for each family because each run starts with a new adapter, which has not been
    // switched to Nav_Mode yet.
    auto stamped = [&](std::vector<Row> own) {
        std::vector<Row> rows = prelude;
        rows.insert(rows.end(), both.begin(), both.end());
        rows.insert(rows.end(), own.begin(), own.end());
        return rows;
    };
    {
        SCOPED_TRACE("hexapod");
        auto hexapod = std::make_shared<HexapodAdapter>(pm);
        // Both requests that make up the hexapod's posture change must carry the engine's source,
        // including the speed change that the caller did not ask for directly.
        RunTable(*hexapod, stamped({{"AdapterSetPostureType(Stand_Up)",
                                     Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Stand_Up); }), "done",
                                     {Wire("LieDownOrStandUp", stand), Wire("SpeedAdjust", Speed(30, kUwb))}}}));
    }
    {
        SCOPED_TRACE("quadruped");
        auto quadruped = std::make_shared<QuadrupedAdapter>(pm);
        // Uses the same robot as the hexapod run, whose calls are still recorded; this works
        // because RunTable counts from the start of each row. A forbidden method in these rows
        // would also be matched against the hexapod's calls.
        RunTable(*quadruped, stamped({{"AdapterSetPostureType(Stand_Up)",
                                       Void([](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Stand_Up); }), "done",
                                       {Wire("SetRobotPosture", posture)}}}));
    }
}

// After a verified connection the quadruped makes its own handshake; a robot that answers the
// verification but refuses that second one is reported like a failed verification.
TEST_F(AdapterWireTest, AQuadrupedWhoseFollowUpHandshakeFailsTellsTheListenerOnFailed) {
    // Replaces the reply scripted in SetUp. The engine has already connected once by then, so this
    // handler decides only the handshakes that follow.
    robot.Motion().On("ShakeHands").Handle([](const RecordedCall& call, std::string& reply) {
        const auto hello = call.RequestAs<mw::ClientInfoRequest>();
        // Tells the two handshakes apart by client name: the adapter's own uses SDK_CLIENT_NAME
        // and is refused, while the engine's verification announces another name and gets the full
        // answer below. If both used the same name, the connection would fail before "connected"
        // was reported.
        if (hello.client_name() == SDK::Protocal::SDKConfigManger::SDK_CLIENT_NAME)
            return grpc::Status(grpc::StatusCode::UNAVAILABLE, "handshake refused");
        mw::ServerInfoResponse info;
        info.set_server_name("sim");
        info.set_server_version("1.0");
        reply = mw::contract::Encode(info);
        return grpc::Status::OK;
    });
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
    auto adapter = std::make_shared<QuadrupedAdapter>(pm);
    // Records the events under a lock, because they can arrive from another thread while the test
    // is waiting.
    auto app = std::make_shared<RecordingConnectionListener>();
    // The engine's supervision of the new channel reports the connection to the adapter.
    adapter->AdapterConnectMotion(robot.Motion().Host(), std::to_string(robot.Motion().Port()), app);
    // Must be fatal: the checks below read the first two events. Once "failed" is recorded, an
    // earlier "connected" is already in the list, so no second wait is needed.
    ASSERT_TRUE(app->WaitFor("failed"));
    // The listener hears of the successful verification first and of the failure second, so an
    // application has to accept "failed" after "connected".
    EXPECT_EQ(app->Events().front(), "connected");
    EXPECT_EQ(app->Events().at(1), "failed");
    // The refused call surfaces as an answer without a server version, and the quadruped reports
    // that as a failed verification. The text is read right after the wait, so the adapter must
    // print it before it calls onFailed.
    EXPECT_TRUE(console.Contains("QuadrupedAdapter: connection verification failed with exception: the robot answered "
                                 "the handshake without a server version]"));
    // The original gRPC status is printed separately, since the verification message above no
    // longer contains the code or the detail.
    EXPECT_TRUE(console.Contains("send shake hand exception: Status(StatusCode=Unavailable, Detail=\"handshake refused\")"));
    // The server's name must not be announced, because the handshake that would have supplied it
    // was refused.
    EXPECT_FALSE(console.Contains("SDK Server Name : "));
    // Ends the connection the adapter opened while the listener, the adapter and the robot still
    // exist; TearDown then disconnects the engine again.
    adapter->AdapterDisconnectMotion();
}

}  // namespace
}  // namespace orvanta_adapters_test
