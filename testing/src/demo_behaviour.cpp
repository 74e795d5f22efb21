/*
 * Fills a SimMotionServer with canned answers and a few handlers, so that a client can connect,
 * poll status, send moves, scan Wi-Fi and upload a file without a robot. Fixed answers are
 * messages built here once and handed to the script of a method; answers that depend on the
 * request are lambdas. The one piece of changing state is the speed: the SpeedAdjust handler
 * writes it and the GetCommonStatus handler reads it back through a shared object.
 * InstallQuadrupedIdentity scripts two of the same methods, so it has to run after
 * InstallDemoBehaviour for its answers to be the ones that stay.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "orvanta/schema/messages.h"
#include "orvanta/testing/sim_robot.h"

namespace Quorvel::OrvantaBot::Testing {

namespace mw = robot::middleware;

namespace {

// What the demo robot keeps of what it is told: its speed, set in percent of the largest one.
struct DemoMotionState {
    // Also sent as max_speed, so the status and the SpeedAdjust arithmetic agree on the top speed.
    static constexpr float kMaxSpeed = 1.5f;
    // Guards curSpeed, as the two handlers can run at the same time on different server threads.
    std::mutex mutex;
    // Reported until the first SpeedAdjust arrives.
    float curSpeed = 0.5f;
};

}  // namespace

void InstallDemoBehaviour(SimMotionServer& server) {
    // Owned by the two handlers that capture it, so it outlives this function. Each install starts
    // again from the initial speed.
    auto state = std::make_shared<DemoMotionState>();

    mw::ServerInfoResponse info;
    info.set_server_name("OrvantaSimRobot");
    info.set_server_version("sim-1.0.0");
    server.On("ShakeHands").Reply(info);

    // A four-legged robot (sim_robot_main's --robot-type replaces it).
    mw::mcs::RobotTypeReply type;
    type.set_robot_type("BF");
    server.On("GetRobotType").Reply(type);

    // Echoes the request: a call of "wave" with two params gets its own request id back, the text
    // "ran wave" and an extra "params" of 2.
    server.On("GenericCall").Handle<mw::GenericRequest, mw::GenericResponse>([](const mw::GenericRequest& request) {
        mw::GenericResponse response;
        response.set_success(true);
        response.set_request_id(request.request_id());
        response.mutable_result()->set_string_value(fmt::format("ran {}", request.method_name()));
        (*response.mutable_extra_data())["params"].set_int_value(static_cast<int>(request.params().size()));
        return response;
    });

    mw::mcs::RobotNameReply name;
    name.set_name(kDemoRobotName);
    server.On("GetRobotName").Reply(name);

    // The speed follows SpeedAdjust: its percent (kept within 0 to 100) of the largest speed.
    server.On("SpeedAdjust").Handle<mw::mcs::SpeedPercentRequest, mw::mcs::CommonReply>(
        [state](const mw::mcs::SpeedPercentRequest& request) {
            // 50 gives 1.5 * 50 / 100 = 0.75; 150 is clamped to 100 and gives 1.5; -20 gives 0. So
            // curSpeed stays between 0 and kMaxSpeed.
            const auto percent = std::clamp(request.percent(), 0, 100);
            std::lock_guard lock(state->mutex);
            state->curSpeed = DemoMotionState::kMaxSpeed * static_cast<float>(percent) / 100.0f;
            return mw::mcs::CommonReply();
        });

    server.On("GetCommonStatus").Handle<mw::mcs::NullRequest, mw::mcs::CommonStatusReply>([state](const mw::mcs::NullRequest&) {
        mw::mcs::CommonStatusReply status;
        status.set_belie_or_stand(mw::mcs::STANDUP);
        // Milliseconds of the monotonic clock: the value does not go back between two polls, but
        // it is no time of day.
        status.set_heartbeat(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
        {
            std::lock_guard lock(state->mutex);
            status.set_cur_speed(state->curSpeed);
        }
        status.set_max_speed(DemoMotionState::kMaxSpeed);
        status.set_cur_scene(mw::mcs::walking);
        status.set_driver_enable_state(mw::mcs::enabled);
        status.set_joy_mode(mw::mcs::joy_control);
        auto* battery = status.mutable_charge_status()->mutable_battery_info();
        battery->set_level(87.5f);
        battery->set_state(mw::mcs::uncharge);
        return status;
    });

    // The status poll's error queries: no error text, no extended error (all -1).
    server.On("GetLatestError").Reply(mw::mcs::ErrorReply());
    mw::mcs::ErrorExtReply noError;
    noError.mutable_value()->set_error_code(-1);
    noError.mutable_value()->set_sub_error_code(-1);
    noError.mutable_value()->set_joint_index(-1);
    server.On("GetLatestErrorExt").Reply(noError);

    // Commands and moves: answered with state 0.
    for (const char* command : {"DriverEnable", "SetScene", "BodyHighAdjust", "DirectionMovement"})
        server.On(command).Reply(mw::mcs::CommonReply());

    // Wi-Fi: a scan that completes, one visible network, linked to it.
    mw::snmp::SnmpResponse scanStarted;
    scanStarted.set_success(true);
    scanStarted.set_message("scan started");
    server.On("StartWifiScan").Reply(scanStarted);
    // A fixed reply, so the scan counts as completed from the first poll on, whether or not
    // StartWifiScan was called.
    mw::snmp::WifiScanStatusResponse scanDone;
    scanDone.set_success(true);
    scanDone.set_scan_completed(true);
    server.On("GetWifiScanStatus").Reply(scanDone);
    mw::snmp::AvailableWifiListResponse networks;
    networks.set_success(true);
    auto* lab = networks.add_wifi_2_4g_list();
    lab->set_ssid("OrvantaLab");
    lab->set_encryption(1);
    lab->set_rssi(-48);
    server.On("GetAvailableWifiList").Reply(networks);
    mw::snmp::WifiStatusResponse linked;
    // The same name as the listed network, so a client can match the link to the scan result.
    linked.set_wifi_2_4g_name("OrvantaLab");
    linked.set_is_linked(true);
    server.On("GetWifiStatus").Reply(linked);

    std::vector<mw::rps::DualBatteryStatusUpdate> updates(3);
    for (int i = 0; i < 3; ++i) {
        // i = 0 gives timestamp 1000 with levels 90 and 80 and average 85; i = 2 gives 3000 with
        // 88, 78 and 83. The average stays the true mean because all three levels fall by i.
        updates[i].set_timestamp(1000 * (i + 1));
        updates[i].mutable_battery_1()->set_battery_level(90 - i);
        updates[i].mutable_battery_2()->set_battery_level(80 - i);
        updates[i].set_average_battery_level(85 - i);
    }
    server.On("SubscribeDualBatteryStatus").Stream(updates);

    server.On("UploadOtaFile").Handle([](const RecordedCall& call, std::string& reply) {
        std::size_t bytes = 0;
        // Two items with chunks of 4 and 6 bytes are reported as "received 2 items, 10 bytes"; an
        // item with an empty chunk still counts as an item.
        for (std::size_t i = 0; i < call.requests.size(); ++i) bytes += call.RequestAs<mw::ota::FileUploadRequest>(i).chunk().size();
        mw::ota::FileUploadResponse response;
        response.set_success(true);
        response.set_message(fmt::format("received {} items, {} bytes", call.requests.size(), bytes));
        response.set_file_id("sim-file-1");
        reply = robot::middleware::contract::Encode(response);
        return grpc::Status::OK;
    });
}

void InstallQuadrupedIdentity(SimMotionServer& server, const std::string& name, const std::string& version) {
    mw::mcs::RobotTypeReply type;
    type.set_robot_type("2");
    server.On("GetRobotType").Reply(type);
    mw::mcs::RobotNameReply robotName;
    robotName.set_name(name);
    server.On("GetRobotName").Reply(robotName);
    // InstallDemoBehaviour leaves this method unscripted. The caller's text is passed on as it is,
    // without a check that it is JSON.
    mw::ota::RobotVersionInfoResponse info;
    info.set_json_data(version);
    server.On("GetRobotVersionInfo").Reply(info);
}

}  // namespace Quorvel::OrvantaBot::Testing
