#pragma once
// The voice panel's test fixture: the perception screen in the test's own working folder with the
// voice panel shown, a fake microphone, loudspeaker and speech engine, a fixed local clock for the
// audio names, and the press and release of the record button.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/sample/voice_devices.h"
#include "orvanta/sample/voice_panel.h"
#include "perception_test_fixture.h"

namespace VoicePanelTests {

using namespace PerceptionTests;
using Sample::VoicePanel;
using Testing::ServiceScript;

inline constexpr const char* kForward = "/api/speech/forward_message";

/// A microphone that hands over what the test fed it. The samples are guarded: the real-time
/// pacer takes them on its thread while the test feeds more; the other fields are the UI thread's.
class FakeCapture final : public Sample::IAudioCapture {
public:
    bool HasPermission() const override { return permission; }
    void RequestPermission() override { ++permissionRequests; }
    std::vector<std::string> Devices() override { return devices; }
    bool Start(const std::string& device, int sampleRate) override {
        started.push_back(device + "@" + std::to_string(sampleRate));
        running = startWorks;
        return startWorks;
    }
    std::vector<std::int16_t> Take() override {
        std::lock_guard lock(_mutex);
        return std::exchange(_pending, {});
    }
    void Stop() override {
        running = false;
        std::lock_guard lock(_mutex);
        _pending.clear();
    }
    /// `count` samples counting up from `first` (wrapping at 16 bits), handed over in one piece.
    void Feed(std::size_t count, int first = 0) {
        std::lock_guard lock(_mutex);
        for (std::size_t i = 0; i < count; ++i) _pending.push_back(static_cast<std::int16_t>(first + static_cast<int>(i)));
    }

    bool permission = true, startWorks = true, running = false;
    int permissionRequests = 0;
    std::vector<std::string> devices{"Built-in Microphone"};
    std::vector<std::string> started;

private:
    std::mutex _mutex;
    std::vector<std::int16_t> _pending;
};

/// The phone's speech engine: what it was asked to say.
struct RecordingSpeech final : Sample::ILocalSpeech {
    void Speak(const std::string& text) override { spoken.push_back(text); }
    std::vector<std::string> spoken;
};

/// A loudspeaker that keeps the clips it was given.
struct RecordingPlayback final : Sample::IAudioPlayback {
    void Play(std::vector<float> samples, int sampleRate) override {
        if (fails) throw std::runtime_error("device busy");
        clips.emplace_back(std::move(samples), sampleRate);
    }
    bool fails = false;
    std::vector<std::pair<std::vector<float>, int>> clips;
};

/// Installs `devices` for the panels built while it lives; the ones before come back at its end.
struct ScopedVoiceDevices {
    explicit ScopedVoiceDevices(Sample::VoiceDevices devices) : previous(Sample::InstallVoiceDevices(std::move(devices))) {}
    ~ScopedVoiceDevices() { Sample::InstallVoiceDevices(std::move(previous)); }
    ScopedVoiceDevices(const ScopedVoiceDevices&) = delete;
    ScopedVoiceDevices& operator=(const ScopedVoiceDevices&) = delete;
    Sample::VoiceDevices previous;
};

/// The PCM bytes of `count` samples counting up from `first`.
inline std::vector<std::uint8_t> Pcm(std::size_t count, int first) {
    FakeCapture f;
    f.Feed(count, first);
    return Sample::PcmBytes(f.Take());
}

class VoicePanelTest : public PerceptionFolderTest {
protected:
    /// The perception screen with the voice panel shown, on the fake microphone.
    void OpenVoice() {
        OpenPerception();
        Click("voiceFeature");
        ASSERT_TRUE(Shown("voicePanel"));
        Voice().audioCapture = mic;
        Voice().localClock = [] {
            std::tm local{};
            local.tm_year = 125, local.tm_mon = 2, local.tm_mday = 14, local.tm_hour = 9, local.tm_min = 30, local.tm_sec = 5;
            local.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(42);
        };
    }
    Sample::VoicePanel& Voice() { return Screen()->Voice(); }
    void Press() {
        ASSERT_TRUE(driver->Press(VoicePanel::kRecordButton));
        stage->Frame();
    }
    void Release() {
        ASSERT_TRUE(driver->Release(VoicePanel::kRecordButton));
        stage->Frame();
    }
    std::filesystem::path SavedFile() const { return dataDir.path() / VoicePanel::kSavedFile; }
    /// Waits until the computer has received `count` audio pieces; they, or what came by the time-out.
    std::vector<Testing::SimAudioPiece> Pieces(std::size_t count) const {
        EXPECT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() >= count; }, std::chrono::seconds(30)))
            << count << " audio pieces";
        return perception.AudioPieces();
    }

    std::shared_ptr<FakeCapture> mic = std::make_shared<FakeCapture>();
    std::string Status() const { return Label(VoicePanel::kStatusText); }
    static ServiceScript Reply(bool success, const std::string& message) {
        return ServiceScript().Values({{"success", success}, {"message", message}});
    }
};

}  // namespace VoicePanelTests
