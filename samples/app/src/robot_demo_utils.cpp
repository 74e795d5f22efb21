/*
 * Works out the robot's network segment, meaning the first three numbers of an IPv4 address,
 * either from the device's own interfaces or from text that someone supplies.
 */
#include "orvanta/sample/robot_demo_utils.h"

#include <arpa/inet.h>

#include <charconv>

#include "orvanta/core/logger_utils.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"

namespace Quorvel::OrvantaBot::Sample {
namespace {

// The address rebuilt from its four bytes, or nothing when the text is not an IPv4 address.
std::optional<std::string> ParseIpv4(const std::string& text) {
    // Turns away texts without a dot, such as ordinary IPv6 addresses, before the parser is
    // called.
    if (text.find('.') == std::string::npos) return std::nullopt;
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr, buffer, sizeof buffer)) return std::nullopt;
    return std::string(buffer);
}

}  // namespace

// Within one interface the first IPv4 address counts, because the break leaves only the inner
// loop. Across interfaces the last match wins. With no match the default segment is returned.
std::string RobotDemoUtils::getCurrentNetWorkIP() {
    namespace Console = Platform::Console;
    std::string result = kDefaultSegment;
    const auto list = Platform::NetworkInterfaces::List();
    for (const auto& iface : list.interfaces) {
        if (iface.name.find("wlan") == std::string::npos && iface.name.find("eth") == std::string::npos) continue;
        for (const auto& address : iface.addresses) {
            Console::Log(" " + iface.name + " ipaddress : " + address);
            const auto ipv4 = ParseIpv4(address);
            if (!ipv4) continue;
            LoggerUtils::Log(" " + iface.name + " modify systema ipaddress : " + *ipv4, LoggerUtils::LogLevel::Info);
            // Cuts at the last dot, so an address made of 10, 1, 2 and 9 leaves "10.1.2".
            result = ipv4->substr(0, ipv4->rfind('.'));
            break;
        }
    }
    Console::Log("motionHostIP : " + result);
    return result;
}

// Trims blanks and accepts exactly three numbers from 0 to 255: " 10.1.20 " gives "10.1.20", while
// "10.1" gives nothing.
std::optional<std::string> RobotDemoUtils::NormaliseSegment(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);

    int octets = 0;
    std::size_t pos = 0;
    while (true) {
        const auto dot = text.find('.', pos);
        const auto part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Refuses empty parts, as in "10..2" or after a trailing dot, and leading zeros, though a
        // lone "0" passes. Three digits at most also means the value cannot overflow an int.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        // Needed because from_chars accepts a minus sign, and -5 would pass the upper limit below.
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        int value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || end != part.data() + part.size() || value > 255) return std::nullopt;
        ++octets;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (octets != 3) return std::nullopt;
    return std::string(text);
}

}  // namespace Quorvel::OrvantaBot::Sample
