#include "orvanta/sample/voice_devices.h"

#include <mutex>
#include <utility>

namespace Quorvel::OrvantaBot::Sample {

namespace {
std::mutex gMutex;
VoiceDevices gDevices;
}  // namespace

VoiceDevices InstallVoiceDevices(VoiceDevices devices) {
    std::lock_guard lock(gMutex);
    return std::exchange(gDevices, std::move(devices));
}

VoiceDevices InstalledVoiceDevices() {
    std::lock_guard lock(gMutex);
    return gDevices;
}

}  // namespace Quorvel::OrvantaBot::Sample
