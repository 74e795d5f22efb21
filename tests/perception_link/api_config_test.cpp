// The service and topic path tables "v1" and "v2": built in, from a packaged resource or a file.

#include <gtest/gtest.h>

#include "orvanta/perception_link/api_config_manager.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace {

namespace Config = Quorvel::OrvantaBot::SDK::Protocal::Config;
namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::Test::TempDir;
using Quorvel::OrvantaBot::Test::WriteFile;

struct PathRow {
    bool service;
    const char* category;
    const char* key;
    const char* v1;
    const char* v2;
};

// Every path of both built-in tables, as the robot's two API versions name them.
const PathRow kPaths[] = {
    {true, "navigation", "add_location", "/api/nav/add_location", "/sdk/nav/add_location"},
    {true, "navigation", "delete_location", "/api/nav/delete_location", "/sdk/nav/delete_location"},
    {true, "navigation", "get_available_locations", "/api/nav/get_available_locations", "/sdk/nav/get_available_locations"},
    {true, "navigation", "navigate_to_location", "/api/nav/navigate_to_location", "/sdk/nav/navigate_to_location"},
    {true, "navigation", "navigate_to_position", "/api/nav/navigate_to_position", "/sdk/nav/navigate_to_position"},
    {true, "navigation", "cancel_navigation", "/api/nav/cancel_navigation", "/sdk/nav/cancel_navigation"},
    {true, "navigation", "navigation_via_poses", "/api/nav/navigation_via_poses", "/sdk/nav/navigation_via_poses"},
    {true, "navigation", "start_mapping", "/api/nav/start_mapping", "/sdk/nav/start_mapping"},
    {true, "navigation", "stop_mapping", "/api/nav/stop_mapping", "/sdk/nav/stop_mapping"},
    {true, "navigation", "load_map", "/api/nav/load_map", "/sdk/nav/load_map"},
    {true, "navigation", "get_available_maps", "/api/nav/get_available_maps", "/sdk/nav/get_available_maps"},
    {true, "navigation", "set_localization", "/api/nav/set_localization", "/sdk/nav/set_localization"},
    {true, "navigation", "get_current_pose", "/api/nav/get_current_pose", "/sdk/nav/get_current_pose"},
    {true, "navigation", "get_localization_state", "/api/nav/get_localization_state", "/sdk/nav/get_localization_state"},
    {true, "navigation", "nav_complete_event", "/api/nav/nav_complete_event", "/sdk/nav/nav_complete_event"},
    {true, "navigation", "nav_failed_event", "/api/nav/nav_failed_event", "/sdk/nav/nav_failed_event"},
    {true, "navigation", "set_cmd_vel_destination", "/nav/set_cmd_vel_destination", "/nav/set_cmd_vel_destination"},
    {true, "navigation", "narrow_detect", "/nav/narrow_detect", "/nav/narrow_detect"},
    {true, "navigation", "set_assistance_teleop", "/nav/set_assistance_teleop", "/nav/set_assistance_teleop"},
    {true, "camera", "capture_image", "/api/cam/capture_image", "/sdk/cam/capture_image"},
    {true, "camera", "get_available_images", "/api/cam/get_available_images", "/sdk/cam/get_available_images"},
    {true, "camera", "set_ptzf_position", "/cam/PTZ_CAM/set_ptzf_position", "/cam/PTZ_CAM/set_ptzf_position"},
    {true, "camera", "set_preset", "/cam/PTZ_CAM/set_preset", "/cam/PTZ_CAM/set_preset"},
    {true, "camera", "light_cmd", "/cam/PTZ_CAM/light_cmd", "/cam/PTZ_CAM/light_cmd"},
    {true, "camera", "auto_focus", "/cam/PTZ_CAM/auto_focus", "/cam/PTZ_CAM/auto_focus"},
    {true, "camera", "set_focus_mode", "/cam/PTZ_CAM/set_focus_mode", "/cam/PTZ_CAM/set_focus_mode"},
    {true, "camera", "get_status", "/cam/PTZ_CAM/get_status", "/cam/PTZ_CAM/get_status"},
    {true, "speech", "forward_message", "/api/speech/forward_message", "/api/speech/forward_message"},
    {true, "speech", "enable_tts_engine", "/api/speech/enable_tts_engine", "/sdk/speech/enable_tts_engine"},
    {true, "speech", "generate_audio", "/api/speech/generate_audio", "/sdk/speech/generate_audio"},
    {true, "speech", "stop_playing_tts", "/api/speech/stop_playing_tts", "/sdk/speech/stop_playing_tts"},
    {true, "speech", "enable_asr_engine", "/api/speech/enable_asr_engine", "/sdk/speech/enable_asr_engine"},
    {true, "system", "get_capabilities", "/api/system/get_capabilities", "/sdk/system/get_capabilities"},
    {true, "system", "check_module_support", "/api/system/check_module_support", "/sdk/system/check_module_support"},
    {true, "system", "get_robot_info", "/{robotNamespace}/system/get_robot_info", "/{robotNamespace}/system/get_robot_info"},
    {true, "task", "create_task", "/api/create_task", "/sdk/create_task"},
    {true, "task", "execute_task", "/api/execute_task", "/sdk/execute_task"},
    {true, "task", "query_status", "/api/query_status", "/sdk/query_status"},
    {true, "task", "pause_task", "/api/pause_task", "/sdk/pause_task"},
    {true, "task", "resume_task", "/api/resume_task", "/sdk/resume_task"},
    {true, "task", "stop_task", "/api/stop_task", "/sdk/stop_task"},
    {true, "task", "delete_task", "/api/delete_task", "/sdk/delete_task"},
    {true, "task", "get_all_tasks", "/api/get_all_tasks", "/sdk/get_all_tasks"},
    {true, "bot_sense", "point_move", "/bot_sense/point_move", "/bot_sense/point_move"},
    {false, "navigation", "nav_feedback", "/api/nav/feedback", "/sdk/nav/feedback"},
    {false, "navigation", "nav_complete_event", "/api/nav/nav_complete_event", "/sdk/nav/nav_complete_event"},
    {false, "navigation", "nav_failed_event", "/api/nav/nav_failed_event", "/sdk/nav/nav_failed_event"},
    {false, "navigation", "environment_sensor_data", "/sensor/environment_sensor_data", "/sensor/environment_sensor_data"},
    {false, "navigation", "narrow_road_info", "/perception/narrow_road_info", "/perception/narrow_road_info"},
    {false, "task", "task_status", "/api/task_status", "/sdk/task_status"},
    {false, "task", "script_output", "/api/script_output", "/sdk/script_output"},
    {false, "speech", "generate_audio_feedback", "/api/speech/generate_audio_feedback", "/sdk/speech/generate_audio_feedback"},
    {false, "speech", "asr_result", "/api/speech/asr_result", "/sdk/speech/asr_result"},
    {false, "camera", "ptzf_position_stamped", "/cam/PTZ_CAM/ptzf_position_stamped", "/cam/PTZ_CAM/ptzf_position_stamped"},
    {false, "camera", "ptzf_cmd_vel", "/cam/PTZ_CAM/ptzf_cmd_vel", "/cam/PTZ_CAM/ptzf_cmd_vel"},
};

std::string Upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> Lookup(const Config::ApiConfigManager& m, const PathRow& row, bool shout) {
    const std::string category = shout ? Upper(row.category) : row.category;
    const std::string key = shout ? Upper(row.key) : row.key;
    return row.service ? m.GetServicePath(category, key) : m.GetTopicPath(category, key);
}

// Each test starts from a platform without packaged tables.
class ApiConfig : public ::testing::Test {
protected:
    TempDir dir;
    Platform::ScopedPlatform platform;
    ApiConfig() { platform.Resources(dir / "resources").ReadOnlyData(dir / "data"); }
};

TEST_F(ApiConfig, EveryBuiltInPathOfBothVersionsWhateverTheCase) {
    Config::ApiConfigManager manager;
    for (const char* version : {"v1", "v2"}) {
        manager.LoadConfig(version);
        const bool v2 = std::string(version) == "v2";
        EXPECT_EQ(manager.GetDefaultPort(), v2 ? "5252" : "3232");
        EXPECT_EQ(manager.GetConfigVersion(), version);
        for (const auto& row : kPaths) {
            for (bool shout : {false, true}) {
                EXPECT_EQ(Lookup(manager, row, shout), std::optional<std::string>(v2 ? row.v2 : row.v1))
                    << version << " " << row.category << "/" << row.key << (shout ? " (upper case)" : "");
            }
        }
    }
    EXPECT_EQ(manager.GetServicePath("Navigation", "Add_Location"), "/sdk/nav/add_location");
}

TEST_F(ApiConfig, UnknownCategoriesAreLoggedUnknownKeysAreNot) {
    Config::ApiConfigManager manager;
    Platform::ConsoleCapture console;
    EXPECT_EQ(manager.GetServicePath("Gripper", "open"), std::nullopt);
    EXPECT_EQ(manager.GetTopicPath("Gripper", "state"), std::nullopt);
    EXPECT_TRUE(console.Contains("Unknown service category: Gripper"));
    EXPECT_TRUE(console.Contains("Unknown topic category: Gripper"));
    console.Clear();
    EXPECT_EQ(manager.GetServicePath("navigation", "teleport"), std::nullopt);
    EXPECT_EQ(manager.GetTopicPath("camera", "add_location"), std::nullopt);  // a key of another record
    EXPECT_TRUE(console.Entries().empty());
}

TEST_F(ApiConfig, PlaceholdersAreFilledFromTheParameters) {
    Config::ApiConfigManager manager;
    manager.LoadConfig("v2");
    EXPECT_EQ(manager.GetServicePath("system", "get_robot_info", Config::ApiConfigManager::Parameters{{"robotNamespace", "VN_009"}}),
              "/VN_009/system/get_robot_info");
    EXPECT_EQ(manager.GetServicePath("system", "get_robot_info"), "/{robotNamespace}/system/get_robot_info");
}

TEST_F(ApiConfig, APackagedResourceReplacesTheWholeTable) {
    WriteFile(dir / "resources" / "SDK" / "Config" / "ApiConfig_v2.json",
              R"({"version":"2.9","description":"robot 7","connection":{"default_port":"6000"},
                  "services":{"navigation":{"add_location":"/r7/add"}},"topics":{"task":{"task_status":"/r7/status"}}})");
    // A file beside it is not read while the resource exists.
    WriteFile(dir / "data" / "SDK" / "Config" / "ApiConfig_v2.json", R"({"connection":{"default_port":"1"}})");
    Config::ApiConfigManager manager;
    Platform::ConsoleCapture console;
    manager.LoadConfig("v2");
    EXPECT_TRUE(console.Contains("Successfully loaded configuration version: v2 - robot 7"));
    EXPECT_EQ(manager.GetDefaultPort(), "6000");
    EXPECT_EQ(manager.GetServicePath("navigation", "add_location"), "/r7/add");
    EXPECT_EQ(manager.GetServicePath("navigation", "load_map"), std::nullopt);  // not merged with the built-in one
    EXPECT_EQ(manager.GetTopicPath("task", "task_status"), "/r7/status");
    console.Clear();
    EXPECT_EQ(manager.GetServicePath("camera", "light_cmd"), std::nullopt);
    EXPECT_TRUE(console.Contains("Error getting service path: "));
    EXPECT_EQ(manager.GetConfig()->version, "2.9");
}

TEST_F(ApiConfig, AFileInTheReadOnlyDataFolderWhenThereIsNoResource) {
    WriteFile(dir / "data" / "SDK" / "Config" / "ApiConfig_v3.json",
              R"({"description":"lab","connection":{},"services":{"camera":{"light_cmd":"/lab/light"}}})");
    Config::ApiConfigManager manager;
    Platform::ConsoleCapture console;
    manager.LoadConfig("v3");
    EXPECT_EQ(manager.GetServicePath("camera", "light_cmd"), "/lab/light");
    EXPECT_EQ(manager.GetDefaultPort(), "3232");  // a connection record without a port: silently the default
    EXPECT_FALSE(console.Contains("Configuration not loaded"));
    EXPECT_EQ(manager.GetTopicPath("camera", "ptzf_cmd_vel"), std::nullopt);
    EXPECT_TRUE(console.Contains("Configuration not loaded"));  // the table has no topics at all
}

TEST_F(ApiConfig, LoadFailuresFallBackToTheBuiltInTableOfTheVersion) {
    struct Case {
        const char* name;
        const char* version;
        std::optional<std::string> fileText;
        const char* expectedLog;
        const char* fallbackLog;
        const char* port;
    };
    const Case cases[] = {
        {"missing", "v7", std::nullopt, "Configuration file not found: ", "Loaded default configuration (v1)", "3232"},
        {"malformed", "v2", "{\"connection\":", "Error loading configuration: ", "Loaded default configuration (v2)", "5252"},
        {"empty", "v2", "  \n", "Failed to parse configuration JSON", "Loaded default configuration (v2)", "5252"},
        {"wrong kind", "v1", R"({"services":"none"})", "Error loading configuration: ", "Loaded default configuration (v1)", "3232"},
    };
    for (const auto& c : cases) {
        TempDir data;
        Platform::ScopedPlatform scoped;
        scoped.ReadOnlyData(data.path()).Resources(data / "no-resources");
        if (c.fileText) WriteFile(data / "SDK" / "Config" / (std::string("ApiConfig_") + c.version + ".json"), *c.fileText);
        Config::ApiConfigManager manager;
        Platform::ConsoleCapture console;
        manager.LoadConfig(c.version);
        EXPECT_TRUE(console.Contains(c.expectedLog)) << c.name;
        EXPECT_TRUE(console.Contains(c.fallbackLog)) << c.name;
        EXPECT_EQ(manager.GetDefaultPort(), c.port) << c.name;
        EXPECT_EQ(manager.GetConfigVersion(), c.version) << c.name;
        EXPECT_TRUE(manager.GetServicePath("navigation", "add_location").has_value()) << c.name;
    }
}

TEST_F(ApiConfig, ATableWithoutConnectionLogsAndGivesTheDefaultPort) {
    WriteFile(dir / "resources" / "SDK" / "Config" / "ApiConfig_v2.json", R"({"services":{}})");
    Config::ApiConfigManager manager;
    manager.LoadConfig("v2");
    Platform::ConsoleCapture console;
    EXPECT_EQ(manager.GetDefaultPort(), "3232");
    EXPECT_TRUE(console.Contains("Configuration not loaded, returning default port 3232"));
}

}  // namespace
