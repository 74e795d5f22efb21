// The local configuration file with any content: read as key and value pairs, first of a key wins.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvanta/core/sdk_logger.h"

namespace Fuzz = Quorvel::OrvantaBot::Fuzz;
namespace Utilities = Quorvel::OrvantaBot::SDK::Utilities;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietProcess("local_config");
    const auto path = Fuzz::WorkFolder("local_config") / "robot_sdk_config.txt";
    Fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    Utilities::LocalConfigParser::Instance()->ParseConfigFile(path.string());
    const auto table = Utilities::LocalConfigParser::ConfigData();
    for (const auto& [k, v] : table.Pairs())
        if (table.Find(k) != &v) __builtin_trap();  // keys are unique without regard to case
    return 0;
}
