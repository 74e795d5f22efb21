#include "orvanta/core/settings.h"

#include <mutex>

namespace Quorvel::OrvantaBot::SDK::Core {
namespace {
// Neither is ever destroyed: threads that end during static destruction (the file log's writer)
// still read the settings.
std::mutex& SettingsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
Settings& Current() {
    static auto* settings = new Settings;
    return *settings;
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
