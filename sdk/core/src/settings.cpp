#include "orvanta/core/settings.h"

#include <mutex>

namespace Quorvel::OrvantaBot::SDK::Core {
namespace {
std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}
Settings& Current() {
    static Settings settings;
    return settings;
}
}  // namespace

Settings GetSettings() {
    std::lock_guard lock(SettingsMutex());
    return Current();
}

void SetSettings(const Settings& settings) {
    std::lock_guard lock(SettingsMutex());
    Current() = settings;
}

ScopedSettings::ScopedSettings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(SettingsMutex());
    _previous = Current();
    change(Current());
}

ScopedSettings::~ScopedSettings() { SetSettings(_previous); }

}  // namespace Quorvel::OrvantaBot::SDK::Core
