// The main job's end-to-end run, as an application sees the SDK: it starts the SDK on the robot's
// network segment through RobotSDKManager, takes its clients from the factories, receives the
// motion state and the battery, drives the robot (enable, speed, a short move ending with the
// stop), reads the robot's name and Wi-Fi state, scans for networks, saves and lists navigation
// locations over the perception link, and releases the SDK. Every callback and answer is printed
// as it arrives; the facade's own log lines are printed too, marked "sdk |".
//   orvanta-demo [segment]        default 127.0.0 (motion computer .103, perception computer .105)
// Exit code 0 when the start, the motion state and the navigation call succeeded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/platform/console.h"

namespace API = Quorvel::OrvantaBot::SDK::API;
namespace Core = Quorvel::OrvantaBot::SDK::Core;
namespace Platform = Quorvel::OrvantaBot::Platform;
using namespace std::chrono_literals;

namespace {

/// A flag a callback raises and the demo waits for.
class Signal {
public:
    void Raise() {
        std::lock_guard lock(_mutex);
        _raised = true;
        _changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _raised; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _raised = false;
};

class Connection : public API::IConnectionStateListener {
public:
    void onConnected() override { fmt::print("** motion link connected\n"); }
    void onFailed() override { fmt::print("** motion link failed\n"); }
    void onDisConnect() override { fmt::print("** motion link lost\n"); }
};

class PerceptionConnection : public API::IPerceptionConnectionStateListener {
public:
    void onPerceptionConnected() override {
        fmt::print("** perception link connected\n");
        connected.Raise();
    }
    void onPerceptionFailed() override { fmt::print("** perception link failed\n"); }
    void onPerceptionDisConnect() override { fmt::print("** perception link lost\n"); }
    Signal connected;
};

class RobotState : public API::IMotionStateListener, public API::IBasicSystemStateListener {
public:
    void onMotionStateCallback(std::shared_ptr<const API::MotionState> state) override {
        if (++_states > 3) return;  // the first few of the 10 per second
        fmt::print("** motion state: speed {:.2f} of {:.2f}, emergency {}\n", state->CurSpeed(), state->MaxSpeed(),
                   state->IsEmergency() ? "on" : "off");
        firstState.Raise();
    }
    void onMotionErrorCallback(std::int32_t code, const std::string& message) override {
        if (++_errors <= 3) fmt::print("** motion error {} '{}'\n", code, message);
    }
    void onMotionErrorCallback(const std::string& code, const std::string& sub, std::int32_t joint) override {
        fmt::print("** motion error {} / {} on joint {}\n", code, sub, joint);
    }
    void OnBatteryInfoCallback(bool charging, std::int32_t level) override {
        fmt::print("** battery {} %{}\n", level, charging ? ", charging" : "");
    }
    Signal firstState;

private:
    std::atomic<int> _states{0};
    std::atomic<int> _errors{0};
};

}  // namespace

int main(int argc, char** argv) {
    const std::string segment = argc > 1 ? argv[1] : "127.0.0";

    Platform::Console::SetStandardErrorEcho(false);
    const auto sink = Platform::Console::AttachSink([](const Platform::ConsoleEntry& e) {
        if (e.text.find("RobotSDKManager") != std::string::npos) fmt::print("   sdk | {}\n", e.text);
    });
    auto finish = [&](int code) {
        std::fflush(stdout);
        Platform::Console::DetachSink(sink);
        return code;
    };

    auto connection = std::make_shared<Connection>();
    auto perception = std::make_shared<PerceptionConnection>();
    auto sdk = API::RobotSDKManager::Instance();
    fmt::print("-> InitialRobot(\"{}\")\n", segment);
    try {
        sdk->InitialRobot(segment, connection, perception).Get();
    } catch (const std::exception& e) {
        fmt::print("<- the start failed: {}\n", e.what());
        return finish(1);
    }
    auto sport = sdk->CreateRobotSportClient();
    if (!sport) {
        fmt::print("<- the start ended without a robot\n");
        return finish(1);
    }
    fmt::print("<- started: robot type {}\n", Core::Common::NameOrNumber(sdk->DetectedRobotType()));

    auto state = std::make_shared<RobotState>();
    auto stateClient = sdk->CreateRobotBasicSystemState();
    stateClient->SubscribeBasicSystemState(state);
    stateClient->SubscribeMotionState(state);  // starts the status poll
    const bool stateSeen = state->firstState.Wait(5s);
    if (!stateSeen) fmt::print("<- no motion state within 5 s\n");

    fmt::print("-> EnableRobot, setRobotSpeed(40), moveRobot forward three times, then the stop\n");
    sport->EnableRobot();
    sport->setRobotSpeed(40);
    for (int i = 0; i < 3; ++i) {
        sport->moveRobot({0.3f, 0.f, 0.f});
        std::this_thread::sleep_for(100ms);  // the pace of a held button
    }
    sport->moveRobot({0.f, 0.f, 0.f});

    auto name = sport->GetRobotName().Wait();
    fmt::print("<- GetRobotName: {}\n", name.Ok() ? "'" + name.Value() + "'" : "failed: " + name.Err().message);

    auto network = sdk->CreateRobotNetworkClient();
    auto wifi = network->GetWifiStatus().Wait();
    if (wifi.Ok())
        fmt::print("<- GetWifiStatus: 2.4 GHz '{}', linked {}\n", wifi.Value().wifi_2_4g_name(), wifi.Value().is_linked());
    else
        fmt::print("<- GetWifiStatus failed: {}\n", wifi.Err().message);
    Signal scanned;
    network->StartWifiScan([&](bool success, const std::string& message) {
        fmt::print("** Wi-Fi scan: {} '{}'\n", success ? "done" : "not done", message);
        scanned.Raise();
    });
    scanned.Wait(10s);
    auto networks = network->GetAvailableWifiList().Wait();
    if (networks.Ok())
        for (const auto& n : networks.Value().wifi_2_4g_list()) fmt::print("<- visible 2.4 GHz network '{}' ({} dBm)\n", n.ssid(), n.rssi());

    bool navigated = false;
    if (perception->connected.Wait(10s)) {
        auto nav = sdk->CreateRobotNavigationClient();
        auto added = nav->AddLocation("dock");
        fmt::print("<- AddLocation(\"dock\"): {} '{}'\n", added.success, added.message);
        auto list = nav->GetAvailableLocations();
        fmt::print("<- GetAvailableLocations: {} saved{}{}\n", list.size(), list.empty() ? "" : ": ", fmt::join(list, ", "));
        navigated = added.success;
    } else {
        fmt::print("<- the perception link did not come up within 10 s\n");
    }

    stateClient->UnSubscribeMotionState();
    stateClient->UnSubscribeBasicSystemState();
    fmt::print("-> ReleaseSDK\n");
    sdk->ReleaseSDK();
    fmt::print("<- released\n");
    return finish(stateSeen && navigated ? 0 : 1);
}
