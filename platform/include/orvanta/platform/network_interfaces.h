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
    std::string name;          // e.g. "wlan0", "eth0"
    std::string ipv4Address;   // dotted quad, e.g. "192.168.1.42"
};

/// The interface list, or the error text when the platform cannot provide it. Interfaces without
/// an IPv4 address are not listed; the order is the platform's.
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
