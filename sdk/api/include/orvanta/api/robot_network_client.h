#pragma once
// RobotNetworkClient: the robot's Wi-Fi through the motion link (the robot's network-management
// service): a scan with a one-shot outcome callback, the visible networks, joining and leaving a
// network and the connection state.
//
//   auto net = RobotSDKManager::Instance()->CreateRobotNetworkClient();
//   net->StartWifiScan([](bool ok, const std::string& message) { ... });   // once, ~3 s later
//   auto list = net->GetAvailableWifiList().Get();
//   auto joined = net->ConnectWifi("lab", "pass phrase").Get();           // 2.4 GHz, encryption 1
//
// StartWifiScan asks the robot to scan, waits wifiScanWait (3000 ms; a timer, no thread is held),
// reads the scan state once and reports exactly one outcome to the callback (when one is given):
//   start refused        (false, the reply's message)
//   scan completed       (true, "WiFi scan completed successfully")
//   scan not completed   (false, the reply's message)
//   any error            (false, "WiFi scan error: " + the error's message), a missing adapter included
// A reply's message is passed on as it came, an empty one included (a reply always carries one).
// It never raises. Two scans started one after the other run side by side.
// The other operations answer the adapter's task unchanged: a missing adapter, or an error the
// adapter raises, makes it an already failed task; failure replies that the layers below build
// (success false with the error's text) come back as ordinary results.
// wifiType: 0 the 2.4 GHz network, 1 the 5 GHz network. encryption: the network-management
// service's security code, passed through.
//
// Threads: the scan's callback runs on the SDK's timer thread or where the adapter's task
// completes (a motion-link worker); the other tasks complete where the adapter's do.

#include <cstdint>
#include <memory>
#include <string>

#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/api/client_singleton.h"
#include "orvanta/api/listeners.h"

namespace Quorvel::OrvantaBot::SDK::API {

class RobotNetworkClient : public ClientSingleton<RobotNetworkClient, Protocal::Adapter::IRobotAdapter> {
public:
    static constexpr const char* SCAN_COMPLETED = "WiFi scan completed successfully";
    static constexpr const char* SCAN_ERROR = "WiFi scan error: ";

    void StartWifiScan(WifiScanCallback callback);
    Core::Task<::robot::middleware::snmp::AvailableWifiListResponse> GetAvailableWifiList();
    Core::Task<::robot::middleware::snmp::SnmpResponse> ConnectWifi(std::string ssid, std::string password,
                                                                    std::int32_t wifiType = 0, std::int32_t encryption = 1);
    Core::Task<::robot::middleware::snmp::SnmpResponse> DisconnectWifi(std::int32_t wifiType = 0);
    Core::Task<::robot::middleware::snmp::WifiStatusResponse> GetWifiStatus();

private:
    friend class ClientSingleton<RobotNetworkClient, Protocal::Adapter::IRobotAdapter>;
    using ClientSingleton::ClientSingleton;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
