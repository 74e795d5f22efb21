/*
 * Simulates the robot's navigation services: saved locations, a current pose, and moves that
 * arrive at once. Install registers a handler for each service under both path prefixes, and the
 * handlers share one State with the SimNavigation object. A handler runs the matching State method
 * under the mutex and sends its reply, followed by a call of an event service if the method raised
 * one and the calling connection had advertised it. Advertisements come in through two op
 * handlers, so a client has to advertise before it navigates in order to hear of the arrival.
 */
#include "orvanta/testing/sim_navigation.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "orvanta/testing/sim_perception_server.h"
#include "sim_scripts.h"

namespace Quorvel::OrvantaBot::Testing {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The robot serves both path tables: "/sdk/..." (port 5252) and "/api/..." (port 3232).
constexpr const char* kPrefixes[] = {"/sdk/nav/", "/api/nav/"};

// Gives a shared null for a missing key or a value that is no object, so lookups can be chained
// through absent parts without a throw. The result refers into `object` and must not outlive it.
const Json& Member(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// A value of another type, such as the string "1.5", counts as missing.
double Number(const Json& object, const char* key, double otherwise) {
    const Json& value = Member(object, key);
    return value.is_number() ? value.get<double>() : otherwise;
}

std::string Text(const Json& object, const char* key) {
    const Json& value = Member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A pose read from its position and orientation objects; what is missing keeps `base`'s values.
SimPose PoseFrom(const Json& position, const Json& orientation, std::string frame, const SimPose& base) {
    SimPose pose = base;
    pose.x = Number(position, "x", base.x);
    pose.y = Number(position, "y", base.y);
    pose.z = Number(position, "z", base.z);
    pose.qx = Number(orientation, "x", base.qx);
    pose.qy = Number(orientation, "y", base.qy);
    pose.qz = Number(orientation, "z", base.qz);
    pose.qw = Number(orientation, "w", base.qw);
    // The frame does not fall back to the base's: a pose that names none is taken to be in "map".
    pose.frame = frame.empty() ? "map" : std::move(frame);
    return pose;
}

// A `PoseData` record: {position, orientation, frame_id}.
SimPose FromPoseData(const Json& pose, const SimPose& base) {
    return PoseFrom(Member(pose, "position"), Member(pose, "orientation"), Text(pose, "frame_id"), base);
}

// A stamped pose, as `PoseStamped` or `PoseStampedData`: {header {frame_id}, pose {position, orientation}}.
SimPose FromStamped(const Json& stamped, const SimPose& base) {
    const Json& pose = Member(stamped, "pose");
    return PoseFrom(Member(pose, "position"), Member(pose, "orientation"),
                    Text(Member(stamped, "header"), "frame_id"), base);
}

Ordered ToPoseData(const SimPose& pose) {
    Ordered out;
    out["position"] = {{"x", pose.x}, {"y", pose.y}, {"z", pose.z}};
    out["orientation"] = {{"x", pose.qx}, {"y", pose.qy}, {"z", pose.qz}, {"w", pose.qw}};
    out["frame_id"] = pose.frame;
    return out;
}

Ordered SuccessMessage(bool success, std::string message) {
    Ordered values;
    values["success"] = success;
    values["message"] = std::move(message);
    return values;
}

}  // namespace

struct SimNavigation::State {
    // Reads the start pose from the member, since `o` has been moved from by then. This needs
    // `options` to be declared before `pose`.
    explicit State(Options o) : options(std::move(o)), pose(options.start) {}

    // Names are compared exactly. They stay unique because AddLocation changes an existing entry
    // instead of adding a second.
    std::vector<SimLocation>::iterator Find(const std::string& name) {
        return std::find_if(locations.begin(), locations.end(), [&](const SimLocation& l) { return l.name == name; });
    }

    // Each answer takes the call's arguments and gives the reply's "values"; called under the lock.
    Ordered AddLocation(const Json& args, const char*&) {
        const std::string name = Text(args, "location_name");
        if (name.empty()) return SuccessMessage(false, "Location name is empty");
        const Json& virtualPose = Member(args, "virtual_pose");
        // Only the JSON value true counts, not 1 or "true". If the flag is set but the pose is no
        // object, the robot's current pose is saved instead.
        const bool useVirtual = Member(args, "use_virtual_pose") == true && virtualPose.is_object();
        // Parts missing from a virtual pose come from a default SimPose and not from where the
        // robot stands.
        const SimPose saved = useVirtual ? FromPoseData(virtualPose, SimPose{}) : pose;
        std::string message;
        if (auto it = Find(name); it != locations.end()) {
            // The entry keeps its place, so saving a name again does not reorder the list that
            // clients get.
            it->pose = saved;
            message = "Location updated";
        } else {
            locations.push_back({name, saved});
            message = "Location saved";
        }
        Ordered values;
        values["location_pose"] = ToPoseData(saved);
        values["map_name"] = options.mapName;
        values["success"] = true;
        values["message"] = message;
        return values;
    }

    Ordered DeleteLocation(const Json& args, const char*&) {
        const std::string name = Text(args, "location_name");
        const auto it = Find(name);
        if (it == locations.end()) return SuccessMessage(false, "Location not found");
        locations.erase(it);
        return SuccessMessage(true, "Location deleted");
    }

    Ordered AvailableLocations(const Json&, const char*&) {
        // The two arrays run in parallel: the pose at an index belongs to the name at that index.
        // Both start as arrays, so an empty list is sent as [] and not null.
        Ordered names = Ordered::array();
        Ordered poses = Ordered::array();
        for (const auto& location : locations) {
            names.push_back(location.name);
            poses.push_back(ToPoseData(location.pose));
        }
        Ordered values;
        values["success"] = true;
        values["location_names"] = std::move(names);
        values["location_poses"] = std::move(poses);
        values["message"] = "";
        return values;
    }

    Ordered CurrentPose(const Json&, const char*&) {
        Ordered values;
        values["location_pose"] = ToPoseData(pose);
        values["success"] = true;
        values["message"] = "";
        return values;
    }

    Ordered NavigateToLocation(const Json& args, const char*& event) {
        const std::string name = Text(args, "location_name");
        const auto it = Find(name);
        if (it == locations.end()) {
            // The pose is left alone, so after a failed move the robot is where it was.
            event = "nav_failed_event";
            return SuccessMessage(false, "Location not found");
        }
        pose = it->pose;
        event = "nav_complete_event";
        return SuccessMessage(true, "Arrived at " + name);
    }

    Ordered NavigateToPosition(const Json& args, const char*& event) {
        // The current pose is the base, so missing coordinates stay as they are: from x 1, y 2, a
        // target with only x 5 ends at x 5, y 2. The move succeeds even without a target.
        pose = FromStamped(Member(args, "target_pose"), pose);
        event = "nav_complete_event";
        return SuccessMessage(true, "Arrived");
    }

    Ordered NavigateViaPoses(const Json& args, const char*& event) {
        const Json& waypoints = Member(args, "exec_waypoints");
        // Only the last waypoint matters, as the robot arrives at once. Without waypoints the
        // pose, its frame included, stays as it is, and the move still counts as complete.
        if (waypoints.is_array() && !waypoints.empty()) pose = FromStamped(waypoints.back(), pose);
        event = "nav_complete_event";
        return SuccessMessage(true, "Arrived");
    }

    // The services a connection advertised, as (connection, path).
    void Advertised(const Json& message, int connection, bool advertised) {
        // The connection is part of the key, so one client's advertisement does not bring events
        // to another. Advertising twice leaves one entry, which a single unadvertise removes.
        const std::pair<int, std::string> entry{connection, Text(message, "service")};
        if (advertised) services.insert(entry);
        else services.erase(entry);
    }

    std::mutex mutex;  // guards everything below
    Options options;
    SimPose pose;
    std::vector<SimLocation> locations;
    std::set<std::pair<int, std::string>> services;
    int calls = 0;  // the robot's own service calls, for their ids
};

SimNavigation::SimNavigation() : SimNavigation(Options{}) {}

// The handlers share ownership of the state, so they go on working in the server after this object
// is gone.
SimNavigation::SimNavigation(Options options) : _state(std::make_shared<State>(std::move(options))) {}

void SimNavigation::Install(SimPerceptionServer& server) const {
    // Each answer gives the reply's "values" and may name the event that the robot then raises.
    using Answer = Ordered (State::*)(const Json&, const char*& event);
    // The methods have one signature so that they fit this table; those that raise no event ignore
    // the last parameter.
    const std::pair<const char*, Answer> services[] = {
        {"add_location", &State::AddLocation},
        {"delete_location", &State::DeleteLocation},
        {"get_available_locations", &State::AvailableLocations},
        {"get_current_pose", &State::CurrentPose},
        {"navigate_to_location", &State::NavigateToLocation},
        {"navigate_to_position", &State::NavigateToPosition},
        {"navigation_via_poses", &State::NavigateViaPoses},
    };
    for (const std::string prefix : kPrefixes) {
        for (const auto& [key, answer] : services) {
            // Captures are by value, because the table and the loop variables are gone when the
            // handler runs.
            server.OnService(prefix + key, ServiceHandler([state = _state, answer = answer,
                                                           prefix](const SimServiceCall& call) {
                // Built here rather than by a ServiceScript, so that "values" keeps the member order
                // of its record.
                Ordered reply;
                reply["op"] = "service_response";
                reply["service"] = call.service;
                reply["id"] = call.id;
                Ordered event;
                {
                    // One lock covers the answer and the event check, so the move and the decision
                    // to report it are not split by another call. Writing out the JSON is left
                    // until the lock is released.
                    std::lock_guard lock(state->mutex);
                    const char* raised = nullptr;
                    reply["values"] = ((*state).*answer)(call.args, raised);
                    // The event goes to the SDK only when this connection advertised its service.
                    if (raised && state->services.count({call.connection, prefix + raised}) != 0) {
                        event["op"] = "call_service";
                        // The event uses the prefix of the call: a move asked for under
                        // "/api/nav/" is reported to "/api/nav/nav_complete_event", and an
                        // advertisement under "/sdk/nav/" does not match it.
                        event["service"] = prefix + raised;
                        event["args"] = Ordered::object();
                        // The counter is shared by both prefixes and all connections, so the ids
                        // run on: sim-nav-1, sim-nav-2.
                        event["id"] = "sim-nav-" + std::to_string(++state->calls);
                    }
                }
                reply["timestamp"] = detail::SimTimestamp();
                // `event` is still null unless one was filled in above. The reply takes the first
                // place and the event the second.
                std::vector<SimOutgoing> out(event.is_null() ? 1 : 2);
                out[0].data = reply.dump();
                if (!event.is_null()) out[1].data = event.dump();
                return out;
            }));
        }
    }
    for (const bool advertise : {true, false}) {
        server.OnOp(advertise ? "advertise_service" : "unadvertise_service",
                    OpHandler([state = _state, advertise](const Json& message, const std::string&, int connection) {
                        std::lock_guard lock(state->mutex);
                        state->Advertised(message, connection, advertise);
                        // Neither op is answered.
                        return std::vector<SimOutgoing>{};
                    }));
    }
}

std::vector<SimLocation> SimNavigation::Locations() const {
    // Returns a copy made under the lock, so the caller can read it while handlers change the
    // list.
    std::lock_guard lock(_state->mutex);
    return _state->locations;
}

SimPose SimNavigation::CurrentPose() const {
    std::lock_guard lock(_state->mutex);
    return _state->pose;
}

void SimNavigation::SetCurrentPose(SimPose pose) {
    std::lock_guard lock(_state->mutex);
    // Sets the pose without raising an event; later moves and saved locations start from it.
    _state->pose = std::move(pose);
}

}  // namespace Quorvel::OrvantaBot::Testing
