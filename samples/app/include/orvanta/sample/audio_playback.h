#pragma once
// IAudioPlayback: the phone's loudspeaker as the sample sees it: one channel of float samples
// (-1 to 1) at a given rate. Play may be called from any thread.

#include <vector>

namespace Quorvel::OrvantaBot::Sample {

class IAudioPlayback {
public:
    virtual ~IAudioPlayback() = default;
    /// Plays `samples` at `sampleRate` Hz in place of what plays now and returns at once; throws
    /// std::runtime_error when the sound cannot be played.
    virtual void Play(std::vector<float> samples, int sampleRate) = 0;
};

}  // namespace Quorvel::OrvantaBot::Sample
