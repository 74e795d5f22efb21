#pragma once
// The desktop's microphone and loudspeaker through SDL2's audio subsystem (each object holds the
// subsystem while it lives). SDL's own environment variables choose the driver: with
// SDL_AUDIODRIVER=disk the microphone reads SDL_DISKAUDIOFILEIN and the loudspeaker writes
// SDL_DISKAUDIOFILE, at the pace SDL_DISKAUDIODELAY gives; they are read when the subsystem starts
// and when a device opens.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "orvanta/sample/audio_capture.h"
#include "orvanta/sample/audio_playback.h"

namespace Quorvel::OrvantaBot::Sample {

/// Captures 16-bit mono samples on SDL's audio thread into a buffer that keeps the last `keep` of
/// audio (older samples not yet taken are dropped first), handed over by Take on the UI thread.
class SdlAudioCapture final : public IAudioCapture {
public:
    /// The name of the system's default microphone when SDL cannot list the devices.
    static constexpr const char* kDefaultDevice = "Default microphone";

    explicit SdlAudioCapture(std::chrono::seconds keep = std::chrono::seconds(60));
    ~SdlAudioCapture() override;
    SdlAudioCapture(const SdlAudioCapture&) = delete;
    SdlAudioCapture& operator=(const SdlAudioCapture&) = delete;

    std::vector<std::string> Devices() override;
    bool Start(const std::string& device, int sampleRate) override;
    std::vector<std::int16_t> Take() override;
    void Stop() override;

    /// Samples captured since the last Start, taken or not.
    std::uint64_t Captured() const;
    /// Waits until Captured() reaches `samples`; false after `timeout`.
    bool WaitCaptured(std::uint64_t samples, std::chrono::milliseconds timeout) const;

private:
    static void Receive(void* self, std::uint8_t* stream, int length);

    const std::chrono::seconds _keep;
    bool _ready = false;          // the audio subsystem started
    std::uint32_t _device = 0;    // the open capture device (UI thread)
    mutable std::mutex _mutex;    // guards what follows, shared with SDL's audio thread
    mutable std::condition_variable _captured;
    std::deque<std::int16_t> _buffer;
    std::size_t _capacity = 0;
    std::uint64_t _total = 0;
};

/// Plays each clip through SDL's default output device, opened afresh for it (the previous clip
/// ends); the device stays open, silent, until the next clip or the object's end.
class SdlAudioPlayback final : public IAudioPlayback {
public:
    SdlAudioPlayback();
    ~SdlAudioPlayback() override;
    SdlAudioPlayback(const SdlAudioPlayback&) = delete;
    SdlAudioPlayback& operator=(const SdlAudioPlayback&) = delete;

    void Play(std::vector<float> samples, int sampleRate) override;
    /// Whether part of the last clip is still waiting for the device.
    bool Playing() const;
    /// Ends the playback and closes the device (the disk driver's file is complete afterwards).
    void Stop();

private:
    void CloseLocked();

    bool _ready = false;
    mutable std::mutex _mutex;
    std::uint32_t _device = 0;
};

}  // namespace Quorvel::OrvantaBot::Sample
