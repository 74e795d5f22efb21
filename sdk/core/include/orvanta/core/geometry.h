#pragma once
// Geometry records with which poses travel between the application and the perception link, and
// the record of the narrow-passage topic. Plain values; the field names are also the JSON member
// names on the perception link.

#include <cstdint>
#include <string>

namespace Quorvel::OrvantaBot::SDK::Protocal::Interface {

struct Point3D {
    float x = 0, y = 0, z = 0;
    Point3D() = default;
    Point3D(float x, float y, float z) : x(x), y(y), z(z) {}
    bool operator==(const Point3D&) const = default;
};

/// A rotation quaternion; `w` is the scalar part. Never normalised.
struct Quaternion3D {
    float x = 0, y = 0, z = 0, w = 0;
    Quaternion3D() = default;
    Quaternion3D(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    bool operator==(const Quaternion3D&) const = default;
};

struct Pose3D {
    Point3D position;
    Quaternion3D orientation;
    Pose3D() = default;
    Pose3D(Point3D position, Quaternion3D orientation) : position(position), orientation(orientation) {}
    bool operator==(const Pose3D&) const = default;
};

struct Header {
    std::string stamp;     // time stamp as text, filled by the perception engine
    std::string frame_id;  // name of the coordinate frame
    Header() = default;
    Header(std::string stamp, std::string frame_id) : stamp(std::move(stamp)), frame_id(std::move(frame_id)) {}
    bool operator==(const Header&) const = default;
};

struct PoseStamped {
    Header header;
    Pose3D pose;
    PoseStamped() = default;
    PoseStamped(Header header, Pose3D pose) : header(std::move(header)), pose(pose) {}
    bool operator==(const PoseStamped&) const = default;
};

struct RosTime {
    std::int64_t sec = 0;      // whole seconds
    std::int64_t nanosec = 0;  // nanoseconds within that second
    bool operator==(const RosTime&) const = default;
};

/// The narrow-passage topic: distances left and right where the robot stands and whether it stands
/// in a narrow passage, then the same three for the passage ahead (the perception computer's units).
struct NarrowRoadInfo {
    RosTime timestamp;
    float left_distance = 0;
    float right_distance = 0;
    bool is_narrow_road = false;
    float left_distance_forward = 0;
    float right_distance_forward = 0;
    bool is_narrow_road_forward = false;
    bool operator==(const NarrowRoadInfo&) const = default;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Interface
