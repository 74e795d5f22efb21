#include "orvanta/testing/sim_navigation.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "orvanta/testing/sim_perception_server.h"
#include "sim_scripts.h"

namespace Quorvel::OrvantaBot::Testing {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The robot serves both path tables: "/sdk/..." (port 5252) and "/api/..." (port 3232).
constexpr const char* kPrefixes[] = {"/sdk/nav/", "/api/nav/"};

const Json& Member(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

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
    explicit State(Options o) : options(std::move(o)), pose(options.start) {}

    std::vector<SimLocation>::iterator Find(const std::string& name) {
        return std::find_if(locations.begin(), locations.end(), [&](const SimLocation& l) { return l.name == name; });
    }

    // Each answer takes the call's arguments and gives the reply's "values"; called under the lock.
    Ordered AddLocation(const Json& args) {
        const std::string name = Text(args, "location_name");
        if (name.empty()) return SuccessMessage(false, "Location name is empty");
        const Json& virtualPose = Member(args, "virtual_pose");
        const bool useVirtual = Member(args, "use_virtual_pose") == true && virtualPose.is_object();
        const SimPose saved = useVirtual ? FromPoseData(virtualPose, SimPose{}) : pose;
        std::string message;
        if (auto it = Find(name); it != locations.end()) {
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

    Ordered DeleteLocation(const Json& args) {
        const std::string name = Text(args, "location_name");
        const auto it = Find(name);
        if (it == locations.end()) return SuccessMessage(false, "Location not found");
        locations.erase(it);
        return SuccessMessage(true, "Location deleted");
    }

    Ordered AvailableLocations(const Json&) {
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

    Ordered CurrentPose(const Json&) {
        Ordered values;
        values["location_pose"] = ToPoseData(pose);
        values["success"] = true;
        values["message"] = "";
        return values;
    }

    Ordered NavigateToLocation(const Json& args) {
        const std::string name = Text(args, "location_name");
        const auto it = Find(name);
        if (it == locations.end()) return SuccessMessage(false, "Location not found");
        pose = it->pose;
        return SuccessMessage(true, "Arrived at " + name);
    }

    Ordered NavigateToPosition(const Json& args) {
        pose = FromStamped(Member(args, "target_pose"), pose);
        return SuccessMessage(true, "Arrived");
    }

    Ordered NavigateViaPoses(const Json& args) {
        const Json& waypoints = Member(args, "exec_waypoints");
        if (waypoints.is_array() && !waypoints.empty()) pose = FromStamped(waypoints.back(), pose);
        return SuccessMessage(true, "Arrived");
    }

    std::mutex mutex;  // guards everything below
    Options options;
    SimPose pose;
    std::vector<SimLocation> locations;
};

SimNavigation::SimNavigation() : SimNavigation(Options{}) {}

SimNavigation::SimNavigation(Options options) : _state(std::make_shared<State>(std::move(options))) {}

void SimNavigation::Install(SimPerceptionServer& server) const {
    using Answer = Ordered (State::*)(const Json&);
    const std::pair<const char*, Answer> services[] = {
        {"add_location", &State::AddLocation},
        {"delete_location", &State::DeleteLocation},
        {"get_available_locations", &State::AvailableLocations},
        {"get_current_pose", &State::CurrentPose},
        {"navigate_to_location", &State::NavigateToLocation},
        {"navigate_to_position", &State::NavigateToPosition},
        {"navigation_via_poses", &State::NavigateViaPoses},
    };
    for (const char* prefix : kPrefixes) {
        for (const auto& [key, answer] : services) {
            server.OnService(std::string(prefix) + key,
                             ServiceHandler([state = _state, answer = answer](const SimServiceCall& call) {
                                 // Built here rather than by a ServiceScript, so that "values" keeps
                                 // the member order of its record.
                                 Ordered reply;
                                 reply["op"] = "service_response";
                                 reply["service"] = call.service;
                                 reply["id"] = call.id;
                                 {
                                     std::lock_guard lock(state->mutex);
                                     reply["values"] = ((*state).*answer)(call.args);
                                 }
                                 reply["timestamp"] = detail::SimTimestamp();
                                 return std::vector<SimOutgoing>{SimOutgoing{reply.dump()}};
                             }));
        }
    }
}

std::vector<SimLocation> SimNavigation::Locations() const {
    std::lock_guard lock(_state->mutex);
    return _state->locations;
}

SimPose SimNavigation::CurrentPose() const {
    std::lock_guard lock(_state->mutex);
    return _state->pose;
}

void SimNavigation::SetCurrentPose(SimPose pose) {
    std::lock_guard lock(_state->mutex);
    _state->pose = std::move(pose);
}

}  // namespace Quorvel::OrvantaBot::Testing
