#pragma once
// The desktop's text-to-speech: espeak-ng synthesises a phrase on a worker thread of its own and
// hands the sound to a loudspeaker. A new phrase replaces the one being spoken: a synthesis still
// running is abandoned, and the loudspeaker plays the new clip in place of the old one.
//
// espeak-ng is one engine per process: every synthesis of every object is serialised.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/sample/audio_playback.h"
#include "orvanta/sample/local_speech.h"

namespace Quorvel::OrvantaBot::Sample {

class EspeakSpeech final : public ILocalSpeech {
public:
    /// The voice of the sample's phrases (Mandarin; it also reads Latin letters).
    static constexpr const char* kDefaultVoice = "cmn";

    struct Synthesis {
        std::vector<std::int16_t> samples;  // one channel
        int sampleRate = 0;                 // [Hz]
    };

    /// Starts the engine (throws std::runtime_error when espeak-ng or its data is missing).
    explicit EspeakSpeech(std::shared_ptr<IAudioPlayback> output, std::string voice = kDefaultVoice);
    ~EspeakSpeech() override;

    void Speak(const std::string& text) override;

    /// Synthesises `text` (UTF-8) with `voice` on the calling thread; stops early, with what came so
    /// far, once `cancel` is set. Throws std::runtime_error when the engine or the voice fails.
    static Synthesis Synthesize(const std::string& text, const std::string& voice,
                                const std::atomic<bool>* cancel = nullptr);

private:
    void Run(std::stop_token stop);

    const std::shared_ptr<IAudioPlayback> _output;
    const std::string _voice;
    std::mutex _mutex;
    std::condition_variable_any _wake;
    std::optional<std::string> _next;  // the phrase to speak next
    std::atomic<bool> _cancel{false};  // a newer phrase or the end: abandon the synthesis
    std::jthread _worker;              // last: ends first
};

}  // namespace Quorvel::OrvantaBot::Sample
