#pragma once
// The camera records: pan-tilt-zoom control and position, focus, image capture and the image list.

#include <cstdint>
#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct PtzPosition {
    float pan = 0;
    float tilt = 0;
    float zoom = 0;
    std::uint16_t focus = 0;
    float distance = 0;
    bool fore_ground_focus = false;
    ORVANTA_JSON_RECORD(PtzPosition, pan, tilt, zoom, focus, distance, fore_ground_focus)
};

struct PtzControlArgs {
    ServiceTimestamp timestamp;
    bool relative = false;
    PtzPosition ptzf_position;
    ORVANTA_JSON_RECORD(PtzControlArgs, timestamp, relative, ptzf_position)
};

struct PtzPresetArgs {
    ServiceTimestamp timestamp;
    std::int32_t preset_id = 0;
    ORVANTA_JSON_RECORD(PtzPresetArgs, timestamp, preset_id)
};

struct PtzMoveArgs {
    ServiceTimestamp timestamp;
    float pan_speed = 0;
    float tilt_speed = 0;
    float zoom_speed = 0;
    ORVANTA_JSON_RECORD(PtzMoveArgs, timestamp, pan_speed, tilt_speed, zoom_speed)
};

/// Payload of the camera position topic.
struct PtzfPositionStamped {
    RosHeader header;
    PtzPosition ptzf_position;
    ORVANTA_JSON_RECORD(PtzfPositionStamped, header, ptzf_position)
};

struct PtzPositionMessage {
    Text op;
    Text topic;
    std::optional<PtzfPositionStamped> msg;
    ORVANTA_JSON_RECORD(PtzPositionMessage, op, topic, msg)
};

/// A rectangle in image pixels.
struct PixelBoundingBox {
    std::int32_t x_min = 0;
    std::int32_t y_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_max = 0;
    ORVANTA_JSON_RECORD(PixelBoundingBox, x_min, y_min, x_max, y_max)
};

struct AutoFocusArgs {
    std::int32_t focus_mode = 0;
    PixelBoundingBox pixel_bbox;
    ORVANTA_JSON_RECORD(AutoFocusArgs, focus_mode, pixel_bbox)
};

/// Reply of auto focus and of the focus mode: the three flags are top-level members.
struct FocusReply {
    Text op;
    Text service;
    bool result = false;
    bool success = false;
    bool ret = false;
    Text id;
    ORVANTA_JSON_RECORD(FocusReply, op, service, result, success, ret, id)
};
using AutoFocusResponse = FocusReply;
using SetFocusModeResponse = FocusReply;

struct SetFocusModeArgs {
    std::int32_t focus_mode = 0;
    ORVANTA_JSON_RECORD(SetFocusModeArgs, focus_mode)
};

struct CaptureImageArgs {
    std::string type;
    std::string image_name;
    ORVANTA_JSON_RECORD(CaptureImageArgs, type, image_name)
};

struct CaptureImageResult {
    bool success = false;
    std::string message;
    ORVANTA_JSON_RECORD(CaptureImageResult, success, message)
};

/// Reply of image capture; `values` is present (all defaults) when the reply has none.
struct CaptureImageResponse {
    CaptureImageResult values;
    ORVANTA_JSON_RECORD(CaptureImageResponse, values)
};

struct GetImageListResult {
    bool success = false;
    List<std::string> image_names;
    Text message;
    ORVANTA_JSON_RECORD(GetImageListResult, success, image_names, message)
};
using GetImageListResponse = ServiceReply<GetImageListResult>;

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
