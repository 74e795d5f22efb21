#include "orvanta/platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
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
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* addr = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) == nullptr) continue;
        result.interfaces.push_back({it->ifa_name != nullptr ? it->ifa_name : "", text});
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

ScopedInterfaceProvider::~ScopedInterfaceProvider() { NetworkInterfaces::SetProvider({}); }

}  // namespace Quorvel::OrvantaBot::Platform
