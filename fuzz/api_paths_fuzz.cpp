// The API path table loaded from a file of any content, then looked up with placeholder values:
// the table either loads or the built-in one stays, and no lookup fails.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvanta/perception_link/api_config_manager.h"

namespace Config = Quorvel::OrvantaBot::SDK::Protocal::Config;
namespace Fuzz = Quorvel::OrvantaBot::Fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietProcess("api_paths");
    Fuzz::Input in(data, size);
    // The lookups come first (short texts), the table file is the rest.
    const std::string category = in.Text(32), key = in.Text(32), name = in.Text(32), value = in.Text(64);
    Fuzz::WriteFile(Fuzz::WorkFolder("api_paths") / "readonly" / "SDK" / "Config" / "ApiConfig_fuzz.json",
                    in.Rest());
    static Config::ApiConfigManager paths;
    paths.LoadConfig("fuzz");
    (void)paths.GetServicePath(category, key);
    (void)paths.GetServicePath(category, key,
                               Config::ApiConfigManager::Parameters{{name, value}, {value, name}});
    (void)paths.GetTopicPath(category, key);
    (void)paths.GetDefaultPort();
    return 0;
}
