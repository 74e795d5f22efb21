#pragma once
// RobotMutiMediaClient: the robot's media functions on the perception computer: the pan-tilt-zoom
// camera (position, continuous motion, focus, light, position topic), image capture, list and
// download, the voice service and audio source, audio upload, text-to-speech, speech recognition,
// and the capability record.
//
//   auto media = RobotSDKManager::Instance()->CreateRobotMutiMediaClient();
//   media->SetPtzPosition(10, -5, 1, 0);
//   auto shot = media->CaptureImage("visible", "door");           // blocks up to 10000 ms
//   media->SpeechPlayTTSAsync("hello", [](bool ok, const std::string& msg) { ... });
//
// Failure values: nothing for the camera forwards, false for the flags, the all-unsupported record
// for GetCapabilities; (false, "Robot adapter not initialized") for capture, voice and speech,
// (false, no names, "Adapter not available") for the image list, ("error", "Robot adapter not
// initialized") for the audio upload; errors caught here give (false, "Exception: " + message) and
// one error entry on the application console (no tag). Writes nothing else.
//
// Threads: operations run on the caller's thread (the blocking ones up to their time-out). Camera
// position reports, fetched files, speech completions, playback reports and recognition results
// arrive on the perception link's receive thread; the missing-adapter and error reports of the
// asynchronous speech operations on the caller's thread before the call returns. A blocking call
// made inside a receive-thread callback fails at once and sends nothing. After an unsubscribe or
// unregistration has returned, the callback it removed is not called again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/adapters/result_shapes.h"
#include "orvanta/api/callback_gate.h"
#include "orvanta/api/perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

class RobotMutiMediaClient : public PerceptionClientSingleton<RobotMutiMediaClient> {
public:
    using PixelBoundingBox = Protocal::Engine::PixelBoundingBox;
    using SystemCapabilities = Protocal::Engine::SystemCapabilities;
    using PtzPositionCallback = Protocal::Interface::PtzPositionCallback;
    using PayloadCallback = Protocal::Interface::PayloadCallback;        // raw JSON of the report's "msg"
    using SpeechResultCallback = Protocal::Interface::SpeechResultCallback;  // (success, message)
    using FetchResponseCallback = std::function<void(const Protocal::Engine::FetchAssetResponse&)>;

    // ---- camera ----
    void SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false);
    void MovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0);
    void SetPtzLight(bool enable);
    void AutoFocusAsync(std::int32_t focusMode = 1, std::optional<PixelBoundingBox> pixelBbox = std::nullopt);
    void SetFocusModeAsync(std::int32_t focusMode);
    void SubscribePtzfPosition(PtzPositionCallback callback = nullptr);
    void UnsubscribePtzfPosition();
    bool AutoFocus(std::int32_t focusMode = 1, std::optional<PixelBoundingBox> pixelBbox = std::nullopt,
                   std::int32_t timeoutMs = 8000);
    bool SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000);

    // ---- capabilities ----
    bool IsPtzSupported();
    bool IsNavigationSupported();
    bool IsMappingSupported();
    bool IsLocalizationSupported();
    bool IsVoiceSupported();
    bool IsVisionSupported();
    bool IsCapabilitiesReady();
    SystemCapabilities GetCapabilities();

    // ---- images ----
    OperationResult CaptureImage(std::string type, std::string imageName, std::int32_t timeoutMs = 10000);
    NameListResult GetImageList(std::int32_t id = 214, std::int32_t timeoutMs = 10000);
    /// The file arrives through the fetched-asset callback; `timeoutMs` takes no part.
    void DownloadImage(std::string imageName, std::int32_t requestId = 400, std::int32_t timeoutMs = 30000);
    /// One fetched-asset callback is held below the clients: this replaces the navigation client's.
    bool RegisterFetchAssetResponseCallback(FetchResponseCallback callback);
    bool UnregisterFetchAssetResponseCallback();

    // ---- voice service, audio and speech ----
    TransferResult UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData, std::int32_t requestId,
                                     std::int32_t timeoutMs = 30000);
    OperationResult EnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000);
    OperationResult SwitchAudioSource(std::int32_t source, std::int32_t id = 302, std::int32_t timeoutMs = 5000);
    OperationResult SetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000);
    /// 0: cloud recognition online, 1: local recognition offline.
    OperationResult SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304, std::int32_t timeoutMs = 5000);
    OperationResult SpeechInitTTS(bool enable);
    OperationResult SpeechPlayTTS(std::string text, std::int32_t sid = 0, float speed = 1.0f);
    OperationResult SpeechStopTTS();
    OperationResult SpeechStartASR(bool enable);
    OperationResult SpeechStopASR();
    /// `callback` (may be empty) hears the robot's answer from the adapter; without an adapter or
    /// after an error it is called once here, on this thread.
    void SpeechInitTTSAsync(bool enable, SpeechResultCallback callback);
    void SpeechPlayTTSAsync(std::string text, SpeechResultCallback callback, std::int32_t sid = 0, float speed = 1.0f);
    void SpeechStartASRAsync(bool enable, SpeechResultCallback callback);
    bool SpeechRegisterTTSPlayCallback(PayloadCallback callback);
    bool SpeechUnRegisterTTSPlayCallback();
    bool SpeechRegisterASRResult(PayloadCallback callback);
    bool SpeechUnRegisterASRResult();

    /// Does nothing: subscriptions and callbacks stay registered.
    void ReleaseMutiMediaClient();

    /// Lets go of every application callback this client holds (the release of the SDK calls it);
    /// returns once none of them runs on another thread. Registrations below are not touched.
    void DropApplicationCallbacks();

private:
    friend class ClientSingleton<RobotMutiMediaClient, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit RobotMutiMediaClient(PerceptionAdapterPtr robotAdapter);

    CallbackGate<const Protocal::Engine::PtzfPositionStamped&> _ptzPosition{"PtzPositionCallback"};
    CallbackGate<const Protocal::Engine::FetchAssetResponse&> _fetchAsset{"FetchAssetResponseCallback"};
    CallbackGate<const std::string&> _ttsPlay{"TTSPlayFeedbackCallback"};
    CallbackGate<const std::string&> _asrResult{"ASRResultCallback"};
};

}  // namespace Quorvel::OrvantaBot::SDK::API
