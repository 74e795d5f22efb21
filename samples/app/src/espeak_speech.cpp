#include "orvanta/sample/espeak_speech.h"

#include <espeak-ng/speak_lib.h>

#include <stdexcept>
#include <utility>

#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Sample {

namespace {

std::mutex& EngineMutex() {
    static std::mutex m;
    return m;
}

struct Collect {
    std::vector<std::int16_t>* samples;
    const std::atomic<bool>* cancel;
};

int Receive(short* wav, int count, espeak_EVENT* events) {
    // Every event of a call carries the user data of the synthesis it belongs to.
    auto* collect = events ? static_cast<Collect*>(events->user_data) : nullptr;
    if (!collect) return 0;
    if (wav && count > 0) collect->samples->insert(collect->samples->end(), wav, wav + count);
    return collect->cancel && collect->cancel->load() ? 1 : 0;
}

/// The engine's output rate; starts the engine the first time (engine mutex held).
int EngineRate() {
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(&Receive);
        return r;
    }();
    if (rate <= 0) throw std::runtime_error("espeak-ng cannot start (is espeak-ng-data installed?)");
    return rate;
}

}  // namespace

EspeakSpeech::Synthesis EspeakSpeech::Synthesize(const std::string& text, const std::string& voice,
                                                 const std::atomic<bool>* cancel) {
    std::lock_guard lock(EngineMutex());
    Synthesis out;
    out.sampleRate = EngineRate();
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) throw std::runtime_error("espeak-ng has no voice " + voice);
    Collect collect{&out.samples, cancel};
    const espeak_ERROR error = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                            nullptr, &collect);
    if (error != EE_OK) throw std::runtime_error("espeak-ng cannot synthesise (error " + std::to_string(error) + ")");
    return out;
}

EspeakSpeech::EspeakSpeech(std::shared_ptr<IAudioPlayback> output, std::string voice)
    : _output(std::move(output)), _voice(std::move(voice)) {
    {
        std::lock_guard lock(EngineMutex());
        EngineRate();
    }
    _worker = std::jthread([this](std::stop_token stop) { Run(stop); });
}

EspeakSpeech::~EspeakSpeech() {
    {
        // Under the lock: a worker that has just taken a phrase would otherwise clear the flag
        // again and synthesise the whole phrase before it sees the stop.
        std::lock_guard lock(_mutex);
        _cancel = true;
        _next.reset();
    }
    _worker.request_stop();  // wakes its wait
    if (_worker.joinable()) _worker.join();
}

void EspeakSpeech::Speak(const std::string& text) {
    {
        std::lock_guard lock(_mutex);
        _next = text;
        _cancel = true;  // a synthesis still running gives way
    }
    _wake.notify_all();
}

void EspeakSpeech::Run(std::stop_token stop) {
    while (true) {
        std::string text;
        {
            std::unique_lock lock(_mutex);
            if (!_wake.wait(lock, stop, [&] { return _next.has_value(); })) return;
            text = std::move(*_next);
            _next.reset();
            _cancel = false;
        }
        try {
            Synthesis speech = Synthesize(text, _voice, &_cancel);
            if (_cancel || !_output) continue;  // replaced meanwhile, or nowhere to play it
            std::vector<float> clip(speech.samples.size());
            for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<float>(speech.samples[i]) / 32768.0f;
            _output->Play(std::move(clip), speech.sampleRate);
        } catch (const std::exception& e) {
            Platform::Console::LogError(std::string("Failed to speak: ") + e.what());
        }
    }
}

}  // namespace Quorvel::OrvantaBot::Sample
