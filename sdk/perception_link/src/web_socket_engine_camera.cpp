// Camera operations, capabilities and robot information.

#include <charconv>
#include <chrono>

#include "engine_text.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "link_log.h"
#include "tcp_probe.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using LogText::Flag;
using LogText::Num;

constexpr std::int32_t kPositionId = 1;
constexpr std::int32_t kPresetId = 2;
constexpr std::int32_t kLightId = 3;
constexpr std::int32_t kStatusId = 4;
constexpr std::int32_t kFocusId = 5;
constexpr std::int32_t kRefreshCapabilitiesId = 300;
constexpr int kCameraHostNumber = 202;

// The time stamp of a camera request: whole seconds of UTC now, no nanoseconds.
ServiceTimestamp Now() {
    const auto sec =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return {sec, 0};
}

PixelBoundingBox FocusBox(std::int32_t focusMode, const std::optional<PixelBoundingBox>& box) {
    if (focusMode != 2) return {};
    return box.value_or(PixelBoundingBox{320, 240, 480, 360});
}

// The host part of a "ws://" or "wss://" URL; nothing (with its error entry) otherwise.
std::optional<std::string> HostOfUrl(const WebSocketEngine& engine, const std::string& url) {
    if (url.empty()) {
        engine.LogError("ServerUrl为空，无法提取IP");
        return std::nullopt;
    }
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        rest = url.substr(6);
    } else {
        engine.LogError("不支持的URL格式: " + url);
        return std::nullopt;
    }
    const auto colon = rest.find(':');
    return colon != std::string::npos && colon != 0 ? rest.substr(0, colon) : rest;
}

// The host with its last octet replaced by `octet`; nothing (with its error entry) when it is not
// four parts whose first three are numbers from 0 to 255.
std::optional<std::string> WithLastOctet(const WebSocketEngine& engine, const std::string& host, int octet) {
    if (host.empty()) {
        engine.LogError("原始IP地址为空");
        return std::nullopt;
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) {
        engine.LogError("IP地址格式不正确: " + host);
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        int value = -1;
        const auto& part = parts[static_cast<std::size_t>(i)];
        const auto r = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size() || value < 0 ||
            value > 255) {
            engine.LogError("IP地址八位组无效: " + part);
            return std::nullopt;
        }
    }
    if (octet < 0 || octet > 255) {
        engine.LogError("新的八位组值无效: " + std::to_string(octet));
        return std::nullopt;
    }
    const auto address = parts[0] + "." + parts[1] + "." + parts[2] + "." + std::to_string(octet);
    engine.LogInfo("IP地址修改: " + host + " -> " + address);
    return address;
}

}  // namespace

void WebSocketEngine::SendCall(const char* category, const char* key, const std::string& args,
                               std::int32_t id) {
    CallService(ServicePath(category, key).value_or(""), args, id);
}

// ---- requests that return at once -----------------------------------------------------------------

void WebSocketEngine::SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) {
    SendCall("camera", "set_ptzf_position",
             Json::ToJson(PtzControlArgs{Now(), relative, {pan, tilt, zoom, focus, 0, false}}), kPositionId);
    LogInfo("Sending PTZ control command: pan=" + Num(pan) + ", tilt=" + Num(tilt) + ", zoom=" + Num(zoom) +
            ", focus=" + std::to_string(focus) + ", relative=" + Flag(relative));
}

void WebSocketEngine::SetPtzPreset(std::int32_t presetId) {
    SendCall("camera", "set_preset", Json::ToJson(PtzPresetArgs{Now(), presetId}), kPresetId);
    LogInfo("Sending PTZ preset command: preset_id=" + std::to_string(presetId));
}

void WebSocketEngine::SetPtzLight(bool enable) {
    SendCall("camera", "light_cmd", enable ? "{\"data\": true}" : "{\"data\": false}", kLightId);
    LogInfo(std::string("Sending PTZ light control command: enable=") + Flag(enable));
}

void WebSocketEngine::GetPtzStatus() {
    SendCall("camera", "get_status", Json::ToJson(Now()), kStatusId);
    LogInfo("Requesting PTZ status information");
}

// Every focus request carries id 5, waiting or not: the answer of one that nobody waits on is
// claimed for it, so a waiting focus call that follows takes its own answer, not that one.
void WebSocketEngine::FocusCallAsync(const char* key, const std::string& args) {
    const auto path = ServicePath("camera", key).value_or("");
    if (IsConnected()) ClaimNextReply(path, kFocusId);
    CallService(path, args, kFocusId);
}

void WebSocketEngine::AutoFocusAsync(std::int32_t focusMode, std::optional<PixelBoundingBox> pixelBbox) {
    FocusCallAsync("auto_focus", Json::ToJson(AutoFocusArgs{focusMode, FocusBox(focusMode, pixelBbox)}));
    LogInfo("Sending async auto focus command: focus_mode=" + std::to_string(focusMode));
}

void WebSocketEngine::SetFocusModeAsync(std::int32_t focusMode) {
    FocusCallAsync("set_focus_mode", Json::ToJson(SetFocusModeArgs{focusMode}));
    LogInfo("Sending async set focus mode command: focus_mode=" + std::to_string(focusMode));
}

// ---- waiting requests --------------------------------------------------------------------------------

bool WebSocketEngine::FocusCall(const char* key, const std::string& args, std::int32_t timeoutMs,
                                const char* name) {
    try {
        const auto reply = CallSync<FocusReply>("camera", key, args, kFocusId, timeoutMs);
        if (!reply) {
            LogError(std::string(name) + " failed: No response received");
            return false;
        }
        const bool ok = reply->result || reply->success || reply->ret;
        LogInfo(std::string(name) + " completed: success=" + Flag(ok));
        return ok;
    } catch (const std::exception& e) {
        LogError(std::string(name) + " error: " + e.what());
        return false;
    }
}

bool WebSocketEngine::AutoFocus(std::int32_t focusMode, std::optional<PixelBoundingBox> pixelBbox,
                                std::int32_t timeoutMs) {
    LogInfo("Sending auto focus command: focus_mode=" + std::to_string(focusMode) +
            ", timeout=" + std::to_string(timeoutMs) + "ms");
    return FocusCall("auto_focus", Json::ToJson(AutoFocusArgs{focusMode, FocusBox(focusMode, pixelBbox)}),
                     timeoutMs, "Auto focus");
}

bool WebSocketEngine::SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs) {
    LogInfo("Sending set focus mode command: focus_mode=" + std::to_string(focusMode) +
            ", timeout=" + std::to_string(timeoutMs) + "ms");
    return FocusCall("set_focus_mode", Json::ToJson(SetFocusModeArgs{focusMode}), timeoutMs,
                     "Set focus mode");
}

Interface::OperationPair WebSocketEngine::CaptureImage(std::string type, std::string imageName,
                                                       std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Capturing image: type=" + type + ", image_name=" + imageName);
    const auto reply = CallSync<CaptureImageResponse>(
        "camera", "capture_image", Json::ToJson(CaptureImageArgs{type, imageName}), id, timeoutMs);
    if (!reply) {
        LogError("Capture image failed: no response or invalid response");
        return {false, "No response or invalid response"};
    }
    LogInfo(std::string("Capture image result: success=") + Flag(reply->values.success) +
            ", message=" + reply->values.message);
    return {reply->values.success, reply->values.message};
}

// ---- speed commands ----------------------------------------------------------------------------------

void WebSocketEngine::MovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed,
                                       std::optional<std::string> robotName) {
    PublishPtzfCmdVel(panSpeed, tiltSpeed, zoomSpeed, focusSpeed, std::move(robotName));
}

void WebSocketEngine::PublishPtzfCmdVel(float pan, float tilt, float zoom, float focus,
                                        std::optional<std::string> robotName) {
    auto client = Client();
    if (!client || !client->IsConnected()) {
        LogError("WebSocket not connected, unable to publish PTZ command.");
        return;
    }
    // The robot name is not part of the message; a command needs one all the same.
    if ((!robotName || robotName->empty()) && RobotName().empty()) {
        LogError("Robot name is unknown, unable to publish PTZ command.");
        return;
    }
    const auto topic = TopicPath("camera", "ptzf_cmd_vel").value_or("");
    auto message = Json::JsonObjectWriter()
                       .String("op", "publish")
                       .String("topic", topic)
                       .Raw("msg", Json::JsonObjectWriter()
                                       .Value("pan", pan)
                                       .Value("tilt", tilt)
                                       .Value("zoom", zoom)
                                       .Value("focus", focus)
                                       .Finish())
                       .String("timestamp", GetTimestamp())
                       .Finish();
    LogInfo("Publishing PTZ cmd_vel: topic=" + topic + ", pan=" + Num(pan) + ", tilt=" + Num(tilt) +
            ", zoom=" + Num(zoom) + ", focus=" + Num(focus));
    client->SendMessage(std::move(message));
}

void WebSocketEngine::StopPtz(std::optional<std::string> robotName) {
    PublishPtzfCmdVel(0, 0, 0, 0, std::move(robotName));
    LogInfo("Sending PTZ stop move command");
}

void WebSocketEngine::SetRobotName(std::optional<std::string> robotName) {
    if (!robotName || robotName->empty()) {
        LogError("Invalid robot name provided.");
        return;
    }
    RobotName(*robotName);
    LogInfo("Robot name set to: " + *robotName);
}

// ---- capabilities ----------------------------------------------------------------------------------------

void WebSocketEngine::GetSystemCapabilities(std::int32_t id) {
    SendCall("system", "get_capabilities", "{}", id);
    LogInfo("Requesting system capabilities");
}

void WebSocketEngine::RefreshCapabilities() {
    LogInfo("手动刷新系统能力");
    GetSystemCapabilities(kRefreshCapabilitiesId);
}

void WebSocketEngine::CheckModuleSupport(std::string moduleName, std::int32_t id) {
    SendCall("system", "check_module_support", Json::ToJson(ModuleSupportCheckArgs{moduleName}), id);
    LogInfo("Checking support for module: " + moduleName);
}

SystemCapabilities WebSocketEngine::GetCapabilities() {
    {
        std::lock_guard lock(_mutex);
        if (_capabilitiesReceived) return _systemCapabilities;
    }
    LogInfo("系统能力尚未获取，返回默认值。请确保WebSocket已连接。");
    return {};
}

namespace {
bool Supported(const ModuleSupport& module) { return module.supported && module.status == "support"; }
}  // namespace

bool WebSocketEngine::IsNavigationSupported() { return Supported(GetCapabilities().navigation); }
bool WebSocketEngine::IsMappingSupported() { return Supported(GetCapabilities().mapping); }
bool WebSocketEngine::IsLocalizationSupported() { return Supported(GetCapabilities().localization); }
bool WebSocketEngine::IsVoiceSupported() { return Supported(GetCapabilities().voice); }
bool WebSocketEngine::IsVisionSupported() { return Supported(GetCapabilities().vision); }

bool WebSocketEngine::IsCapabilitiesReady() {
    std::lock_guard lock(_mutex);
    return _capabilitiesReceived;
}

bool WebSocketEngine::IsPtzSupported() {
    try {
        std::optional<std::string> host;
        try {
            host = HostOfUrl(*this, ServerUrl());
        } catch (const std::exception& e) {
            LogError(std::string("提取IP地址时发生错误: ") + e.what());
        }
        if (!host) {
            LogError("无法从服务器URL中提取IP地址");
            return false;
        }
        std::optional<std::string> address;
        try {
            address = WithLastOctet(*this, *host, kCameraHostNumber);
        } catch (const std::exception& e) {
            LogError(std::string("修改IP地址时发生错误: ") + e.what());
        }
        if (!address) {
            LogError("无法生成PTZ服务IP地址");
            return false;
        }
        const auto settings = Core::GetSettings().perception;
        const int port = settings.cameraProbePort;
        const auto probe = detail::ProbeTcp(*address, port, settings.cameraProbeTimeout);
        if (probe.kind == detail::TcpProbeResult::Kind::Failed)
            LogInfo("PTZ服务连接测试失败 " + *address + ":" + std::to_string(port) + " - " + probe.failure);
        const bool reachable = probe.kind == detail::TcpProbeResult::Kind::Reachable;
        LogInfo("PTZ服务检查: " + *address + " -> " + (reachable ? "可达" : "不可达"));
        return reachable;
    } catch (const std::exception& e) {
        LogError(std::string("检查PTZ支持时发生错误: ") + e.what());
        return false;
    }
}

// ---- robot information ---------------------------------------------------------------------------------

std::pair<bool, std::string> WebSocketEngine::GetRobotInfo(std::string robotNamespace, std::int32_t id,
                                                           std::int32_t timeoutMs) {
    const auto path = "/" + robotNamespace + "/system/get_robot_info";
    LogInfo("Getting robot info from service: " + path);
    const auto reply = CallServiceSync<GetRobotInfoResponse>(path, "{}", id, timeoutMs);
    if (!reply || !reply->values) {
        LogError("Get robot info failed: no response or invalid response");
        return {false, ""};
    }
    const auto project = reply->values->current_project.value_or("");
    const auto version = ParseVersionFromProject(project);
    LogInfo(std::string("Robot info result: result=") + Flag(reply->values->result) +
            ", current_project=" + project + ", parsed_version=" + version);
    return {reply->values->result, version};
}

std::string WebSocketEngine::ParseVersionFromProject(const std::string& projectName) {
    try {
        if (projectName.empty()) return "";
        if (const auto at = projectName.find("_v"); at != std::string::npos && at + 2 < projectName.size())
            return projectName.substr(at + 2);
        if (const auto at = projectName.rfind('v'); at != std::string::npos && at + 1 < projectName.size()) {
            const char first = projectName[at + 1];
            if ((first >= '0' && first <= '9') || first == '.') return projectName.substr(at + 1);
        }
        return "";
    } catch (const std::exception& e) {
        LinkLog{TAG, false}.Error(
            "Failed to parse version from project name '" + projectName + "': " + e.what());
        return "";
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
