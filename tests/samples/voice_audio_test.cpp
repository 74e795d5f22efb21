// The voice panel's sound on the desktop. SDL's disk audio driver reads a known PCM file as the
// microphone and writes the loudspeaker to a file: what the simulated perception computer received
// (batch and real time), the file kept and the sound played back are compared with it. espeak-ng
// synthesises a phrase for real.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "orvanta/sample/espeak_speech.h"
#include "orvanta/sample/sdl_audio.h"
#include "voice_panel_test_fixture.h"

namespace {

using namespace VoicePanelTests;
using Sample::EspeakSpeech;
using Sample::SdlAudioCapture;
using Sample::SdlAudioPlayback;

/// A sound without a zero sample (so where it starts in the output can be seen), both signs.
std::vector<std::int16_t> Sound(std::size_t count) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int v = static_cast<int>((i * 37) % 40000) - 20000;
        out[i] = static_cast<std::int16_t>(v == 0 ? 1 : v);
    }
    return out;
}

/// `bytes` hold `sound` and then silence only.
void ExpectSoundThenSilence(const std::vector<std::uint8_t>& bytes, const std::vector<std::int16_t>& sound) {
    const auto expected = Sample::PcmBytes(sound);
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()), bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

/// Runs until `done`, at most `timeout` (the frames are not needed: the audio runs on SDL's thread).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return Quorvel::OrvantaBot::Test::WaitUntil(done, timeout);
}

class DiskAudioTest : public VoicePanelTest {
protected:
    void SetUp() override {
        VoicePanelTest::SetUp();
        // Read when SDL's audio subsystem starts and when a device opens: before either.
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", microphoneFile.c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILE", speakerFile.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "4", 1);  // ms per device buffer: about four times real time
    }
    /// The microphone's file holds `sound`; the panel is built with SDL's devices installed.
    void OpenWithDiskAudio(const std::vector<std::int16_t>& sound) {
        const auto bytes = Sample::PcmBytes(sound);
        std::ofstream(microphoneFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
        capture = std::make_shared<SdlAudioCapture>();
        speaker = std::make_shared<SdlAudioPlayback>();
        Sample::VoiceDevices sdl;
        sdl.microphone = [this] { return capture; };
        sdl.speaker = [this] { return speaker; };
        devices.emplace(std::move(sdl));
        OpenPerception();
        Click("voiceFeature");
        ASSERT_EQ(Voice().audioCapture, capture);
    }
    /// The uploads the panel made so far, once the computer has them all.
    std::vector<Testing::SimAudioPiece> Uploads(std::size_t count) const {
        EXPECT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() == count; }));
        return perception.AudioPieces();
    }

    const std::filesystem::path microphoneFile = dataDir.path() / "microphone.pcm";
    const std::filesystem::path speakerFile = dataDir.path() / "speaker.f32";
    std::shared_ptr<SdlAudioCapture> capture;
    std::shared_ptr<SdlAudioPlayback> speaker;
    std::optional<ScopedVoiceDevices> devices;
};

TEST_F(DiskAudioTest, ABatchRecordingSendsTheMicrophonesSoundAndPlaysItBack) {
    const auto sound = Sound(32000);  // 2 s
    OpenWithDiskAudio(sound);
    Press();
    ASSERT_TRUE(Voice().Recording());
    EXPECT_TRUE(console.Contains("Using microphone device: " + capture->Devices().front()));
    ASSERT_TRUE(capture->WaitCaptured(sound.size(), 20s));
    Release();
    const auto uploads = Uploads(1);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].requestId, 1000);
    EXPECT_EQ(uploads[0].uri.rfind(VoicePanel::kBatchUri, 0), 0u);
    ExpectSoundThenSilence(uploads[0].data, sound);  // the file's end is followed by silence
    Screen()->Files().Flush();
    const auto saved = FileBytes(SavedFile());
    EXPECT_EQ(saved, uploads[0].data);

    // Played back: the output holds the kept recording as floats v / 32768, after some silence.
    Click("voice_play_audio");
    EXPECT_TRUE(console.Contains("Playing last recorded audio: " + SavedFile().string()));
    ASSERT_TRUE(WaitUntil([&] { return !speaker->Playing(); }));
    speaker->Stop();  // closes the output file
    const auto out = FileBytes(speakerFile);
    std::vector<std::int16_t> played(out.size() / sizeof(float));
    for (std::size_t i = 0; i < played.size(); ++i) {
        float x;
        std::memcpy(&x, out.data() + i * sizeof(float), sizeof(float));
        played[i] = static_cast<std::int16_t>(x * 32768.0f);
    }
    const auto start = std::find_if(played.begin(), played.end(), [](std::int16_t v) { return v != 0; });
    ASSERT_NE(start, played.end());
    EXPECT_TRUE(std::all_of(played.begin(), start, [](std::int16_t v) { return v == 0; }));
    const auto tail = Sample::PcmBytes(std::vector<std::int16_t>(start, played.end()));
    ASSERT_GE(tail.size(), saved.size());
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), tail.begin()));
    EXPECT_TRUE(std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(saved.size()), tail.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(DiskAudioTest, ARealtimeRecordingStreamsTheMicrophonesSoundInChunks) {
    ::setenv("SDL_DISKAUDIODELAY", "16", 1);  // about real time: the pacer's chunks hold about 960 samples
    const auto sound = Sound(16000);  // 1 s
    OpenWithDiskAudio(sound);
    Click("voice_mode_realtime");
    Press();
    ASSERT_TRUE(Voice().Recording());
    // The pacer sends on its own while the sound comes in, and goes on with the silence after it.
    ASSERT_TRUE(capture->WaitCaptured(sound.size(), 20s));
    ASSERT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() >= 3; }, 20s));
    Release();
    EXPECT_FALSE(Voice().Streaming());
    const std::size_t sent = CountOf("Audio stream uploaded !!!");
    ASSERT_GE(sent, 3u);
    const auto uploads = Uploads(sent);
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploads[i].requestId, 1000 + static_cast<int>(i));
        EXPECT_EQ(uploads[i].uri.rfind(VoicePanel::kStreamUri, 0), 0u);
        EXPECT_FALSE(uploads[i].data.empty());
        all.insert(all.end(), uploads[i].data.begin(), uploads[i].data.end());
    }
    ExpectSoundThenSilence(all, sound);
    Screen()->Files().Flush();
    EXPECT_EQ(FileBytes(SavedFile()), all);
}

TEST_F(DiskAudioTest, AMicrophoneThatCannotOpenRecordsNothing) {
    OpenWithDiskAudio({});
    std::filesystem::remove(microphoneFile);  // the disk driver's microphone cannot open
    Press();
    EXPECT_TRUE(console.Contains("Failed to start microphone recording"));
    EXPECT_FALSE(Voice().Recording());
}

/// A loudspeaker for the speech engine's thread: the clips it was given.
struct SpeechSink final : Sample::IAudioPlayback {
    void Play(std::vector<float> samples, int sampleRate) override {
        {
            std::lock_guard lock(mutex);
            clips.emplace_back(std::move(samples), sampleRate);
        }
        played.notify_all();
    }
    bool WaitClips(std::size_t count) {
        std::unique_lock lock(mutex);
        return played.wait_for(lock, 20s, [&] { return clips.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable played;
    std::vector<std::pair<std::vector<float>, int>> clips;
};

bool Audible(const std::vector<std::int16_t>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](std::int16_t v) { return v > 1000 || v < -1000; }) > 100;
}

TEST(EspeakSpeech, SynthesisesAPhraseForReal) {
    const auto speech = EspeakSpeech::Synthesize("你好，欢迎使用Orvanta机器人", EspeakSpeech::kDefaultVoice);
    EXPECT_GT(speech.sampleRate, 8000);
    EXPECT_GT(speech.samples.size(), static_cast<std::size_t>(speech.sampleRate) / 2);  // over half a second
    EXPECT_TRUE(Audible(speech.samples));
    EXPECT_THROW(EspeakSpeech::Synthesize("hello", "no-such-voice"), std::runtime_error);
}

TEST(EspeakSpeech, SpeakHandsTheSynthesisedClipToTheLoudspeaker) {
    Platform::ConsoleCapture console;
    auto sink = std::make_shared<SpeechSink>();
    {
        EspeakSpeech speech(sink, "en");
        speech.Speak("Hello, I am an Orvanta robot.");
        ASSERT_TRUE(sink->WaitClips(1));
    }  // the worker ends with the object
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->clips.size(), 1u);
    const auto& [clip, rate] = sink->clips[0];
    std::vector<std::int16_t> samples(clip.size());
    std::transform(clip.begin(), clip.end(), samples.begin(), [](float x) { return Sample::PcmSample(x); });
    EXPECT_GT(rate, 8000);
    EXPECT_TRUE(Audible(samples));

    EspeakSpeech mute(sink, "no-such-voice");
    mute.Speak("hello");
    EXPECT_TRUE(WaitUntil([&] { return console.Contains("Failed to speak: espeak-ng has no voice no-such-voice"); }));
}

TEST(EspeakSpeech, ANewPhraseReplacesTheOneBeingSynthesised) {
    const std::string first = std::string(40, 'a') + " long sentence that takes a while to say, and then some more words";
    // The engine's output varies by a few samples from one run to the next: lengths are compared.
    const std::size_t longer = EspeakSpeech::Synthesize(first, "en").samples.size();
    const std::size_t shorter = EspeakSpeech::Synthesize("Stop.", "en").samples.size();
    ASSERT_GT(longer, 3 * shorter);
    auto sink = std::make_shared<SpeechSink>();
    {
        EspeakSpeech speech(sink, "en");
        speech.Speak(first);
        speech.Speak("Stop.");
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(sink->mutex);
            return !sink->clips.empty() && sink->clips.back().first.size() < 2 * shorter;
        }));
    }
    std::lock_guard lock(sink->mutex);
    // The first one comes only when it was done before the second phrase came, and then whole.
    ASSERT_LE(sink->clips.size(), 2u);
    if (sink->clips.size() == 2) {
        EXPECT_GT(sink->clips[0].first.size(), longer * 9 / 10);
    }
    EXPECT_GT(sink->clips.back().first.size(), shorter * 9 / 10);
}

}  // namespace
