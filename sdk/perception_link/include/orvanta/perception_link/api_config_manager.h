#pragma once
// ApiConfigManager: the service and topic paths of the perception computer, per API version.
//
// One table is in force at a time. Two are built in: "v1" (paths under "/api/", port "3232") and
// "v2" (paths under "/sdk/", port "5252"; the voice-control path stays "/api/speech/forward_message").
// LoadConfig(version) takes the table of that version from the packaged text resource
// "SDK/Config/ApiConfig_<version>", else from the file SDK/Config/ApiConfig_<version>.json under the
// read-only data folder, else builds it in; a loaded table replaces the built-in one as a whole.
//
//   auto& paths = Config::ApiConfigManager::Instance();
//   paths.LoadConfig("v2");
//   paths.GetServicePath("Navigation", "Add_Location");   // "/sdk/nav/add_location"
//   paths.GetTopicPath("camera", "ptzf_cmd_vel");         // "/cam/PTZ_CAM/ptzf_cmd_vel"
//
// Lookups compare the category and the key without regard to case and give nothing (std::nullopt)
// for an unknown pair; no operation raises. Console entries go through SDKLogger under the tag
// "ApiConfigManager:".
//
// Thread safety: every member may be called from any thread. A load builds or parses the whole
// table first and then publishes it in one step; a lookup sees the old or the new table, never a
// mix, and the table it reads stays alive until the lookup ends.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Config {

using Engine::Text;

struct ConnectionConfig {
    Text default_port;
    ORVANTA_JSON_RECORD(ConnectionConfig, default_port)
};

struct NavigationServiceConfig {
    Text add_location, delete_location, get_available_locations, navigate_to_location, navigate_to_position,
        cancel_navigation, navigation_via_poses, start_mapping, stop_mapping, load_map, get_available_maps,
        set_localization, get_current_pose, get_localization_state, nav_complete_event, nav_failed_event,
        set_cmd_vel_destination, narrow_detect, set_assistance_teleop;
    ORVANTA_JSON_RECORD(NavigationServiceConfig, add_location, delete_location, get_available_locations,
                        navigate_to_location, navigate_to_position, cancel_navigation, navigation_via_poses,
                        start_mapping, stop_mapping, load_map, get_available_maps, set_localization,
                        get_current_pose, get_localization_state, nav_complete_event, nav_failed_event,
                        set_cmd_vel_destination, narrow_detect, set_assistance_teleop)
};

struct CameraServiceConfig {
    Text capture_image, get_available_images, set_ptzf_position, set_preset, light_cmd, auto_focus, set_focus_mode,
        get_status;
    ORVANTA_JSON_RECORD(CameraServiceConfig, capture_image, get_available_images, set_ptzf_position, set_preset,
                        light_cmd, auto_focus, set_focus_mode, get_status)
};

struct SpeechServiceConfig {
    Text forward_message, enable_tts_engine, generate_audio, stop_playing_tts, enable_asr_engine;
    ORVANTA_JSON_RECORD(SpeechServiceConfig, forward_message, enable_tts_engine, generate_audio, stop_playing_tts,
                        enable_asr_engine)
};

struct SystemServiceConfig {
    Text get_capabilities, check_module_support, get_robot_info;
    ORVANTA_JSON_RECORD(SystemServiceConfig, get_capabilities, check_module_support, get_robot_info)
};

struct TaskServiceConfig {
    Text create_task, execute_task, query_status, pause_task, resume_task, stop_task, delete_task, get_all_tasks;
    ORVANTA_JSON_RECORD(TaskServiceConfig, create_task, execute_task, query_status, pause_task, resume_task,
                        stop_task, delete_task, get_all_tasks)
};

struct BotSenseServiceConfig {
    Text point_move;
    ORVANTA_JSON_RECORD(BotSenseServiceConfig, point_move)
};

struct ServiceConfig {
    std::optional<NavigationServiceConfig> navigation;
    std::optional<CameraServiceConfig> camera;
    std::optional<SpeechServiceConfig> speech;
    std::optional<SystemServiceConfig> system;
    std::optional<TaskServiceConfig> task;
    std::optional<BotSenseServiceConfig> bot_sense;
    ORVANTA_JSON_RECORD(ServiceConfig, navigation, camera, speech, system, task, bot_sense)
};

struct NavigationTopicConfig {
    Text nav_feedback, nav_complete_event, nav_failed_event, environment_sensor_data, narrow_road_info;
    ORVANTA_JSON_RECORD(NavigationTopicConfig, nav_feedback, nav_complete_event, nav_failed_event,
                        environment_sensor_data, narrow_road_info)
};

struct TaskTopicConfig {
    Text task_status, script_output;
    ORVANTA_JSON_RECORD(TaskTopicConfig, task_status, script_output)
};

struct SpeechTopicConfig {
    Text generate_audio_feedback, asr_result;
    ORVANTA_JSON_RECORD(SpeechTopicConfig, generate_audio_feedback, asr_result)
};

struct CameraTopicConfig {
    Text ptzf_position_stamped, ptzf_cmd_vel;
    ORVANTA_JSON_RECORD(CameraTopicConfig, ptzf_position_stamped, ptzf_cmd_vel)
};

struct TopicConfig {
    std::optional<NavigationTopicConfig> navigation;
    std::optional<TaskTopicConfig> task;
    std::optional<SpeechTopicConfig> speech;
    std::optional<CameraTopicConfig> camera;
    ORVANTA_JSON_RECORD(TopicConfig, navigation, task, speech, camera)
};

/// One path table; a loaded table may lack any part.
struct ApiConfig {
    Text version;
    Text description;
    std::optional<ConnectionConfig> connection;
    std::optional<ServiceConfig> services;
    std::optional<TopicConfig> topics;
    ORVANTA_JSON_RECORD(ApiConfig, version, description, connection, services, topics)
};

class ApiConfigManager {
public:
    static constexpr const char* TAG = "ApiConfigManager:";
    /// Placeholder values of a service path, applied in this order.
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    /// The process-wide instance; created on first use with table "v1".
    static ApiConfigManager& Instance();

    /// A separate manager (tests); starts with table "v1" like the instance.
    ApiConfigManager();

    /// Makes the table of `version` the one in force (see the file comment for where it comes from).
    void LoadConfig(const std::string& version);
    /// The version last asked for (not the table's own "version").
    std::string GetConfigVersion() const;
    /// The table in force; null when there is none.
    std::shared_ptr<const ApiConfig> GetConfig() const;
    /// The service path of (category, key) with the placeholders "{name}" replaced; nothing when the
    /// table has none.
    std::optional<std::string> GetServicePath(const std::string& category, const std::string& serviceName,
                                              const std::optional<Parameters>& parameters = std::nullopt) const;
    /// The topic path of (category, key); nothing when the table has none.
    std::optional<std::string> GetTopicPath(const std::string& category, const std::string& topicName) const;
    /// The default WebSocket port of the table in force; "3232" when it names none.
    std::string GetDefaultPort() const;

    /// The built-in tables.
    static ApiConfig CreateDefaultV1Config();
    static ApiConfig CreateDefaultV2Config();

private:
    void LoadDefaultConfig();
    void Publish(std::shared_ptr<const ApiConfig> table);

    mutable std::mutex _mutex;  // guards the two fields below (not the tables, which never change)
    std::shared_ptr<const ApiConfig> _currentConfig;
    std::string _configVersion = "v1";
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Config
