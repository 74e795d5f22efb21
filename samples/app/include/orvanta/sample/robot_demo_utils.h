#pragma once
// Host detection for the connect screen: proposes the robot network's segment from the device's
// own IPv4 address. Runs on the caller's thread and blocks while the platform lists its interfaces.

#include <optional>
#include <string>
#include <string_view>

namespace Quorvel::OrvantaBot::Sample {

class RobotDemoUtils {
public:
    RobotDemoUtils() = delete;

    /// The segment of the SDK's default robot hosts (192.168.1.103 and .105).
    static constexpr const char* kDefaultSegment = "192.168.1";

    /// The first three octets of the first IPv4 address of each interface whose name contains
    /// "wlan" or "eth" (the last such interface in the platform's order wins), else the default
    /// segment. Never empty. Writes the address lines to the console and one line per contributing
    /// interface to the file log.
    static std::string getCurrentNetWorkIP();

    /// `text` without surrounding blanks when that is three decimal octets 0 to 255 ("10.20.30";
    /// no sign, no leading zero), else nothing.
    static std::optional<std::string> NormaliseSegment(std::string_view text);
};

}  // namespace Quorvel::OrvantaBot::Sample
