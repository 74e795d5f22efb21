/*
 * Forwards start, stop and restart of the simulated robot to its motion server, and stops that
 * server on destruction.
 */
#include "orvanta/testing/sim_robot.h"

namespace Quorvel::OrvantaBot::Testing {

SimRobot::SimRobot(Options options) : _options(std::move(options)) {}

SimRobot::~SimRobot() { Stop(); }

void SimRobot::Start() { _motion.Start(_options.motionHost, _options.motionPort); }

void SimRobot::Stop() { _motion.Stop(); }

void SimRobot::Restart() { _motion.Restart(); }

}  // namespace Quorvel::OrvantaBot::Testing
