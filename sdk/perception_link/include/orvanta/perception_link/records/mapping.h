#pragma once
// The mapping and localization records: maps, relocalization, the current pose and the
// localization state, and their replies.

#include <cstdint>
#include <optional>
#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// Arguments of stopping the mapping and of loading a map.
struct MapArgs {
    std::string map_name;
    bool auto_reload = false;
    ORVANTA_JSON_RECORD(MapArgs, map_name, auto_reload)
};
using StopMappingArgs = MapArgs;
using LoadMapArgs = MapArgs;

struct RelocalizationArgs {
    bool auto_relocation = false;
    std::string location_name;
    std::optional<PoseData> location_pose;
    ORVANTA_JSON_RECORD(RelocalizationArgs, auto_relocation, location_name, location_pose)
};

struct GetCurrentPoseResult {
    std::optional<PoseData> location_pose;
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(GetCurrentPoseResult, location_pose, success, message)
};

struct GetLocalizationStateResult {
    static constexpr std::int32_t NORMAL = 0;
    static constexpr std::int32_t LACKDATA = 1;
    static constexpr std::int32_t LOST = 2;
    bool success = false;
    std::int32_t loc_state = 0;
    ORVANTA_JSON_RECORD(GetLocalizationStateResult, success, loc_state)
};

struct GetMapListResult {
    bool success = false;
    List<std::string> map_names;
    Text message;
    ORVANTA_JSON_RECORD(GetMapListResult, success, map_names, message)
};

using StartMappingResult = SuccessMessageResult;
using StopMappingResult = SuccessMessageResult;
using LoadMapResult = SuccessMessageResult;
using RelocalizationResult = SuccessMessageResult;

using GetCurrentPoseResponse = ServiceReply<GetCurrentPoseResult>;
using GetLocalizationStateResponse = ServiceReply<GetLocalizationStateResult>;
using StartMappingResponse = ServiceReply<StartMappingResult>;
using StopMappingResponse = ServiceReply<StopMappingResult>;
using LoadMapResponse = ServiceReply<LoadMapResult>;
using GetMapListResponse = ServiceReply<GetMapListResult>;
using RelocalizationResponse = ServiceReply<RelocalizationResult>;

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
