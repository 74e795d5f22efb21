// Runs the simulated robot on its own until SIGINT or SIGTERM.
//   orvanta-sim-robot [--host 127.0.0.103] [--port 50051] [--bare]
// --bare leaves every method unscripted (all answer Unimplemented); otherwise the robot answers
// the main job's calls. Prints one line "listening on <host>:<port>" once it accepts calls.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "orvanta/testing/sim_robot.h"

int main(int argc, char** argv) {
    using namespace Quorvel::OrvantaBot::Testing;
    SimRobot::Options options;
    bool bare = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--host" && i + 1 < argc) {
            options.motionHost = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            options.motionPort = std::atoi(argv[++i]);
        } else if (arg == "--bare") {
            bare = true;
        } else {
            std::fprintf(stderr, "usage: %s [--host HOST] [--port PORT] [--bare]\n", argv[0]);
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
    try {
        robot.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanta-sim-robot: %s\n", e.what());
        return 1;
    }
    std::printf("listening on %s\n", robot.Motion().Address().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    robot.Stop();
    std::printf("stopped\n");
    return 0;
}
