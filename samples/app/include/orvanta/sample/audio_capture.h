#pragma once
// IAudioCapture: the phone's microphone as the voice panel sees it: 16-bit signed samples, one
// channel, at the rate asked for. Called on the UI thread, except Take during a real-time recording,
// which the voice panel's pacer calls on its own thread (one caller at a time: the UI thread calls
// nothing else on the capture until the pacer is joined). An implementation that captures on a
// thread of its own must guard what Take hands over.

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::Sample {

class IAudioCapture {
public:
    virtual ~IAudioCapture() = default;

    /// Whether the user allowed the microphone (platforms without a permission answer true).
    virtual bool HasPermission() const { return true; }
    /// Asks the platform for the permission; the answer comes later (HasPermission).
    virtual void RequestPermission() {}
    /// The microphones, the default one first; empty when there is none.
    virtual std::vector<std::string> Devices() = 0;
    /// Starts capturing from `device` at `sampleRate` Hz, mono, 16-bit; false when it cannot.
    virtual bool Start(const std::string& device, int sampleRate) = 0;
    /// The samples captured since the start or the previous Take, oldest first.
    virtual std::vector<std::int16_t> Take() = 0;
    /// Ends the capture; samples not yet taken are dropped. Nothing when none runs.
    virtual void Stop() = 0;
};

/// A capture sample as 16-bit PCM: below -1 gives -32767, not a number 0, otherwise
/// min(x, 1) * 32767 truncated toward zero.
std::int16_t PcmSample(float x);
/// Little-endian bytes of `samples`, two per sample.
std::vector<std::uint8_t> PcmBytes(const std::vector<std::int16_t>& samples);

}  // namespace Quorvel::OrvantaBot::Sample
