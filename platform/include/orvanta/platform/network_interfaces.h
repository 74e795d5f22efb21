#pragma once
// The device's network interfaces with their IPv4 addresses, for host detection. The list comes
// from getifaddrs(3); tests install a provider of their own.
//
// Thread safety: any thread. A provider installed by SetProvider serves calls that start after it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::Platform {

struct NetworkInterface {
    std::string name;                    // e.g. "wlan0", "eth0", "rmnet_data0"
    std::vector<std::string> addresses;  // text form, IPv4 dotted quads and IPv6, in the platform's order
};

/// The interface list in the platform's order, or the error text when the platform cannot provide
/// it. Interfaces without an address are not listed.
struct InterfaceListResult {
    std::vector<NetworkInterface> interfaces;
    std::optional<std::string> error;
};

namespace NetworkInterfaces {

using Provider = std::function<InterfaceListResult()>;

InterfaceListResult List();
/// Replaces the provider; an empty function restores the platform's own list.
void SetProvider(Provider provider);

}  // namespace NetworkInterfaces

/// Installs a provider for its lifetime (tests).
class ScopedInterfaceProvider {
public:
    explicit ScopedInterfaceProvider(NetworkInterfaces::Provider provider);
    /// A fixed list.
    explicit ScopedInterfaceProvider(std::vector<NetworkInterface> interfaces);
    ~ScopedInterfaceProvider();
    ScopedInterfaceProvider(const ScopedInterfaceProvider&) = delete;
    ScopedInterfaceProvider& operator=(const ScopedInterfaceProvider&) = delete;
};

}  // namespace Quorvel::OrvantaBot::Platform
