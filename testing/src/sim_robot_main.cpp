// Runs the simulated robot on its own until SIGINT or SIGTERM: the motion computer (gRPC) and the
// perception computer (WebSocket).
//   orvanta-sim-robot [--host 127.0.0.103] [--port 50051]
//                     [--perception-host 127.0.0.105] [--perception-port 5252] [--bare]
//                     [--robot-type BF]
// --bare leaves every motion method unscripted (all answer Unimplemented); otherwise the robot
// answers the main job's calls, reporting the robot type given (a name or a number; default BF). The perception computer answers every service call with success
// and keeps uploaded assets for fetches. Prints "listening on <host>:<port>" (motion) and
// "perception listening on <host>:<port>" once both accept calls.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "orvanta/schema/messages.h"
#include "orvanta/testing/sim_navigation.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

int main(int argc, char** argv) {
    using namespace Quorvel::OrvantaBot::Testing;
    SimRobot::Options options;
    SimPerceptionServer::Options perceptionOptions;
    bool bare = false;
    std::string robotType;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--host" && i + 1 < argc) {
            options.motionHost = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            options.motionPort = std::atoi(argv[++i]);
        } else if (arg == "--perception-host" && i + 1 < argc) {
            perceptionOptions.host = argv[++i];
        } else if (arg == "--perception-port" && i + 1 < argc) {
            perceptionOptions.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--robot-type" && i + 1 < argc) {
            robotType = argv[++i];
        } else if (arg == "--bare") {
            bare = true;
        } else {
            std::fprintf(stderr, "usage: %s [--host HOST] [--port PORT] [--perception-host HOST] [--perception-port PORT] [--bare] [--robot-type TYPE]\n", argv[0]);
            return 2;
        }
    }

    // Block the stop signals before any thread starts, then wait for one of them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimRobot robot(options);
    if (!bare) InstallDemoBehaviour(robot.Motion());
    if (!bare && !robotType.empty()) {
        robot::middleware::mcs::RobotTypeReply type;
        type.set_robot_type(robotType);
        robot.Motion().On("GetRobotType").Reply(type);
    }
    std::unique_ptr<SimPerceptionServer> perception;
    try {
        robot.Start();
        perception = std::make_unique<SimPerceptionServer>(perceptionOptions);
        // Unless bare, it also keeps the saved locations and the robot's pose (sim_navigation.h).
        if (!bare) SimNavigation().Install(*perception);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanta-sim-robot: %s\n", e.what());
        return 1;
    }
    std::printf("listening on %s\n", robot.Motion().Address().c_str());
    std::printf("perception listening on %s:%u\n", perception->Host().c_str(), perception->Port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    perception->Stop();
    robot.Stop();
    std::printf("stopped\n");
    return 0;
}
