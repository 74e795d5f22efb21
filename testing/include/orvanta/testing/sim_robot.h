#pragma once
// SimRobot: the simulated robot that tests and the main job talk to, a facade over its servers.
// Today it has the motion side (the middleware's gRPC service, sim_motion_server.h); the perception
// side (WebSocket) joins it beside Motion().
//
//   Testing::SimRobot robot({.motionHost = "127.0.0.1", .motionPort = 0});
//   robot.Start();
//   robot.Motion().On("ShakeHands").Reply(info);
//   ... connect the SDK to robot.Motion().Address() ...
//   robot.Restart();                      // the robot reboots: same host and port
// A SimLinkProxy (sim_link_proxy.h) between the SDK and a server simulates a radio link that goes
// half-open (black hole) or refuses connections.
//
// Stop (and the destructor) stops every server; see the servers' headers for their threads.

#include <string>

#include "orvanta/testing/sim_link_proxy.h"
#include "orvanta/testing/sim_motion_server.h"

namespace Quorvel::OrvantaBot::Testing {

class SimRobot {
public:
    struct Options {
        std::string motionHost = SimMotionServer::kDefaultHost;
        int motionPort = SimMotionServer::kDefaultPort;  // 0: a free port
    };

    SimRobot() : SimRobot(Options{}) {}
    explicit SimRobot(Options options);
    ~SimRobot();

    /// Starts every server; throws std::runtime_error when one cannot listen.
    void Start();
    /// Stops every server. Idempotent.
    void Stop();
    /// Stops every server and starts it again on the same host and port (a robot that reboots).
    void Restart();

    SimMotionServer& Motion() { return _motion; }

private:
    Options _options;
    SimMotionServer _motion;
};

/// The name the demo robot answers GetRobotName with.
inline constexpr const char* kDemoRobotName = "Orvanta Sim 1";

/// Scripts a robot that answers the calls of the main job's end-to-end run: ShakeHands with a
/// server name and version, GetRobotType with "BF", GetRobotName with kDemoRobotName, GenericCall
/// by echoing its request id with a result, GetCommonStatus with a plausible status whose speed
/// (cur_speed, 0.5 at first) follows SpeedAdjust: its percent, kept within 0 to 100, of the largest
/// speed (max_speed 1.5); GetLatestError and GetLatestErrorExt with no error, the commands
/// DriverEnable, SetScene, SpeedAdjust, BodyHighAdjust and DirectionMovement with state 0, a Wi-Fi
/// scan that completes with one visible network that the robot is linked to, the dual-battery stream
/// with three updates, and the update upload with a success naming the received size. What the
/// robot keeps lives as long as its scripts (Reset forgets it).
void InstallDemoBehaviour(SimMotionServer& server);

/// On top of the demo behaviour: a four-legged robot of type "2" (the quadruped adapter) named
/// `name`, whose system version query answers `version` (the sample's panels show both).
void InstallQuadrupedIdentity(SimMotionServer& server, const std::string& name = "BF 3",
                              const std::string& version = "sysa-1.4.0");

}  // namespace Quorvel::OrvantaBot::Testing
