// GrpcEngine's queries (status, identity, errors, joints, lights, power), the explicit handshake
// and the generic call, and the Wi-Fi operations.
//
// Failure values stay distinct in the types: an empty reply is a default message, no reply an
// empty optional, no value an empty optional text, and a query that fails hands back a failed task.

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "engine_operations.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Core::Common::RobotType;
using Utilities::SDKLogger;

namespace {

// One bounded unary call through `client`; NotConnected without one.
template <class Q, class R>
Core::Outcome<R> Call(const std::shared_ptr<Client>& client, Core::Outcome<R> (Client::*rpc)(const Q&, const mw::CallOptions&),
                      const Q& request, const WorkGate& gate) {
    if (!client) return NoClientError();
    return (client.get()->*rpc)(request, BoundedCall(gate));
}

std::string Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

template <class T, class Work>
Task<T> GrpcEngine::RunQuery(SourceSlot& slot, Work work) {
    const std::stop_source source = slot.Replace();
    Core::Promise<T> promise;
    auto task = promise.GetTask();
    Core::BackgroundPool().Post([this, promise, token = source.get_token(), work = std::move(work)]() mutable {
        auto pass = _ops->gate.Enter();
        if (!pass || token.stop_requested()) {  // replaced by a newer call before it began
            promise.Cancel();
            return;
        }
        try {
            promise.SetValue(work());
        } catch (const Core::SdkException& e) {
            promise.SetError(e.error());
        } catch (const std::exception& e) {
            promise.SetError(Core::Error::Failed(e.what()));
        }
    });
    return task;
}

// --- Status ------------------------------------------------------------------------------------

Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatus() {
    mcs::NullRequest request;
    request.set_dummy(true);
    return RunQuery<std::optional<mcs::CommonStatusReply>>(
        _ops->getSystemStatusCancellationTokenSource, [this, request] { return GetSystemStatusAsync(request).Get(); });
}

Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatusAsync(mcs::NullRequest nullRequest) {
    using Result = std::optional<mcs::CommonStatusReply>;
    const auto client = Client();
    if (!client) {
        SDKLogger::LOGD(TAG, "Cannot get system status - client is null");
        return Task<Result>::FromValue(std::nullopt);
    }
    nullRequest.set_from(_controlMode.load());  // our copy: the caller's object stays as it was
    SDKLogger::LOGD(TAG, "send get system status command");
    auto reply = Call(client, &Client::GetCommonStatus, nullRequest, _ops->gate);
    if (!reply) {
        SDKLogger::LOGE(TAG, "send get system status exception: " + reply.Err().message);
        return Task<Result>::FromValue(std::nullopt);
    }
    SDKLogger::LOGD(TAG, fmt::format("get system status result scene : {} speed : {}", NameOf(reply.Value().cur_scene()),
                                     reply.Value().cur_speed()));
    return Task<Result>::FromValue(std::move(reply).Value());
}

void GrpcEngine::StopGetSystemStatus() {
    _ops->getSystemStatusCancellationTokenSource.Cancel(/*clear=*/true);
    SDKLogger::LOGI(TAG, "StopGetSystemStatus");
}

Task<std::optional<mw::rps::EstopStateResponse>> GrpcEngine::GetEStopState(mw::common::Empty empty) {
    return RunQuery<std::optional<mw::rps::EstopStateResponse>>(
        _ops->getEStopStatusCancellationTokenSource, [this, empty]() -> std::optional<mw::rps::EstopStateResponse> {
            auto reply = Call(Client(), &Client::RpsGetEstopState, empty, _ops->gate);
            if (!reply) {
                SDKLogger::LOGE(TAG, "get estop status exception: " + reply.Err().message);
                return std::nullopt;
            }
            SDKLogger::LOGI(TAG, fmt::format("get estop status : {}", BoolText(reply.Value().is_estop())));
            return std::move(reply).Value();
        });
}

// --- Identity ----------------------------------------------------------------------------------

Task<std::string> GrpcEngine::GetRobotName() {
    return GetRobotNameAsync(_ops->getRobotNameCancellationTokenSource.Replace().get_token());
}

Task<std::string> GrpcEngine::GetRobotNameAsync(std::stop_token token) {
    Core::Promise<std::string> promise;
    auto task = promise.GetTask();
    Core::BackgroundPool().Post([this, promise, token] {
        auto pass = _ops->gate.Enter();
        if (!pass || token.stop_requested()) {
            promise.Cancel();
            return;
        }
        mcs::RobotNameReply name;
        if (const auto client = Client(); !client) {
            SDKLogger::LOGE(TAG, "Cannot get robot name - client is null");
        } else {
            mcs::McIndexRequest request;
            request.set_index(1);
            auto reply = Call(client, &Client::GetRobotName, request, _ops->gate);
            if (!reply) {
                SDKLogger::LOGE(TAG, IsRpcError(reply.Err()) ? fmt::format("RPC error getting robot name: {}", CodeName(reply.Err()))
                                                             : "Error getting robot name: " + reply.Err().message);
            } else {
                name = std::move(reply).Value();
                SDKLogger::LOGD(TAG, name.name().empty() ? "Robot name is empty (server may not be fully initialized)"
                                                         : "Robot name: " + name.name());
            }
        }
        SDKLogger::LOGI(TAG, "robotNameReply : " + name.name());
        promise.SetValue(name.name());
    });
    return task;
}

namespace {

// The robot's type text: a decimal number (any 32-bit value) or a member name in any case.
std::optional<RobotType> ParseRobotTypeText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+') {
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const char* last = text.data() + text.size();
        std::int32_t number = 0;
        const auto [end, ec] = std::from_chars(first, last, number);
        if (ec != std::errc() || end != last || first == last) return std::nullopt;
        return static_cast<RobotType>(number);
    }
    return Core::Common::ParseRobotType(text, /*ignoreCase=*/true);
}

}  // namespace

Task<RobotType> GrpcEngine::GetRobotType() {
    return RunQuery<RobotType>(_ops->getRobotTypeCancellationTokenSource, [this] {
        const auto client = Client();
        if (!client) {
            SDKLogger::LOGE(TAG, "Cannot get robot type - client is null, returning default: TK");
            return RobotType::TK;
        }
        mcs::NullRequest request;
        request.set_dummy(true);
        request.set_from(_controlMode.load());
        auto reply = Call(client, &Client::GetRobotType, request, _ops->gate);
        if (!reply) {
            SDKLogger::LOGE(TAG, IsRpcError(reply.Err())
                                     ? fmt::format("RPC error getting robot type: {}, using default: TK", CodeName(reply.Err()))
                                     : "Error getting robot type: " + reply.Err().message + ", using default: TK");
            return RobotType::TK;
        }
        const std::string& text = reply.Value().robot_type();
        if (text.empty()) {
            SDKLogger::LOGW(TAG, "Robot type data is empty, using default: TK");
            return RobotType::TK;
        }
        SDKLogger::LOGI(TAG, "Robot type: " + text);
        if (auto type = ParseRobotTypeText(Trim(text))) return *type;
        SDKLogger::LOGW(TAG, "Failed to parse robot type: " + text + ", using default: TK");
        return RobotType::TK;
    });
}

Task<std::string> GrpcEngine::GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest robotVersionInfoRequest) {
    return RunQuery<std::string>(_ops->getRobotSystemVersionCancellationTokenSource, [this, robotVersionInfoRequest] {
        const auto client = Client();
        if (!client) {
            SDKLogger::LOGE(TAG, "Cannot get robot version - client is null");
            return std::string();
        }
        auto reply = Call(client, &Client::GetRobotVersionInfo, robotVersionInfoRequest, _ops->gate);
        if (!reply) {
            SDKLogger::LOGE(TAG, IsRpcError(reply.Err()) ? fmt::format("RPC error getting robot version: {}", CodeName(reply.Err()))
                                                         : "Error getting robot version: " + reply.Err().message);
            return std::string();
        }
        const std::string& json = reply.Value().json_data();
        if (json.empty()) {
            SDKLogger::LOGW(TAG, "Robot version data is empty");
        } else {
            SDKLogger::LOGD(TAG, "Robot version: " + json);
        }
        return json;
    });
}

mcs::McVersionReply GrpcEngine::GetSystemVersion(mcs::NullRequest) { throw Core::SdkException(Core::Error::NotImplemented()); }
mcs::ErrorListReply GrpcEngine::GetHistoryError(mcs::NullRequest) { throw Core::SdkException(Core::Error::NotImplemented()); }

// --- Errors and joints -------------------------------------------------------------------------

Task<std::optional<std::string>> GrpcEngine::GetLatestError(mcs::NullRequest nullRequest) {
    return RunQuery<std::optional<std::string>>(
        _ops->getLatestErrorCancellationTokenSource, [this, nullRequest]() mutable -> std::optional<std::string> {
            const auto client = Client();
            if (!client) return std::nullopt;
            nullRequest.set_from(_controlMode.load());
            auto reply = Call(client, &Client::GetLatestError, nullRequest, _ops->gate);
            if (!reply) {
                SDKLogger::LOGE(TAG, "send get latest error exception: " + reply.Err().message);
                return std::nullopt;
            }
            return reply.Value().error_code();
        });
}

Task<std::optional<mcs::ErrorExtReply>> GrpcEngine::GetLatestErrorExt(mcs::NullRequest nullRequest) {
    return RunQuery<std::optional<mcs::ErrorExtReply>>(
        _ops->getLatestErrorExtCancellationTokenSource, [this, nullRequest]() mutable -> std::optional<mcs::ErrorExtReply> {
            const auto client = Client();
            if (!client) {
                SDKLogger::LOGD(TAG, "get latest error ext : ");
                return std::nullopt;
            }
            nullRequest.set_from(_controlMode.load());
            auto reply = Call(client, &Client::GetLatestErrorExt, nullRequest, _ops->gate);
            if (!reply) {
                SDKLogger::LOGE(TAG, "send get latest error ext exception: " + reply.Err().message);
                return std::nullopt;
            }
            SDKLogger::LOGD(TAG, "get latest error ext : " +
                                     (reply.Value().has_value() ? std::to_string(reply.Value().value().error_code()) : ""));
            return std::move(reply).Value();
        });
}

std::optional<mcs::JointsStatusReply> GrpcEngine::GetJointsStatus(mcs::NullRequest nullRequest) {
    const auto client = Client();
    if (!client) return std::nullopt;
    auto reply = Call(client, &Client::GetJointsStatus, nullRequest, _ops->gate);
    if (!reply) {
        SDKLogger::LOGE(TAG, "get joints status exception: " + reply.Err().message);
        return mcs::JointsStatusReply();
    }
    return std::move(reply).Value();
}

Task<std::optional<mcs::JointsActivePVQReply>> GrpcEngine::GetJointsActivePVQ(mcs::NullRequest nullRequest) {
    return RunQuery<std::optional<mcs::JointsActivePVQReply>>(
        _ops->jointsPVQCancellationTokenSource, [this, nullRequest]() -> std::optional<mcs::JointsActivePVQReply> {
            const auto client = Client();
            if (!client) {
                SDKLogger::LOGD(TAG, "get joints active pvq");
                return std::nullopt;
            }
            auto reply = Call(client, &Client::GetJointsPVQ, nullRequest, _ops->gate);
            if (!reply) {
                SDKLogger::LOGE(TAG, "get joints active pvq exception: " + reply.Err().message);
                return mcs::JointsActivePVQReply();
            }
            SDKLogger::LOGD(TAG, "get joints active pvq");
            return std::move(reply).Value();
        });
}

// --- Lights and power --------------------------------------------------------------------------

namespace {

// A light request: its before-entry, its after-entry from the reply, its error entry's lead.
struct LightLines {
    std::string before;
    std::string (*after)(const mw::rps::RpsResponse&);
    const char* error;
};

}  // namespace

// The worker of a light request.
template <class Q>
auto LightWork(GrpcEngine* engine, const WorkGate* gate,
               Core::Outcome<mw::rps::RpsResponse> (Client::*rpc)(const Q&, const mw::CallOptions&), Q request,
               LightLines lines) {
    return [=] {
        SDKLogger::LOGI(GrpcEngine::TAG, lines.before);
        auto reply = Call(engine->Client(), rpc, request, *gate);
        if (!reply) {
            SDKLogger::LOGE(GrpcEngine::TAG, lines.error + reply.Err().message);
            return mw::rps::RpsResponse();
        }
        SDKLogger::LOGI(GrpcEngine::TAG, lines.after(reply.Value()));
        return std::move(reply).Value();
    };
}

namespace {
std::string SuccessAndMessage(const char* lead, const mw::rps::RpsResponse& r) {
    return fmt::format("{}{}, message: {}", lead, BoolText(r.success()), r.message());
}
}  // namespace

Task<mw::rps::RpsResponse> GrpcEngine::SetLightingStyle(mw::rps::SetLightStyleRequest lightStyleRequest) {
    const LightLines lines{fmt::format("send set light emoji command : {}", lightStyleRequest.style()),
                           [](const mw::rps::RpsResponse& r) { return fmt::format("set light emoji result: {}", BoolText(r.success())); },
                           "set light emoji exception: "};
    return RunQuery<mw::rps::RpsResponse>(_ops->setLightingStyleCancellationTokenSource,
                                          LightWork(this, &_ops->gate, &Client::SetRpsLightStyle, lightStyleRequest, lines));
}

Task<mw::rps::RpsResponse> GrpcEngine::SetFlashLight(std::int32_t flashIndex, bool enable) {
    mw::rps::SetFlashLightRequest request;
    request.set_flash_index(flashIndex);
    request.set_enable(enable);
    const LightLines lines{fmt::format("send set flash light command: flashIndex={}, enable={}", flashIndex, BoolText(enable)),
                           [](const mw::rps::RpsResponse& r) { return SuccessAndMessage("set flash light result: ", r); },
                           "set flash light exception: "};
    return RunQuery<mw::rps::RpsResponse>(_ops->setFlashLightCancellationTokenSource,
                                          LightWork(this, &_ops->gate, &Client::SetRpsFlashLight, request, lines));
}

Task<mw::rps::RpsResponse> GrpcEngine::SetBackLightStyle(std::int32_t backStyle) {
    mw::rps::SetBackLightStyleRequest request;
    request.set_back_style(backStyle);
    const LightLines lines{fmt::format("send set back light style command: backStyle={}", backStyle),
                           [](const mw::rps::RpsResponse& r) { return SuccessAndMessage("set back light style result: ", r); },
                           "set back light style exception: "};
    return RunQuery<mw::rps::RpsResponse>(_ops->setBackLightStyleCancellationTokenSource,
                                          LightWork(this, &_ops->gate, &Client::SetRpsBackLightStyle, request, lines));
}

Task<bool> GrpcEngine::GetChargingStatus() {
    return RunQuery<bool>(_ops->getChargingStatusCancellationTokenSource, [this] {
        auto reply = Call(Client(), &Client::RpsGetChargingStatus, mw::common::Empty(), _ops->gate);
        if (!reply) throw Core::SdkException(reply.Err());
        SDKLogger::LOGD(TAG, fmt::format("get charging status : {}", BoolText(reply.Value().is_charging())));
        return reply.Value().is_charging();
    });
}

Task<std::int32_t> GrpcEngine::GetBatteryLevel() {
    return RunQuery<std::int32_t>(_ops->getBatteryLevelCancellationTokenSource, [this] {
        auto reply = Call(Client(), &Client::RpsGetBatteryLevel, mw::common::Empty(), _ops->gate);
        if (!reply) throw Core::SdkException(reply.Err());
        SDKLogger::LOGD(TAG, fmt::format("get battery level : {}", reply.Value().battery_level()));
        return reply.Value().battery_level();
    });
}

// --- Handshake and generic call ----------------------------------------------------------------

Task<mw::ServerInfoResponse> GrpcEngine::ShakeHands(mw::ClientInfoRequest clientInfoRequest) {
    return RunQuery<mw::ServerInfoResponse>(_ops->shakeHandsCancellationTokenSource, [this, clientInfoRequest] {
        SDKLogger::LOGI(TAG, "send shake hand client version: " + clientInfoRequest.client_version());
        auto reply = Call(Client(), &Client::ShakeHands, clientInfoRequest, _ops->gate);
        if (!reply) {
            SDKLogger::LOGE(TAG, "send shake hand exception: " + reply.Err().message);
            return mw::ServerInfoResponse();
        }
        SDKLogger::LOGI(TAG, "shake hand result server version : " + reply.Value().server_version());
        return std::move(reply).Value();
    });
}

Task<mw::GenericResponse> GrpcEngine::GenericCall(mw::GenericRequest genericRequest) {
    return RunQuery<mw::GenericResponse>(_ops->genericCallCancellationTokenSource, [this, genericRequest] {
        SDKLogger::LOGI(TAG, "send genericCall method name : " + genericRequest.method_name());
        auto reply = Call(Client(), &Client::GenericCall, genericRequest, _ops->gate);
        if (!reply) {
            SDKLogger::LOGE(TAG, "send genericCall exception: " + reply.Err().message);
            return mw::GenericResponse();
        }
        SDKLogger::LOGI(TAG, fmt::format("send genericCall result : {}", BoolText(reply.Value().success())));
        return std::move(reply).Value();
    });
}

// --- Wi-Fi -------------------------------------------------------------------------------------

namespace {

const char* WifiTypeText(mw::snmp::WifiType type) { return type == mw::snmp::WIFI_5G ? "Wifi5G" : "Wifi24G"; }

// `text` with every occurrence of `secret` masked.
std::string Masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), "***");
    return text;
}

// One Wi-Fi operation on the caller's thread: a settled task with the robot's reply, or with the
// failure reply that `fail` fills from the error's message.
template <class Q, class R>
Task<R> Wifi(const std::shared_ptr<Client>& client, Core::Outcome<R> (Client::*rpc)(const Q&, const mw::CallOptions&),
             const Q& request, const WorkGate& gate, const std::string& before, std::string (*after)(const R&),
             const char* error, void (*fail)(R&, const std::string&), const std::string& secret = {}) {
    SDKLogger::LOGI(GrpcEngine::TAG, before);
    auto reply = Call(client, rpc, request, gate);
    if (!reply) {
        const std::string message = Masked(reply.Err().message, secret);
        SDKLogger::LOGE(GrpcEngine::TAG, error + message);
        R failure;
        fail(failure, message);
        return Task<R>::FromValue(std::move(failure));
    }
    SDKLogger::LOGI(GrpcEngine::TAG, after(reply.Value()));
    return Task<R>::FromValue(std::move(reply).Value());
}

template <class R>
void SuccessFalse(R& r, const std::string& message) {
    r.set_success(false);
    r.set_message(message);
}

std::string SnmpResult(const char* lead, const mw::snmp::SnmpResponse& r) {
    return fmt::format("{}success={}, message={}", lead, BoolText(r.success()), r.message());
}

}  // namespace

Task<mw::snmp::SnmpResponse> GrpcEngine::StartWifiScan(mw::snmp::WifiScanRequest wifiScanRequest) {
    return Wifi(Client(), &Client::StartWifiScan, wifiScanRequest, _ops->gate,
                fmt::format("send start wifi scan command, enable: {}", BoolText(wifiScanRequest.enable())),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("start wifi scan result: ", r); },
                "start wifi scan exception: ", &SuccessFalse<mw::snmp::SnmpResponse>);
}

Task<mw::snmp::WifiScanStatusResponse> GrpcEngine::GetWifiScanStatus(mw::snmp::SnmpRequest snmpRequest) {
    return Wifi(Client(), &Client::GetWifiScanStatus, snmpRequest, _ops->gate, "send get wifi scan status command",
                +[](const mw::snmp::WifiScanStatusResponse& r) {
                    return fmt::format("get wifi scan status result: success={}, scanCompleted={}", BoolText(r.success()),
                                       BoolText(r.scan_completed()));
                },
                "get wifi scan status exception: ", &SuccessFalse<mw::snmp::WifiScanStatusResponse>);
}

Task<mw::snmp::AvailableWifiListResponse> GrpcEngine::GetAvailableWifiList(mw::snmp::SnmpRequest snmpRequest) {
    return Wifi(Client(), &Client::GetAvailableWifiList, snmpRequest, _ops->gate, "send get available wifi list command",
                +[](const mw::snmp::AvailableWifiListResponse& r) {
                    return fmt::format("get available wifi list result: success={}, 2.4G count={}, 5G count={}",
                                       BoolText(r.success()), r.wifi_2_4g_list_size(), r.wifi_5g_list_size());
                },
                "get available wifi list exception: ", &SuccessFalse<mw::snmp::AvailableWifiListResponse>);
}

Task<mw::snmp::WifiStatusResponse> GrpcEngine::GetWifiStatus(mw::snmp::SnmpRequest snmpRequest) {
    return Wifi(Client(), &Client::GetWifiStatus, snmpRequest, _ops->gate, "send get wifi status command",
                +[](const mw::snmp::WifiStatusResponse& r) {
                    return fmt::format("get wifi status result: isLinked={}, wifi2.4g={}, wifi5g={}", BoolText(r.is_linked()),
                                       r.wifi_2_4g_name(), r.wifi_5g_name());
                },
                "get wifi status exception: ", +[](mw::snmp::WifiStatusResponse&, const std::string&) {});  // all defaults
}

Task<mw::snmp::SnmpResponse> GrpcEngine::ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2) {
    // The password goes to the robot only: into no log entry and no error text.
    return Wifi(Client(), &Client::ConnectWifiV2, connectWifiRequestV2, _ops->gate,
                fmt::format("send connect wifi v2 command, ssid: {}, wifiType: {}, encryption: {}", connectWifiRequestV2.ssid(),
                            WifiTypeText(connectWifiRequestV2.wifi_type()), connectWifiRequestV2.encryption()),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("connect wifi v2 result: ", r); },
                "connect wifi v2 exception: ", &SuccessFalse<mw::snmp::SnmpResponse>, connectWifiRequestV2.password());
}

Task<mw::snmp::SnmpResponse> GrpcEngine::DisconnectWifiV2(mw::snmp::DisconnectWifiRequest disconnectWifiRequest) {
    return Wifi(Client(), &Client::DisconnectWifiV2, disconnectWifiRequest, _ops->gate,
                fmt::format("send disconnect wifi v2 command, wifiType: {}", WifiTypeText(disconnectWifiRequest.wifi_type())),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("disconnect wifi v2 result: ", r); },
                "disconnect wifi v2 exception: ", &SuccessFalse<mw::snmp::SnmpResponse>);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
