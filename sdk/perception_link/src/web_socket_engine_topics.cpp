// Topic subscriptions: the sensor topics and the callback registrations of navigation feedback,
// task status, script output and the two speech topics. (The navigation result services are with
// the engine's lifecycle, the camera position with the camera.)

#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct TopicRegistration {
    const char* category;
    const char* key;
    const char* type;             // message type, sent as written
    const char* nullError;        // an absent callback
    const char* registered;       // success line ...
    bool registeredNamesTopic;    // ... followed by the topic path
    const char* registerFailure;  // prefix of a failure's description
    const char* unregistered;
    const char* unregisterFailure;
};

namespace {

constexpr TopicRegistration kNavigationFeedback{
    "navigation",
    "nav_feedback",
    "api_msgs__NavigationFeedback",
    "Navigation feedback callback cannot be null",
    "Successfully registered navigation feedback callback and subscribed to topic : ",
    true,
    "Failed to register navigation feedback callback: ",
    "Successfully unregistered navigation feedback callback and unsubscribed from topic",
    "Failed to unregister navigation feedback callback: "};
// The task status lines name "/api/task_status" whatever table is in force.
constexpr TopicRegistration kTaskStatus{
    "task",
    "task_status",
    "api_msgs/TaskStatus",
    "Task status callback cannot be null",
    "Successfully registered task status callback and subscribed to /api/task_status",
    false,
    "Failed to register task status callback: ",
    "Successfully unregistered task status callback and unsubscribed from /api/task_status",
    "Failed to unregister task status callback: "};
constexpr TopicRegistration kScriptOutput{
    "task",
    "script_output",
    "api_msgs__ScriptOutput",
    "Script output callback cannot be null",
    "Successfully registered script output callback and subscribed to script_output topic",
    false,
    "Failed to register script output callback: ",
    "Successfully unregistered script output callback and unsubscribed from script_output topic",
    "Failed to unregister script output callback: "};
constexpr TopicRegistration kTtsFeedback{"speech",
                                         "generate_audio_feedback",
                                         "api_msgs/msg/GenerateAudioFeedback",
                                         "RegisterTTSFeedbackCallback: callback is null",
                                         "RegisterTTSFeedbackCallback: 已注册TTS播放进度回调并订阅topic: ",
                                         true,
                                         "RegisterTTSFeedbackCallback failed: ",
                                         "UnregisterTTSFeedbackCallback: 已取消TTS播放进度回调订阅",
                                         "UnregisterTTSFeedbackCallback failed: "};
constexpr TopicRegistration kAsrResult{"speech",
                                       "asr_result",
                                       "speech_interface/msg/AsrResult",
                                       "RegisterASRResultCallback: callback is null",
                                       "RegisterASRResultCallback: 已注册ASR识别结果回调并订阅topic: ",
                                       true,
                                       "RegisterASRResultCallback failed: ",
                                       "UnregisterASRResultCallback: 已取消ASR识别结果回调订阅",
                                       "UnregisterASRResultCallback failed: "};

}  // namespace

bool WebSocketEngine::RegisterTopicCallback(Core::CallbackSlot<const std::string&>& slot,
                                            Interface::PayloadCallback callback, const TopicRegistration& r) {
    return RegisterCallback(
        slot, std::move(callback), r.nullError,
        [this, &r] {
            const auto topic = TopicPath(r.category, r.key).value_or("");
            SubscribeTopic(topic, r.type);
            return std::string(r.registered) + (r.registeredNamesTopic ? topic : std::string());
        },
        r.registerFailure);
}

bool WebSocketEngine::UnregisterTopicCallback(Core::CallbackSlot<const std::string&>& slot,
                                              const TopicRegistration& r) {
    return WithdrawCallback(
        slot, [this, &r] { UnsubscribeTopic(TopicPath(r.category, r.key).value_or("")); }, r.unregistered,
        r.unregisterFailure);
}

bool WebSocketEngine::RegisterNavigationFeedback(Interface::PayloadCallback callback) {
    return RegisterTopicCallback(OnNavigationFeedback, std::move(callback), kNavigationFeedback);
}
bool WebSocketEngine::UnregisterNavigationFeedback() {
    return UnregisterTopicCallback(OnNavigationFeedback, kNavigationFeedback);
}
bool WebSocketEngine::RegisterTaskStatusCallback(Interface::PayloadCallback callback) {
    return RegisterTopicCallback(OnTaskStatus, std::move(callback), kTaskStatus);
}
bool WebSocketEngine::UnregisterTaskStatusCallback() {
    return UnregisterTopicCallback(OnTaskStatus, kTaskStatus);
}
bool WebSocketEngine::RegisterScriptOutputCallback(Interface::PayloadCallback callback) {
    return RegisterTopicCallback(OnScriptOutput, std::move(callback), kScriptOutput);
}
bool WebSocketEngine::UnregisterScriptOutputCallback() {
    return UnregisterTopicCallback(OnScriptOutput, kScriptOutput);
}
bool WebSocketEngine::RegisterTTSFeedbackCallback(Interface::PayloadCallback callback) {
    return RegisterTopicCallback(OnTTSFeedback, std::move(callback), kTtsFeedback);
}
bool WebSocketEngine::UnregisterTTSFeedbackCallback() {
    return UnregisterTopicCallback(OnTTSFeedback, kTtsFeedback);
}
bool WebSocketEngine::RegisterASRResultCallback(Interface::PayloadCallback callback) {
    return RegisterTopicCallback(OnASRResult, std::move(callback), kAsrResult);
}
bool WebSocketEngine::UnregisterASRResultCallback() {
    return UnregisterTopicCallback(OnASRResult, kAsrResult);
}

void WebSocketEngine::SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback) {
    SubscribeInto(OnEnvironmentSensorDataReceived, std::move(callback), "navigation",
                  "environment_sensor_data", "rms_msgs/msg/EnvironmentSensorData",
                  "订阅环境传感器数据: topic=");
}
void WebSocketEngine::UnsubscribeEnvironmentSensor() {
    UnsubscribeFrom(OnEnvironmentSensorDataReceived, "navigation", "environment_sensor_data",
                    "取消订阅环境传感器数据: topic=");
}
void WebSocketEngine::SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback) {
    SubscribeInto(OnNarrowRoadInfoReceived, std::move(callback), "navigation", "narrow_road_info",
                  "local_perception_msgs/msg/NarrowRoadInfo", "订阅窄道检测信息: topic=");
}
void WebSocketEngine::UnsubscribeNarrowRoadInfo() {
    UnsubscribeFrom(OnNarrowRoadInfoReceived, "navigation", "narrow_road_info",
                    "取消订阅窄道检测信息: topic=");
}
void WebSocketEngine::SubscribePtzfPosition(Interface::PtzPositionCallback callback) {
    SubscribeInto(OnPtzPositionReceived, std::move(callback), "camera", "ptzf_position_stamped",
                  "cam_msgs__PtzfPositionStamped", "订阅云台位置信息: topic=");
}
void WebSocketEngine::UnsubscribePtzfPosition() {
    UnsubscribeFrom(OnPtzPositionReceived, "camera", "ptzf_position_stamped", "取消订阅云台位置信息: topic=");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
