/*
 * Reads the sample's Wi-Fi test settings from a key/value text file and keeps one process-wide
 * copy behind a mutex. Current fills that copy on first use, Set replaces it and Reload reads the
 * file again. Callers get their own copy, so changing it has no effect until it is passed to Set.
 */
#include "orvanta/sample/sample_settings.h"

#include <fstream>
#include <mutex>
#include <optional>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::Sample {
namespace {

std::mutex g_mutex;
std::optional<SampleSettings> g_current;

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

SampleSettings SampleSettings::Load(const std::filesystem::path& path) {
    SampleSettings settings;
    std::ifstream in(path);
    // A file that cannot be opened gives the default settings, not an error.
    if (!in) return settings;
    SDK::Utilities::ConfigTable table;
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // Only the first separator splits, so "key = a=b" gives "key" and "a=b".
        const auto split = trimmed.find_first_of(":=");
        if (split == std::string::npos) continue;
        table.Add(Trim(trimmed.substr(0, split)), Trim(trimmed.substr(split + 1)));
    }
    if (const auto* v = table.Find(kWifiSsidKey)) settings.wifiTestSsid = *v;
    if (const auto* v = table.Find(kWifiPassphraseKey)) settings.wifiTestPassphrase = *v;
    return settings;
}

SampleSettings SampleSettings::Current() {
    std::lock_guard lock(g_mutex);
    if (!g_current) g_current = Load(Platform::PersistentDataPath() / kFileName);
    return *g_current;
}

void SampleSettings::Set(SampleSettings settings) {
    std::lock_guard lock(g_mutex);
    g_current = std::move(settings);
}

void SampleSettings::Reload() {
    // The file is read before the lock is taken, so callers of Current do not wait for the disk.
    auto loaded = Load(Platform::PersistentDataPath() / kFileName);
    std::lock_guard lock(g_mutex);
    g_current = std::move(loaded);
}

}  // namespace Quorvel::OrvantaBot::Sample
