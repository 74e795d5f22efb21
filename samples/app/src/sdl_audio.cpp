/*
 * Records and plays mono sound through SDL. Capture runs on SDL's audio thread, which appends
 * 16-bit samples to a bounded buffer that Take empties from another thread; a mutex guards the
 * buffer and the running total, and a condition variable wakes waiters. Playback has no callback:
 * Play opens a device, queues the whole sound and starts it. Both classes hold a share of SDL's
 * audio subsystem and close their device before giving it back.
 */
#include "orvanta/sample/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;

namespace {
/// Starts SDL's audio subsystem for one object; false (logged) when no driver works.
bool StartAudio(const char* who) {
    // SDL counts these starts, so each successful one needs exactly one SDL_QuitSubSystem; the
    // destructors use _ready to keep that balance.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    Console::LogError(std::string(who) + ": no audio: " + SDL_GetError());
    return false;
}
}  // namespace

// ---- capture -------------------------------------------------------------------------------------

SdlAudioCapture::SdlAudioCapture(std::chrono::seconds keep) : _keep(keep), _ready(StartAudio("SdlAudioCapture")) {}

SdlAudioCapture::~SdlAudioCapture() {
    // The device must be closed first, because its callback writes into this object's members.
    Stop();
    if (_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> SdlAudioCapture::Devices() {
    std::vector<std::string> names;
    if (!_ready) return names;
    const int count = SDL_GetNumAudioDevices(1);
    if (count < 0) return {kDefaultDevice};  // SDL cannot tell: the system's default one may exist
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    char* preferred = nullptr;
    SDL_AudioSpec spec{};
    // Moves the system's default device to the front and keeps the others in order: A, B, C with C
    // preferred becomes C, A, B.
    if (!names.empty() && SDL_GetDefaultAudioInfo(&preferred, &spec, 1) == 0 && preferred) {
        const auto it = std::find(names.begin(), names.end(), std::string(preferred));
        if (it != names.end()) std::rotate(names.begin(), it, it + 1);
        SDL_free(preferred);
    }
    return names;
}

// Restarts from nothing: an earlier recording is stopped, and both its samples and its total are
// dropped. The buffer can be reset here because no callback runs until the new device is opened.
bool SdlAudioCapture::Start(const std::string& device, int sampleRate) {
    Stop();
    if (!_ready || sampleRate <= 0) return false;
    {
        std::lock_guard lock(_mutex);
        _buffer.clear();
        // The limit is in samples: keeping 10 seconds at 16000 Hz gives 160000.
        _capacity = static_cast<std::size_t>(_keep.count()) * static_cast<std::size_t>(sampleRate);
        _total = 0;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;  // 16 ms at 16 kHz: the 60 ms chunks stay even
    want.callback = &SdlAudioCapture::Receive;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts from whatever the device delivers.
    _device = SDL_OpenAudioDevice(device == kDefaultDevice ? nullptr : device.c_str(), 1, &want, &have, 0);
    if (_device == 0) {
        Console::LogError("SdlAudioCapture: cannot open " + device + ": " + SDL_GetError());
        return false;
    }
    // SDL opens devices paused; no samples arrive before this call.
    SDL_PauseAudioDevice(_device, 0);
    return true;
}

// Called by SDL on its audio thread. The length is in bytes, so 512 bytes make 256 samples. When
// the buffer is over capacity the oldest samples go first.
void SdlAudioCapture::Receive(void* self, std::uint8_t* stream, int length) {
    auto& capture = *static_cast<SdlAudioCapture*>(self);
    const std::size_t count = static_cast<std::size_t>(std::max(length, 0)) / sizeof(std::int16_t);
    {
        std::lock_guard lock(capture._mutex);
        for (std::size_t i = 0; i < count; ++i) {
            std::int16_t sample;
            // Copying the bytes avoids assuming that the stream is aligned for 16-bit reads.
            std::memcpy(&sample, stream + i * sizeof(sample), sizeof(sample));
            capture._buffer.push_back(sample);
        }
        while (capture._buffer.size() > capture._capacity) capture._buffer.pop_front();
        // Counts samples that were trimmed as well, so the total keeps growing while the buffer
        // stays bounded.
        capture._total += count;
    }
    capture._captured.notify_all();
}

// Hands over what is buffered and empties it. The total is left alone, so Captured and
// WaitCaptured are unaffected by reads.
std::vector<std::int16_t> SdlAudioCapture::Take() {
    std::lock_guard lock(_mutex);
    std::vector<std::int16_t> out(_buffer.begin(), _buffer.end());
    _buffer.clear();
    return out;
}

void SdlAudioCapture::Stop() {
    if (_device != 0) {
        // Holding the mutex here would deadlock: the close waits for a callback that may itself be
        // waiting for the mutex.
        SDL_CloseAudioDevice(_device);  // waits for the audio thread: no lock held here
        _device = 0;
    }
    std::lock_guard lock(_mutex);
    _buffer.clear();
}

std::uint64_t SdlAudioCapture::Captured() const {
    std::lock_guard lock(_mutex);
    return _total;
}

// The target is a total since Start, not a number of further samples. Returns false if the timeout
// passes first.
bool SdlAudioCapture::WaitCaptured(std::uint64_t samples, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_mutex);
    return _captured.wait_for(lock, timeout, [&] { return _total >= samples; });
}

// ---- playback ------------------------------------------------------------------------------------

SdlAudioPlayback::SdlAudioPlayback() : _ready(StartAudio("SdlAudioPlayback")) {}

SdlAudioPlayback::~SdlAudioPlayback() {
    Stop();
    if (_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The caller must hold the mutex; Play uses it while already locked, where calling Stop would lock
// twice.
void SdlAudioPlayback::CloseLocked() {
    if (_device != 0) SDL_CloseAudioDevice(_device);
    _device = 0;
}

// Replaces any sound still playing and returns as soon as the new one has started. Failures are
// thrown, unlike SdlAudioCapture::Start, which returns false.
void SdlAudioPlayback::Play(std::vector<float> samples, int sampleRate) {
    if (!_ready) throw std::runtime_error("no audio output");
    if (sampleRate <= 0) throw std::runtime_error("bad sample rate");
    std::lock_guard lock(_mutex);
    CloseLocked();
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // fed through SDL's queue
    SDL_AudioSpec have{};
    _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (_device == 0) throw std::runtime_error(std::string("cannot open the audio output: ") + SDL_GetError());
    if (SDL_QueueAudio(_device, samples.data(), static_cast<Uint32>(samples.size() * sizeof(float))) != 0) {
        // The message is copied before closing, since a later SDL call may overwrite it.
        const std::string error = SDL_GetError();
        CloseLocked();
        throw std::runtime_error("cannot queue the audio: " + error);
    }
    SDL_PauseAudioDevice(_device, 0);
}

bool SdlAudioPlayback::Playing() const {
    std::lock_guard lock(_mutex);
    // SDL counts only data not yet passed to the device, so this can turn false while the last
    // block is still sounding.
    return _device != 0 && SDL_GetQueuedAudioSize(_device) > 0;
}

void SdlAudioPlayback::Stop() {
    std::lock_guard lock(_mutex);
    CloseLocked();
}

}  // namespace Quorvel::OrvantaBot::Sample
