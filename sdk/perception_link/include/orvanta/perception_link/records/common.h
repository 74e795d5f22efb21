#pragma once
// The records every area of the perception link shares: the two helpers of reference records, the
// geometry and time records, the common reply shape, and the JSON form of the core's geometry types.
// Field names are the JSON member names; declaration order is the member order on the wire
// (json_record.h writes and reads them).
//
// Two kinds of record:
//   - value records are plain aggregates, always present, every field at its default until set;
//   - reference records (the replies and their result records, PoseData and its parts, PointData)
//     can be absent where another record holds them, so they appear as std::optional there, and
//     their texts and arrays are std::optional as well: a reply that lacks "message" is told apart
//     from one whose message is empty.
// Named values (the constants some records carry) are static members; they are never written.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orvanta/core/geometry.h"
#include "orvanta/perception_link/json_record.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Text = std::optional<std::string>;  // a text of a reference record: absent or present
template <class T>
using List = std::optional<std::vector<T>>;  // an array of a reference record

// ---- shared geometry and time ---------------------------------------------------------------

struct ServiceTimestamp {
    std::int64_t sec = 0;
    std::int64_t nanosec = 0;
    ORVANTA_JSON_RECORD(ServiceTimestamp, sec, nanosec)
};

struct RosHeader {
    ServiceTimestamp stamp;
    std::string frame_id;
    ORVANTA_JSON_RECORD(RosHeader, stamp, frame_id)
};

struct RosTimestamp {
    std::int32_t sec = 0;
    std::uint32_t nanosec = 0;
    ORVANTA_JSON_RECORD(RosTimestamp, sec, nanosec)
};

struct PositionData {
    float x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PositionData, x, y, z)
};

struct OrientationData {
    float x = 0, y = 0, z = 0, w = 0;
    ORVANTA_JSON_RECORD(OrientationData, x, y, z, w)
};

/// A pose on the perception link; position and orientation may be absent.
struct PoseData {
    std::optional<PositionData> position;
    std::optional<OrientationData> orientation;
    Text frame_id;
    ORVANTA_JSON_RECORD(PoseData, position, orientation, frame_id)
};

struct PositionDataFull {
    double x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PositionDataFull, x, y, z)
};

struct OrientationDataFull {
    double x = 0, y = 0, z = 0, w = 0;
    ORVANTA_JSON_RECORD(OrientationDataFull, x, y, z, w)
};

struct PoseDataFull {
    PositionDataFull position;
    OrientationDataFull orientation;
    ORVANTA_JSON_RECORD(PoseDataFull, position, orientation)
};

struct HeaderData {
    RosTimestamp stamp;
    std::string frame_id;
    ORVANTA_JSON_RECORD(HeaderData, stamp, frame_id)
};

/// A waypoint of navigation via poses.
struct PoseStampedData {
    HeaderData header;
    PoseDataFull pose;
    ORVANTA_JSON_RECORD(PoseStampedData, header, pose)
};

struct PointData {
    float x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PointData, x, y, z)
};

// ---- replies: the common shape -----------------------------------------------------------------

/// A "service_response" as the operations read it: the envelope's top level and its "values".
template <class Result>
struct ServiceReply {
    Text op;
    Text service;
    Text id;
    std::optional<Result> values;
    ORVANTA_JSON_RECORD(ServiceReply, op, service, id, values)
};

/// The (success, message) result that most services give.
struct SuccessMessageResult {
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(SuccessMessageResult, success, message)
};

/// The single-flag result of the switch-like services.
struct ResultFlag {
    bool result = false;
    ORVANTA_JSON_RECORD(ResultFlag, result)
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine

// The geometry records of the core travel in this JSON form.
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Point3D, x, y, z)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Quaternion3D, x, y, z, w)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Pose3D, position, orientation)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Header, stamp, frame_id)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::PoseStamped, header, pose)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::RosTime, sec, nanosec)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::NarrowRoadInfo, timestamp, left_distance,
                             right_distance, is_narrow_road, left_distance_forward, right_distance_forward,
                             is_narrow_road_forward)
