#pragma once
// SimNavigation: the navigation state a simulated perception computer keeps, so that what the SDK
// saves comes back: named locations with their poses, and the robot's current pose.
//
//   Testing::SimPerceptionServer robot({"127.0.0.105", 0});
//   Testing::SimNavigation navigation;
//   navigation.Install(robot);                     // answers the services below from now on
//   navigation.SetCurrentPose({.x = 1, .y = 2});
//   ... AddLocationSync("dock") saves (1, 2, 0) as "dock"; GetAvailableLocationsSync lists it ...
//
// Services answered, under both path tables ("/sdk/nav/..." and "/api/nav/..."):
//   - add_location: saves the current pose under `location_name`, or `virtual_pose` when
//     `use_virtual_pose` is set; a name saved before is updated in place. Replies with the saved
//     `location_pose`, `map_name`, `success` and `message`; an empty name is refused.
//   - delete_location: forgets the name; an unknown name is refused.
//   - get_available_locations: `location_names` and `location_poses` in the order saved.
//   - get_current_pose: the current pose as `location_pose` (the waiting and the plain request
//     share the path).
//   - navigate_to_location, navigate_to_position, navigation_via_poses: the robot arrives at once:
//     the current pose becomes the location's, the target's or the last waypoint's; an unknown
//     location is refused and leaves the pose. Right after the reply the robot calls the
//     navigation event service ("nav_complete_event", or "nav_failed_event" for a refusal) under
//     the same table, when the connection advertised that service.
// Every reply is a "service_response" with the call's id whose "values" are the result record the
// SDK reads. Install also takes the ops "advertise_service" and "unadvertise_service". A script or
// handler set on the server for one of these paths or ops afterwards takes its place; Install
// again to give it back.
//
// Threads: every member may be called from any thread; one lock guards the state. The handlers
// run on the server's I/O thread and hold the state, not the server; the state lives as long as
// the last of this object and the handlers installed.

#include <memory>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::Testing {

class SimPerceptionServer;

/// A pose as the perception computer keeps it; the identity orientation in "map" by default.
struct SimPose {
    double x = 0, y = 0, z = 0;
    double qx = 0, qy = 0, qz = 0, qw = 1;
    std::string frame = "map";
    bool operator==(const SimPose&) const = default;
};

struct SimLocation {
    std::string name;
    SimPose pose;
    bool operator==(const SimLocation&) const = default;
};

class SimNavigation {
public:
    struct Options {
        SimPose start;                  // the robot's pose before anything moves it
        std::string mapName = "sim_map";  // `map_name` of the add reply
    };

    SimNavigation();
    explicit SimNavigation(Options options);

    /// Answers the services above on `server` from this state from now on.
    void Install(SimPerceptionServer& server) const;

    std::vector<SimLocation> Locations() const;
    SimPose CurrentPose() const;
    void SetCurrentPose(SimPose pose);

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace Quorvel::OrvantaBot::Testing
