/*
 * Finds an IPv4 address for reaching the robot by walking the device's network interfaces. The
 * first usable address on a wlan or eth interface decides the result; for the motion and
 * perception host types its last number is replaced by that host's default. An empty text is a
 * successful result, so callers must check for it apart from the error.
 */
#include "orvanta/core/host_detection.h"

#include <arpa/inet.h>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {
namespace {
constexpr const char* TAG = "SDKConnectionManager";

// True for a text that holds a full stop and reads back as an IPv4 address.
bool IsIpv4(const std::string& text) {
    if (text.find('.') == std::string::npos) return false;
    in_addr addr{};
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}
}  // namespace

Core::Outcome<std::string> DetectRobotHost(int hostType) {
    if (!Platform::IsAndroid()) return std::string();
    const auto list = Platform::NetworkInterfaces::List();
    if (list.error) return Core::Error::Io("Network interface list unavailable: " + *list.error);

    std::string result;
    for (const auto& iface : list.interfaces) {
        // Matched anywhere in the name, so "wlan0" and "eth1" both pass.
        if (iface.name.find("wlan") == std::string::npos && iface.name.find("eth") == std::string::npos) continue;
        for (const auto& address : iface.addresses) {
            SDKLogger::LOGI(TAG, " " + iface.name + " ipaddress : " + address);
            if (!IsIpv4(address)) continue;
            result = address;
            if (hostType == RobotHosts::MOTION_HOST_TYPE || hostType == RobotHosts::PERCEPTION_HOST_TYPE) {
                const int last = hostType == RobotHosts::MOTION_HOST_TYPE ? RobotHosts::DEFAULT_MOTION_IP_LAST
                                                                          : RobotHosts::DEFAULT_PERCEPTION_IP_LAST;
                result = address.substr(0, address.rfind('.') + 1) + std::to_string(last);
            }
            SDKLogger::LOGI(TAG, " " + iface.name + " modify systema ipaddress : " + result);
            break;
        }
        // An interface without an IPv4 address leaves the result empty, so the search goes on to
        // the next one.
        if (!result.empty()) break;
    }
    SDKLogger::LOGI(TAG, "motionHostIP : " + result);
    return result;
}

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
