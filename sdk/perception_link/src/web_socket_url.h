#pragma once
// Address parsing of the transport: "scheme://host[:port][/path][?query]" and its parts.

#include <string>

#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

struct Url {
    std::string scheme;  // lower case
    std::string host;
    int port = 0;
    std::string target = "/";
};

/// 80 for "ws" and "http", 443 for "wss" and "https", -1 for any other scheme.
int DefaultPort(const std::string& scheme);
/// An absolute URI; the error text when it is not one (the texts a robot developer knows from the
/// platform's URI class).
Core::Outcome<Url> ParseUrl(const std::string& text);
/// The address with "ws://" and "wss://" turned into "http://" and "https://" (the error record's).
std::string HttpAddressOf(const std::string& webSocketUrl);

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
