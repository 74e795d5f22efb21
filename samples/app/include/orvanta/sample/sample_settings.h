#pragma once
// The sample application's own settings: values a user of the sample sets for their lab rather than
// constants of the code. They are read from "orvanta_sample_config.txt" in the application's
// persistent data folder, one "key: value" (or "key=value") per line, keys without regard to case,
// "#" starting a comment line; a key the file does not set keeps its default.
//
//   wifi_test_ssid: OrvantaBot_QT58       # the network the motion panel's Wi-Fi connect test joins
//   wifi_test_passphrase: ...             # its pass phrase (never logged nor shown)
//
// Thread safety: Current, Set and Reload may be called from any thread.

#include <filesystem>
#include <string>

namespace Quorvel::OrvantaBot::Sample {

struct SampleSettings {
    static constexpr const char* kFileName = "orvanta_sample_config.txt";
    static constexpr const char* kWifiSsidKey = "wifi_test_ssid";
    static constexpr const char* kWifiPassphraseKey = "wifi_test_passphrase";

    /// The Wi-Fi connect test's network name; default "OrvantaBot_QT58".
    std::string wifiTestSsid = "OrvantaBot_QT58";
    /// The Wi-Fi connect test's pass phrase; default the 12-character test pass phrase.
    std::string wifiTestPassphrase = "PXcrowbindle";

    /// The defaults overlaid with the file at `path` (a missing or unreadable file changes nothing).
    static SampleSettings Load(const std::filesystem::path& path);
    /// The settings in force: loaded from the persistent data folder on first use.
    static SampleSettings Current();
    static void Set(SampleSettings settings);
    /// Reads the file in the persistent data folder again.
    static void Reload();
};

}  // namespace Quorvel::OrvantaBot::Sample
