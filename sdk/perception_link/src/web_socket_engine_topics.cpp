// Topic subscriptions of the sensors and the task events (the navigation events are with the
// engine's lifecycle, the camera position with the camera, the speech topics with speech).

#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {
constexpr const char* kEnvironmentSensorType = "rms_msgs/msg/EnvironmentSensorData";
constexpr const char* kNarrowRoadType = "local_perception_msgs/msg/NarrowRoadInfo";
constexpr const char* kTaskStatusType = "api_msgs/TaskStatus";
constexpr const char* kScriptOutputType = "api_msgs__ScriptOutput";
}  // namespace

void WebSocketEngine::SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback) {
    if (callback) OnEnvironmentSensorDataReceived = std::move(callback);
    const auto topic = TopicPath("navigation", "environment_sensor_data").value_or("");
    SubscribeTopic(topic, kEnvironmentSensorType);
    LogInfo("订阅环境传感器数据: topic=" + topic + ", type=" + kEnvironmentSensorType);
}

void WebSocketEngine::UnsubscribeEnvironmentSensor() {
    const auto topic = TopicPath("navigation", "environment_sensor_data").value_or("");
    UnsubscribeTopic(topic);
    OnEnvironmentSensorDataReceived = nullptr;
    LogInfo("取消订阅环境传感器数据: topic=" + topic);
}

void WebSocketEngine::SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback) {
    if (callback) OnNarrowRoadInfoReceived = std::move(callback);
    const auto topic = TopicPath("navigation", "narrow_road_info").value_or("");
    SubscribeTopic(topic, kNarrowRoadType);
    LogInfo("订阅窄道检测信息: topic=" + topic + ", type=" + kNarrowRoadType);
}

void WebSocketEngine::UnsubscribeNarrowRoadInfo() {
    const auto topic = TopicPath("navigation", "narrow_road_info").value_or("");
    UnsubscribeTopic(topic);
    OnNarrowRoadInfoReceived = nullptr;
    LogInfo("取消订阅窄道检测信息: topic=" + topic);
}

bool WebSocketEngine::RegisterTaskStatusCallback(Interface::PayloadCallback callback) {
    return RegisterCallback(
        OnTaskStatus, std::move(callback), "Task status callback cannot be null",
        [this] {
            SubscribeTopic(TopicPath("task", "task_status").value_or(""), kTaskStatusType);
            return std::string("Successfully registered task status callback and subscribed to /api/task_status");
        },
        "Failed to register task status callback: ");
}

bool WebSocketEngine::UnregisterTaskStatusCallback() {
    return WithdrawCallback(
        OnTaskStatus, [this] { UnsubscribeTopic(TopicPath("task", "task_status").value_or("")); },
        "Successfully unregistered task status callback and unsubscribed from /api/task_status",
        "Failed to unregister task status callback: ");
}

bool WebSocketEngine::RegisterScriptOutputCallback(Interface::PayloadCallback callback) {
    return RegisterCallback(
        OnScriptOutput, std::move(callback), "Script output callback cannot be null",
        [this] {
            SubscribeTopic(TopicPath("task", "script_output").value_or(""), kScriptOutputType);
            return std::string("Successfully registered script output callback and subscribed to script_output topic");
        },
        "Failed to register script output callback: ");
}

bool WebSocketEngine::UnregisterScriptOutputCallback() {
    return WithdrawCallback(
        OnScriptOutput, [this] { UnsubscribeTopic(TopicPath("task", "script_output").value_or("")); },
        "Successfully unregistered script output callback and unsubscribed from script_output topic",
        "Failed to unregister script output callback: ");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
