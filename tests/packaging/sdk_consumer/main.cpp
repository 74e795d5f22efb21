// The smallest application of the SDK: start it on the robot's network segment, move, read the
// motion state, call a navigation service, release.
//   sdk_consumer [segment]        default 192.168.1 (motion computer .103, perception computer .105)
// Exit status 0 when every step succeeded.

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "orvanta/api/robot_sdk_manager.h"

using namespace Quorvel::OrvantaBot::SDK::API;
using namespace std::chrono_literals;

// Hands the first motion state the status poll delivers to the program.
struct FirstState : IMotionStateListener {
    std::promise<float> speed;
    std::once_flag once;
    void onMotionStateCallback(std::shared_ptr<const MotionState> state) override {
        std::call_once(once, [&] { speed.set_value(state->CurSpeed()); });
    }
    void onMotionErrorCallback(std::int32_t, const std::string&) override {}
    void onMotionErrorCallback(const std::string&, const std::string&, std::int32_t) override {}
};

struct PerceptionUp : IPerceptionConnectionStateListener {
    std::promise<void> up;
    std::once_flag once;
    void onPerceptionConnected() override { std::call_once(once, [&] { up.set_value(); }); }
    void onPerceptionFailed() override {}
    void onPerceptionDisConnect() override {}
};

int main(int argc, char** argv) {
    const std::string segment = argc > 1 ? argv[1] : "192.168.1";
    auto perception = std::make_shared<PerceptionUp>();
    auto sdk = RobotSDKManager::Instance();
    try {
        sdk->InitialRobot(segment, nullptr, perception).Get();  // throws when the motion link fails
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start failed: %s\n", e.what());
        return 1;
    }
    auto sport = sdk->CreateRobotSportClient();
    if (!sport) {
        std::fprintf(stderr, "no robot answered\n");
        return 1;
    }

    auto listener = std::make_shared<FirstState>();
    auto speed = listener->speed.get_future();
    auto state = sdk->CreateRobotBasicSystemState();
    state->SubscribeMotionState(listener);  // starts the status poll

    sport->EnableRobot();
    sport->moveRobot({0.3f, 0.f, 0.f});  // forward
    std::this_thread::sleep_for(200ms);
    sport->moveRobot({0.f, 0.f, 0.f});   // stop

    int failures = 0;
    if (speed.wait_for(5s) == std::future_status::ready) {
        std::printf("speed %.2f\n", speed.get());
    } else {
        std::fprintf(stderr, "no motion state\n");
        ++failures;
    }

    auto nav = sdk->CreateRobotNavigationClient();
    if (perception->up.get_future().wait_for(10s) == std::future_status::ready) {
        const OperationResult added = nav->AddLocation("dock");
        std::printf("AddLocation: %s %s\n", added.success ? "true" : "false", added.message.c_str());
        if (!added.success) ++failures;
    } else {
        std::fprintf(stderr, "no perception link\n");
        ++failures;
    }

    state->UnSubscribeMotionState();
    sdk->ReleaseSDK();
    return failures == 0 ? 0 : 1;
}
