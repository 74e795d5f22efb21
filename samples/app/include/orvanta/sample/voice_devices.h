#pragma once
// The sound devices the voice panels of this process use: the application installs its own at
// start-up (the desktop build: SDL2 and espeak-ng); a panel takes them when it is built. Nothing is
// installed by default, so a panel without them finds no microphone, no loudspeaker and no speech
// engine (tests hand a panel their fakes directly).

#include <functional>
#include <memory>

#include "orvanta/sample/audio_capture.h"
#include "orvanta/sample/audio_playback.h"
#include "orvanta/sample/local_speech.h"

namespace Quorvel::OrvantaBot::Sample {

struct VoiceDevices {
    std::function<std::shared_ptr<IAudioCapture>()> microphone;
    std::function<std::shared_ptr<IAudioPlayback>()> speaker;
    std::function<std::shared_ptr<ILocalSpeech>()> speech;
};

/// Installs `devices` for the panels built from now on; returns the ones installed before.
VoiceDevices InstallVoiceDevices(VoiceDevices devices);
VoiceDevices InstalledVoiceDevices();

}  // namespace Quorvel::OrvantaBot::Sample
