#include "orvanta/api/robot_network_client.h"

#include <utility>

#include "api_timers.h"
#include "client_support.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::SDK::API {

namespace snmp = ::robot::middleware::snmp;
using Protocal::Adapter::IRobotAdapter;

namespace {

constexpr const char* kTag = "RobotNetworkClient";

// One scan: reports its outcome once.
struct Scan {
    std::shared_ptr<IRobotAdapter> adapter;
    WifiScanCallback callback;

    void Report(bool success, const std::string& message) const {
        if (callback) Core::CallApplication(kTag, "WifiScanCallback", [&] { callback(success, message); });
    }
    void Fail(const Core::Error& error) const { Report(false, RobotNetworkClient::SCAN_ERROR + error.message); }

    static void ReadStatus(std::shared_ptr<const Scan> scan) {
        auto status = detail::Forward(scan->adapter, [](IRobotAdapter& a) { return a.AdapterGetWifiScanStatus(); });
        status.Then(Core::Inline(), [scan](const Core::Outcome<snmp::WifiScanStatusResponse>& r) {
            if (!r) return scan->Fail(r.Err());
            const auto& reply = r.Value();
            if (reply.success() && reply.scan_completed()) return scan->Report(true, RobotNetworkClient::SCAN_COMPLETED);
            scan->Report(false, reply.message());
        });
    }
};

}  // namespace

void RobotNetworkClient::StartWifiScan(WifiScanCallback callback) {
    auto scan = std::make_shared<const Scan>(Scan{RobotAdapter(), std::move(callback)});
    auto started = detail::Forward(scan->adapter, [](IRobotAdapter& a) { return a.AdapterStartWifiScan(true); });
    started.Then(Core::Inline(), [scan](const Core::Outcome<snmp::SnmpResponse>& r) {
        if (!r) return scan->Fail(r.Err());
        if (!r.Value().success()) return scan->Report(false, r.Value().message());
        const auto wait = Core::GetSettings().facade.wifiScanWait;
        if (detail::ApiTimers().Schedule(wait, [scan] { Scan::ReadStatus(scan); }) == 0)
            scan->Fail(Core::Error::Cancelled("The SDK is shutting down"));
    });
}

Core::Task<snmp::AvailableWifiListResponse> RobotNetworkClient::GetAvailableWifiList() {
    return detail::Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterGetAvailableWifiList(); });
}
Core::Task<snmp::SnmpResponse> RobotNetworkClient::ConnectWifi(std::string ssid, std::string password, std::int32_t wifiType,
                                                               std::int32_t encryption) {
    return detail::Forward(RobotAdapter(), [&](IRobotAdapter& a) {
        return a.AdapterConnectWifiV2(std::move(ssid), std::move(password), wifiType, encryption);
    });
}
Core::Task<snmp::SnmpResponse> RobotNetworkClient::DisconnectWifi(std::int32_t wifiType) {
    return detail::Forward(RobotAdapter(), [&](IRobotAdapter& a) { return a.AdapterDisconnectWifiV2(wifiType); });
}
Core::Task<snmp::WifiStatusResponse> RobotNetworkClient::GetWifiStatus() {
    return detail::Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterGetWifiStatus(); });
}

}  // namespace Quorvel::OrvantaBot::SDK::API
