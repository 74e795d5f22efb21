/*
 * Lists the machine's network interfaces with their IPv4 and IPv6 addresses as text, or asks an
 * installed provider instead. List takes the provider from a mutex-guarded process-wide slot and
 * falls back to getifaddrs when the slot is empty. ScopedInterfaceProvider fills that slot for its
 * lifetime. A failed getifaddrs or a provider's std::exception comes back as error text in the
 * result.
 */
#include "orvanta/platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <mutex>

namespace Quorvel::OrvantaBot::Platform {
namespace {

InterfaceListResult SystemList() {
    InterfaceListResult result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        result.error = std::string("getifaddrs failed: ") + std::strerror(errno);
        return result;
    }
    // getifaddrs gives one entry per address, so eth0 with an IPv4 and an IPv6 address comes up
    // twice and is merged by name into one interface with two addresses.
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An entry may carry no address, and the family can't be read through null.
        if (it->ifa_addr == nullptr) continue;
        const int family = it->ifa_addr->sa_family;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
        else if (family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
        else continue;
        if (inet_ntop(family, raw, text, sizeof text) == nullptr) continue;
        const std::string name = it->ifa_name != nullptr ? it->ifa_name : "";
        auto found = std::find_if(result.interfaces.begin(), result.interfaces.end(),
                                  [&](const NetworkInterface& n) { return n.name == name; });
        if (found == result.interfaces.end()) {
            result.interfaces.push_back({name, {}});
            found = std::prev(result.interfaces.end());
        }
        found->addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return result;
}

std::mutex& ProviderMutex() {
    static std::mutex m;
    return m;
}
NetworkInterfaces::Provider& CurrentProvider() {
    static NetworkInterfaces::Provider provider;
    return provider;
}

}  // namespace

namespace NetworkInterfaces {

InterfaceListResult List() {
    // The copy lets the provider run without the lock, so one that calls SetProvider does not
    // deadlock on the non-recursive mutex.
    Provider provider;
    {
        std::lock_guard lock(ProviderMutex());
        provider = CurrentProvider();
    }
    if (!provider) return SystemList();
    try {
        return provider();
    } catch (const std::exception& e) {
        InterfaceListResult failed;
        failed.error = e.what();
        return failed;
    }
}

void SetProvider(Provider provider) {
    std::lock_guard lock(ProviderMutex());
    CurrentProvider() = std::move(provider);
}

}  // namespace NetworkInterfaces

ScopedInterfaceProvider::ScopedInterfaceProvider(NetworkInterfaces::Provider provider) {
    NetworkInterfaces::SetProvider(std::move(provider));
}

ScopedInterfaceProvider::ScopedInterfaceProvider(std::vector<NetworkInterface> interfaces) {
    NetworkInterfaces::SetProvider([list = std::move(interfaces)] { return InterfaceListResult{list, {}}; });
}

// An empty provider tests as false, which sends the next List back to the system.
ScopedInterfaceProvider::~ScopedInterfaceProvider() { NetworkInterfaces::SetProvider({}); }

}  // namespace Quorvel::OrvantaBot::Platform
