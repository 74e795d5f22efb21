// Operations whose behaviour comes with the perception services (transfers, camera, navigation,
// tasks, speech, capabilities, topic subscriptions). Until then each one logs that it is not
// available and returns its failure value; nothing is sent. This file is replaced as a whole.

#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

std::string NotYet(const WebSocketEngine& engine, const char* operation) {
    std::string text = std::string(operation) + " is not implemented yet";
    engine.LogError(text);
    return text;
}

}  // namespace

#define ORVANTA_PENDING_VOID() NotYet(*this, __func__)
#define ORVANTA_PENDING_RETURN(value) \
    do {                              \
        NotYet(*this, __func__);      \
        return value;                 \
    } while (0)
#define ORVANTA_PENDING_PAIR() return {false, NotYet(*this, __func__)}

void WebSocketEngine::SetPtzPosition(float, float, float, std::uint16_t, bool) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::MovePtzContinues(float, float, float, float, std::optional<std::string>) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SetPtzLight(bool) { ORVANTA_PENDING_VOID(); }
bool WebSocketEngine::AutoFocus(std::int32_t, std::optional<PixelBoundingBox>, std::int32_t) { ORVANTA_PENDING_RETURN(false); }
void WebSocketEngine::AutoFocusAsync(std::int32_t, std::optional<PixelBoundingBox>) { ORVANTA_PENDING_VOID(); }
bool WebSocketEngine::SetFocusMode(std::int32_t, std::int32_t) { ORVANTA_PENDING_RETURN(false); }
void WebSocketEngine::SetFocusModeAsync(std::int32_t) { ORVANTA_PENDING_VOID(); }
Interface::OperationPair WebSocketEngine::CaptureImage(std::string, std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
void WebSocketEngine::SubscribePtzfPosition(Interface::PtzPositionCallback) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::UnsubscribePtzfPosition() { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::UnsubscribeEnvironmentSensor() { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::UnsubscribeNarrowRoadInfo() { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::AddLocation(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::AddLocation(std::string, PoseData, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::DeleteLocation(std::string, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::GetAvailableLocations(std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigateToLocation(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigateToLocation(std::string, TravelParams, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigateToPosition(Interface::PoseStamped, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigateToPosition(Interface::PoseStamped, TravelParams, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigateToXYZ(float, float, float, std::int32_t, std::string, std::int32_t) { ORVANTA_PENDING_VOID(); }
std::optional<Interface::Point3D> WebSocketEngine::PointMove(float, float, float, std::int32_t, std::int32_t) { ORVANTA_PENDING_RETURN(std::nullopt); }
void WebSocketEngine::CancelNavigation(std::optional<std::string>, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SetNavigationMode(std::string, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::EnableNarrowPassageDetection(bool, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigationViaPoses(TravelParams, std::int32_t, std::vector<PoseStampedData>, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::NavigationViaPosesSimple(std::vector<Interface::WaypointTuple>) { ORVANTA_PENDING_VOID(); }
Interface::OperationPair WebSocketEngine::StartMapping(std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::StopMapping(std::string, bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::LoadMap(std::string, bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::Relocalization(bool, std::optional<std::string>, std::optional<PoseData>, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
void WebSocketEngine::GetCurrentPose(std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::GetLocalizationState(std::int32_t) { ORVANTA_PENDING_VOID(); }
std::optional<std::pair<bool, std::int32_t>> WebSocketEngine::GetLocalizationStateSync(std::int32_t, std::int32_t) { ORVANTA_PENDING_RETURN(std::nullopt); }
Interface::PoseStamped WebSocketEngine::CreatePose(float, float, float, float, float, float, float, std::string) { ORVANTA_PENDING_RETURN({}); }
bool WebSocketEngine::RegisterTaskStatusCallback(Interface::PayloadCallback) { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::UnregisterTaskStatusCallback() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::RegisterScriptOutputCallback(Interface::PayloadCallback) { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::UnregisterScriptOutputCallback() { ORVANTA_PENDING_RETURN(false); }
Interface::OperationPair WebSocketEngine::EnableTTSEngine(bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
void WebSocketEngine::EnableTTSEngineAsync(bool, Interface::SpeechResultCallback, std::int32_t) { ORVANTA_PENDING_VOID(); }
Interface::OperationPair WebSocketEngine::GenerateAudio(std::string, std::int32_t, float, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
void WebSocketEngine::GenerateAudioAsync(std::string, Interface::SpeechResultCallback, std::int32_t, float, std::int32_t) { ORVANTA_PENDING_VOID(); }
Interface::OperationPair WebSocketEngine::StopPlayingTTS(std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::EnableASREngine(bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
void WebSocketEngine::EnableASREngineAsync(bool, Interface::SpeechResultCallback, std::int32_t) { ORVANTA_PENDING_VOID(); }
bool WebSocketEngine::RegisterTTSFeedbackCallback(Interface::PayloadCallback) { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::UnregisterTTSFeedbackCallback() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::RegisterASRResultCallback(Interface::PayloadCallback) { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::UnregisterASRResultCallback() { ORVANTA_PENDING_RETURN(false); }
SystemCapabilities WebSocketEngine::GetCapabilities() { ORVANTA_PENDING_RETURN({}); }
bool WebSocketEngine::IsPtzSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsNavigationSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsMappingSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsLocalizationSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsVoiceSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsVisionSupported() { ORVANTA_PENDING_RETURN(false); }
bool WebSocketEngine::IsCapabilitiesReady() { ORVANTA_PENDING_RETURN(false); }
Interface::TransferPair WebSocketEngine::UploadAsset(std::string, std::vector<std::uint8_t>, std::int32_t, std::int32_t) {
    return {"error", NotYet(*this, __func__)};
}
Core::Task<Interface::TransferPair> WebSocketEngine::UploadAssetAsync(std::string, std::vector<std::uint8_t>, std::int32_t, std::int32_t) {
    return Core::Task<Interface::TransferPair>::FromError(Core::Error::NotImplemented(NotYet(*this, __func__)));
}
Interface::TransferPair WebSocketEngine::UploadAudioStream(std::string, std::vector<std::uint8_t>, std::int32_t, std::int32_t) {
    return {"error", NotYet(*this, __func__)};
}
void WebSocketEngine::FetchAsset(std::string, std::int32_t) { ORVANTA_PENDING_VOID(); }
Interface::OperationPair WebSocketEngine::SetAssistanceTeleop(bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::EnableVoiceService(bool, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::SwitchAudioSource(std::int32_t, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::SetDialogMode(std::int32_t, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::SetVoiceRecognitionMode(std::int32_t, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }

std::pair<bool, std::string> WebSocketEngine::GetRobotInfo(std::string, std::int32_t, std::int32_t) {
    NotYet(*this, __func__);
    return {false, ""};
}
std::string WebSocketEngine::ParseVersionFromProject(const std::string&) { return ""; }
Interface::OperationPair WebSocketEngine::AddLocationSync(std::string, std::int32_t, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::AddLocationSync(std::string, PoseData, std::int32_t, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::DeleteLocationSync(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
std::vector<std::string> WebSocketEngine::GetAvailableLocationsSync(std::int32_t, std::int32_t) { ORVANTA_PENDING_RETURN({}); }
std::tuple<bool, std::vector<std::string>, std::string> WebSocketEngine::GetMapList(std::int32_t, std::int32_t) {
    return {false, {}, NotYet(*this, __func__)};
}
std::tuple<bool, std::vector<std::string>, std::string> WebSocketEngine::GetImageList(std::int32_t, std::int32_t) {
    return {false, {}, NotYet(*this, __func__)};
}
std::optional<Interface::PoseStamped> WebSocketEngine::GetCurrentPoseSync(std::int32_t, std::int32_t) { ORVANTA_PENDING_RETURN(std::nullopt); }
Interface::OperationPair WebSocketEngine::CreateTask(std::string, std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::ExecuteTask(std::string, std::optional<std::string>, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
std::tuple<bool, std::string, std::string> WebSocketEngine::QueryTaskStatus(std::string, std::int32_t, std::int32_t) {
    return {false, "unknown", NotYet(*this, __func__)};
}
Interface::OperationPair WebSocketEngine::PauseTask(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::ResumeTask(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::StopTask(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
Interface::OperationPair WebSocketEngine::DeleteTask(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_PAIR(); }
std::tuple<bool, std::optional<std::vector<std::string>>, std::string> WebSocketEngine::GetAllTasks(std::int32_t, std::int32_t) {
    return {false, std::nullopt, NotYet(*this, __func__)};
}
void WebSocketEngine::FetchAssetChunk(std::string, std::int32_t, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SetPtzPreset(std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::PublishPtzfCmdVel(float, float, float, float, std::optional<std::string>) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::StopPtz(std::optional<std::string>) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::GetPtzStatus() { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::SetRobotName(std::optional<std::string>) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::GetSystemCapabilities(std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::CheckModuleSupport(std::string, std::int32_t) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::RefreshCapabilities() { ORVANTA_PENDING_VOID(); }

// Inbound transfer messages: logged and dropped until transfers are handled.
void WebSocketEngine::OnBinaryMessageReceived(const std::vector<std::uint8_t>& frame) {
    LogError("Binary frame dropped (opcode " + (frame.empty() ? std::string("none") : std::to_string(frame[0])) + ", " +
             std::to_string(frame.size()) + " bytes): " + NotYet(*this, __func__));
}
void WebSocketEngine::HandleUploadAssetResponse(const std::string&, const std::shared_ptr<const nlohmann::json>&) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::HandleUploadAudioStreamResponse(const std::string&, const std::shared_ptr<const nlohmann::json>&) { ORVANTA_PENDING_VOID(); }
void WebSocketEngine::HandleFetchAssetMetaResponse(const std::string&, const std::shared_ptr<const nlohmann::json>&) { ORVANTA_PENDING_VOID(); }

#undef ORVANTA_PENDING_VOID
#undef ORVANTA_PENDING_RETURN
#undef ORVANTA_PENDING_PAIR

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
