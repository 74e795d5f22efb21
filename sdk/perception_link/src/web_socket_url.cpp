#include "web_socket_url.h"

#include <cctype>
#include <charconv>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

int DefaultPort(const std::string& scheme) {
    if (scheme == "ws" || scheme == "http") return 80;
    if (scheme == "wss" || scheme == "https") return 443;
    return -1;
}

Core::Outcome<Url> ParseUrl(const std::string& text) {
    const auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0) return Core::Error::InvalidArgument("Invalid URI: The format of the URI could not be determined.");
    Url url;
    for (char c : text.substr(0, sep)) url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto rest = text.substr(sep + 3);
    const auto pathAt = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, pathAt);
    if (pathAt != std::string::npos) {
        url.target = rest.substr(pathAt);
        if (url.target[0] != '/') url.target.insert(0, "/");
        if (const auto hash = url.target.find('#'); hash != std::string::npos) url.target.erase(hash);
    }
    std::string hostPart = authority;
    std::string portPart;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
        hostPart = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
            portPart = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
        if (portPart.empty()) portPart = "-";  // "host:" names no port
    }
    if (hostPart.empty()) return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
    url.host = hostPart;
    if (portPart.empty()) {
        url.port = DefaultPort(url.scheme);
        if (url.port < 0) return Core::Error::InvalidArgument("Invalid URI: The URI scheme is not valid.");
    } else {
        int port = -1;
        auto r = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
        if (r.ec != std::errc() || r.ptr != portPart.data() + portPart.size() || port < 0 || port > 65535)
            return Core::Error::InvalidArgument("Invalid URI: Invalid port specified.");
        url.port = port;
    }
    return url;
}

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string HttpAddressOf(const std::string& webSocketUrl) {
    return ReplaceAll(ReplaceAll(webSocketUrl, "ws://", "http://"), "wss://", "https://");
}

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
