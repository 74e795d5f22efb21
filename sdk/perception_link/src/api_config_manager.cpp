#include "orvanta/perception_link/api_config_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Config {
namespace {

using Utilities::SDKLogger;
using Engine::Json::ForEachField;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Row {
    const char* category;
    const char* key;
    const char* v1;  // the "v2" path is the same with "/api/" turned into "/sdk/", unless `sharedPath`
    bool sharedPath = false;
};

// The built-in service paths of table "v1".
constexpr Row kServiceRows[] = {
    {"navigation", "add_location", "/api/nav/add_location"},
    {"navigation", "delete_location", "/api/nav/delete_location"},
    {"navigation", "get_available_locations", "/api/nav/get_available_locations"},
    {"navigation", "navigate_to_location", "/api/nav/navigate_to_location"},
    {"navigation", "navigate_to_position", "/api/nav/navigate_to_position"},
    {"navigation", "cancel_navigation", "/api/nav/cancel_navigation"},
    {"navigation", "navigation_via_poses", "/api/nav/navigation_via_poses"},
    {"navigation", "start_mapping", "/api/nav/start_mapping"},
    {"navigation", "stop_mapping", "/api/nav/stop_mapping"},
    {"navigation", "load_map", "/api/nav/load_map"},
    {"navigation", "get_available_maps", "/api/nav/get_available_maps"},
    {"navigation", "set_localization", "/api/nav/set_localization"},
    {"navigation", "get_current_pose", "/api/nav/get_current_pose"},
    {"navigation", "get_localization_state", "/api/nav/get_localization_state"},
    {"navigation", "nav_complete_event", "/api/nav/nav_complete_event"},
    {"navigation", "nav_failed_event", "/api/nav/nav_failed_event"},
    {"navigation", "set_cmd_vel_destination", "/nav/set_cmd_vel_destination"},
    {"navigation", "narrow_detect", "/nav/narrow_detect"},
    {"navigation", "set_assistance_teleop", "/nav/set_assistance_teleop"},
    {"camera", "capture_image", "/api/cam/capture_image"},
    {"camera", "get_available_images", "/api/cam/get_available_images"},
    {"camera", "set_ptzf_position", "/cam/PTZ_CAM/set_ptzf_position"},
    {"camera", "set_preset", "/cam/PTZ_CAM/set_preset"},
    {"camera", "light_cmd", "/cam/PTZ_CAM/light_cmd"},
    {"camera", "auto_focus", "/cam/PTZ_CAM/auto_focus"},
    {"camera", "set_focus_mode", "/cam/PTZ_CAM/set_focus_mode"},
    {"camera", "get_status", "/cam/PTZ_CAM/get_status"},
    {"speech", "forward_message", "/api/speech/forward_message", true},
    {"speech", "enable_tts_engine", "/api/speech/enable_tts_engine"},
    {"speech", "generate_audio", "/api/speech/generate_audio"},
    {"speech", "stop_playing_tts", "/api/speech/stop_playing_tts"},
    {"speech", "enable_asr_engine", "/api/speech/enable_asr_engine"},
    {"system", "get_capabilities", "/api/system/get_capabilities"},
    {"system", "check_module_support", "/api/system/check_module_support"},
    {"system", "get_robot_info", "/{robotNamespace}/system/get_robot_info"},
    {"task", "create_task", "/api/create_task"},
    {"task", "execute_task", "/api/execute_task"},
    {"task", "query_status", "/api/query_status"},
    {"task", "pause_task", "/api/pause_task"},
    {"task", "resume_task", "/api/resume_task"},
    {"task", "stop_task", "/api/stop_task"},
    {"task", "delete_task", "/api/delete_task"},
    {"task", "get_all_tasks", "/api/get_all_tasks"},
    {"bot_sense", "point_move", "/bot_sense/point_move"},
};

// The built-in topic paths of table "v1".
constexpr Row kTopicRows[] = {
    {"navigation", "nav_feedback", "/api/nav/feedback"},
    {"navigation", "nav_complete_event", "/api/nav/nav_complete_event"},
    {"navigation", "nav_failed_event", "/api/nav/nav_failed_event"},
    {"navigation", "environment_sensor_data", "/sensor/environment_sensor_data"},
    {"navigation", "narrow_road_info", "/perception/narrow_road_info"},
    {"task", "task_status", "/api/task_status"},
    {"task", "script_output", "/api/script_output"},
    {"speech", "generate_audio_feedback", "/api/speech/generate_audio_feedback"},
    {"speech", "asr_result", "/api/speech/asr_result"},
    {"camera", "ptzf_position_stamped", "/cam/PTZ_CAM/ptzf_position_stamped"},
    {"camera", "ptzf_cmd_vel", "/cam/PTZ_CAM/ptzf_cmd_vel"},
};

std::string PathOf(const Row& row, bool v2) {
    std::string path = row.v1;
    if (v2 && !row.sharedPath && path.rfind("/api/", 0) == 0) path.replace(0, 5, "/sdk/");
    return path;
}

// Sets the leaf `key` of the category record `category` of a services or topics record, creating
// the category record when needed.
template <class Group>
void SetLeaf(Group& group, const char* category, const char* key, std::string value) {
    ForEachField(group, [&](const char* name, auto& record) {
        if (std::string_view(name) != category) return;
        if (!record) record.emplace();
        ForEachField(*record, [&](const char* leaf, Text& text) {
            if (std::string_view(leaf) == key) text = value;
        });
    });
}

ApiConfig BuildDefault(bool v2) {
    ApiConfig config;
    config.version = v2 ? "2.0" : "1.0";
    config.description = v2 ? "Default API Configuration - v2" : "Default API Configuration - v1";
    config.connection = ConnectionConfig{v2 ? "5252" : "3232"};
    config.services.emplace();
    config.topics.emplace();
    for (const auto& row : kServiceRows) SetLeaf(*config.services, row.category, row.key, PathOf(row, v2));
    for (const auto& row : kTopicRows) SetLeaf(*config.topics, row.category, row.key, PathOf(row, v2));
    return config;
}

// The lookup shared by services and topics: category, then key, both lower-cased.
template <class Group>
std::optional<std::string> Lookup(const Group& group, const std::string& category, const std::string& key,
                                  const char* unknownPrefix, const char* errorPrefix) {
    const std::string wantedCategory = Lower(category);
    const std::string wantedKey = Lower(key);
    bool categoryKnown = false;
    bool categoryMissing = false;
    std::optional<std::string> result;
    ForEachField(group, [&](const char* name, const auto& record) {
        if (categoryKnown || wantedCategory != name) return;
        categoryKnown = true;
        if (!record) {
            categoryMissing = true;
            return;
        }
        ForEachField(*record, [&](const char* leaf, const Text& text) {
            if (wantedKey == leaf) result = text;
        });
    });
    if (!categoryKnown) {
        SDKLogger::LOGE(ApiConfigManager::TAG, unknownPrefix + category);
        return std::nullopt;
    }
    if (categoryMissing) {
        SDKLogger::LOGE(ApiConfigManager::TAG,
                        std::string(errorPrefix) + "the table has no \"" + wantedCategory + "\" section");
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return text.str();
}

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

ApiConfigManager& ApiConfigManager::Instance() {
    static ApiConfigManager instance;  // created once, under the language's initialisation lock
    return instance;
}

ApiConfigManager::ApiConfigManager() { LoadConfig("v1"); }

void ApiConfigManager::Publish(std::shared_ptr<const ApiConfig> table) {
    std::lock_guard lock(_mutex);
    _currentConfig = std::move(table);
}

void ApiConfigManager::LoadDefaultConfig() {
    const bool v2 = GetConfigVersion() == "v2";
    Publish(std::make_shared<const ApiConfig>(BuildDefault(v2)));
    SDKLogger::LOGI(TAG, v2 ? "Loaded default configuration (v2)" : "Loaded default configuration (v1)");
}

void ApiConfigManager::LoadConfig(const std::string& version) {
    {
        std::lock_guard lock(_mutex);
        _configVersion = version;
    }
    std::string text;
    if (auto resource = Platform::LoadTextResource("SDK/Config/ApiConfig_" + version)) {
        text = std::move(*resource);
    } else {
        const auto path = Platform::ReadOnlyDataPath() / "SDK" / "Config" / ("ApiConfig_" + version + ".json");
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            SDKLogger::LOGE(TAG, "Configuration file not found: " + path.string());
            LoadDefaultConfig();
            return;
        }
        std::string error;
        auto content = ReadWholeFile(path, error);
        if (!content) {
            SDKLogger::LOGE(TAG, "Error loading configuration: " + error);
            LoadDefaultConfig();
            return;
        }
        text = std::move(*content);
    }

    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (IsBlank(text) || (!doc.is_discarded() && doc.is_null())) {
        SDKLogger::LOGE(TAG, "Failed to parse configuration JSON");
        LoadDefaultConfig();
        return;
    }
    if (doc.is_discarded()) {
        SDKLogger::LOGE(TAG, "Error loading configuration: the configuration is not valid JSON");
        LoadDefaultConfig();
        return;
    }
    auto table = Engine::Json::FromDocument<ApiConfig>(doc);
    if (!table.Ok()) {
        SDKLogger::LOGE(TAG, "Error loading configuration: " + table.Err().message);
        LoadDefaultConfig();
        return;
    }
    const std::string description = table.Value().description.value_or("");
    Publish(std::make_shared<const ApiConfig>(std::move(table).Value()));
    SDKLogger::LOGI(TAG, "Successfully loaded configuration version: " + version + " - " + description);
}

std::string ApiConfigManager::GetConfigVersion() const {
    std::lock_guard lock(_mutex);
    return _configVersion;
}

std::shared_ptr<const ApiConfig> ApiConfigManager::GetConfig() const {
    std::lock_guard lock(_mutex);
    return _currentConfig;
}

std::optional<std::string> ApiConfigManager::GetServicePath(const std::string& category,
                                                            const std::string& serviceName,
                                                            const std::optional<Parameters>& parameters) const {
    const auto table = GetConfig();
    if (!table || !table->services) {
        SDKLogger::LOGE(TAG, "Configuration not loaded");
        return std::nullopt;
    }
    auto path = Lookup(*table->services, category, serviceName, "Unknown service category: ",
                       "Error getting service path: ");
    if (path && parameters) {
        for (const auto& [name, value] : *parameters) {
            const std::string placeholder = "{" + name + "}";
            for (auto at = path->find(placeholder); at != std::string::npos;
                 at = path->find(placeholder, at + value.size()))
                path->replace(at, placeholder.size(), value);
        }
    }
    return path;
}

std::optional<std::string> ApiConfigManager::GetTopicPath(const std::string& category,
                                                          const std::string& topicName) const {
    const auto table = GetConfig();
    if (!table || !table->topics) {
        SDKLogger::LOGE(TAG, "Configuration not loaded");
        return std::nullopt;
    }
    return Lookup(*table->topics, category, topicName, "Unknown topic category: ", "Error getting topic path: ");
}

std::string ApiConfigManager::GetDefaultPort() const {
    const auto table = GetConfig();
    if (table && table->connection) return table->connection->default_port.value_or("3232");
    SDKLogger::LOGE(TAG, "Configuration not loaded, returning default port 3232");
    return "3232";
}

ApiConfig ApiConfigManager::CreateDefaultV1Config() { return BuildDefault(false); }
ApiConfig ApiConfigManager::CreateDefaultV2Config() { return BuildDefault(true); }

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Config
