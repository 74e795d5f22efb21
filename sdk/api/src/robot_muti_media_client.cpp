// RobotMutiMediaClient: camera, images, voice service, audio and speech.

#include "orvanta/api/robot_muti_media_client.h"

#include "client_text.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Text::Guard;
namespace Console = Platform::Console;

namespace {

// Given back by CaptureImage, UploadAudioStream and the speech and voice calls when there is no
// adapter, so a caller reading this text knows the request was not handed on. GetImageList answers
// the same case with a text of its own.
constexpr const char* kNotInitialized = "Robot adapter not initialized";

/// A call with a result whose errors this client catches: console error, then the error value.
template <class Result, class Call, class OnError>
Result Caught(const PerceptionAdapterPtr& adapter, Result noAdapter, const char* consoleLiteral, OnError&& onError,
              Call&& call) {
    // Tested before Guard starts, so a missing adapter yields the prepared value without a console
    // line; console output from here therefore means that the adapter was called and threw.
    if (!adapter) return noAdapter;
    // The declared return type matters: Guard returns whatever type its body has, and this pins it
    // to Result even if the adapter's method returns something that merely converts to it.
    return Guard([&]() -> Result { return call(*adapter); },
                 [&](const std::string& message) {
                     // The prefix names the client method and the message comes from the
                     // exception. An adapter error "timeout" in SetDialogMode prints "Exception
                     // during SetDialogMode: timeout", while the caller receives what onError
                     // builds from the bare "timeout".
                     Console::LogError(consoleLiteral + message);
                     return onError(message);
                 });
}

// Turns an error text into a failed result: "timeout" becomes {false, "Exception: timeout"}. The
// method's name is left out here, since it goes to the console line.
OperationResult OperationFailed(const std::string& message) { return {false, "Exception: " + message}; }

// The synchronous voice and speech methods go through here, so they share one contract: a missing
// adapter and a thrown error both come back as a result with a false flag, told apart by the text.
// A refusal by the adapter itself passes through unchanged.
template <class Call>
OperationResult Speech(const PerceptionAdapterPtr& adapter, const char* consoleLiteral, Call&& call) {
    // The type of this second argument fixes Result as OperationResult for the whole call.
    return Caught(adapter, OperationResult(false, kNotInitialized), consoleLiteral, OperationFailed,
                  std::forward<Call>(call));
}

/// An asynchronous speech call: the adapter reports the answer; a missing adapter or an error is
/// reported here, once.
template <class Call>
void SpeechAsync(const PerceptionAdapterPtr& adapter, const Protocal::Interface::SpeechResultCallback& callback,
                 const char* consoleLiteral, Call&& call) {
    // Without an adapter the callback runs right here, on the caller's thread and before the
    // method returns. A caller holding a lock that its callback also takes must allow for that.
    if (!adapter) {
        if (callback) callback(false, kNotInitialized);
        return;
    }
    // The body returns nothing, so Guard's result is void and the outcome travels through the
    // callback alone.
    Guard([&] { call(*adapter); },
          [&](const std::string& message) {
              Console::LogError(consoleLiteral + message);
              // This runs inside Guard's catch block, so an exception thrown by the callback is
              // not caught there and travels on to the caller.
              if (callback) callback(false, "Exception: " + message);
          });
}

/// A flag registration: false for an absent callback, without an adapter, or on error.
template <class Call>
bool Flag(const PerceptionAdapterPtr& adapter, const char* consoleLiteral, Call&& call) {
    // Reduces both failure cases to false; the console line is the one sign that an error, not a
    // refusal or a missing adapter, was the cause.
    return Caught(adapter, false, consoleLiteral, [](const std::string&) { return false; }, std::forward<Call>(call));
}

}  // namespace

RobotMutiMediaClient::RobotMutiMediaClient(PerceptionAdapterPtr robotAdapter)
    : PerceptionClientSingleton(std::move(robotAdapter)) {}

// ---- camera -------------------------------------------------------------------------------------------

void RobotMutiMediaClient::SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) {
    // The pointer is copied once and then tested, so the test and the call use the same adapter.
    // With none the command is dropped silently, and no catch is added here, so an exception that
    // leaves the adapter reaches the caller. The other camera commands work alike.
    if (auto a = Adapter()) a->AdapterSetPtzPosition(pan, tilt, zoom, focus, relative);
}

void RobotMutiMediaClient::MovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed) {
    if (auto a = Adapter()) a->AdapterMovePtzContinues(panSpeed, tiltSpeed, zoomSpeed, focusSpeed);
}

void RobotMutiMediaClient::SetPtzLight(bool enable) {
    if (auto a = Adapter()) a->AdapterSetPtzLight(enable);
}

void RobotMutiMediaClient::AutoFocusAsync(std::int32_t focusMode, std::optional<PixelBoundingBox> pixelBbox) {
    if (auto a = Adapter()) a->AdapterAutoFocusAsync(focusMode, std::move(pixelBbox));
}

void RobotMutiMediaClient::SetFocusModeAsync(std::int32_t focusMode) {
    if (auto a = Adapter()) a->AdapterSetFocusModeAsync(focusMode);
}

void RobotMutiMediaClient::SubscribePtzfPosition(PtzPositionCallback callback) {
    // Open runs only when an adapter exists; without one the gate stays as it was. The adapter is
    // given what Open returns, not the application's own callback, which is what lets this client
    // cut delivery by itself.
    if (auto a = Adapter()) a->AdapterSubscribePtzfPosition(_ptzPosition.Open(std::move(callback)));
}

void RobotMutiMediaClient::UnsubscribePtzfPosition() {
    // Closed before the adapter is looked up, so delivery to the application ends even when there
    // is no adapter to unsubscribe from.
    _ptzPosition.Close();
    if (auto a = Adapter()) a->AdapterUnsubscribePtzfPosition();
}

bool RobotMutiMediaClient::AutoFocus(std::int32_t focusMode, std::optional<PixelBoundingBox> pixelBbox,
                                     std::int32_t timeoutMs) {
    auto a = Adapter();
    // False covers both a missing adapter and a negative answer from it; a caller who must tell
    // them apart cannot do so from this value.
    return a ? a->AdapterAutoFocus(focusMode, std::move(pixelBbox), timeoutMs) : false;
}

bool RobotMutiMediaClient::SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs) {
    auto a = Adapter();
    return a ? a->AdapterSetFocusMode(focusMode, timeoutMs) : false;
}

// ---- capabilities -------------------------------------------------------------------------------------

#define ORVANTA_CAPABILITY_FLAG(Name)                       \
    bool RobotMutiMediaClient::Name() {                     \
        auto a = Adapter();                                 \
        return a ? a->Adapter##Name() : false;              \
    }
// Each use pastes the name twice: IsPtzSupported becomes a method that calls
// AdapterIsPtzSupported, so a new flag needs an adapter method named by that pattern. Without an
// adapter the answer is false, which a caller cannot tell from a feature that is really absent.
ORVANTA_CAPABILITY_FLAG(IsPtzSupported)
ORVANTA_CAPABILITY_FLAG(IsNavigationSupported)
ORVANTA_CAPABILITY_FLAG(IsMappingSupported)
ORVANTA_CAPABILITY_FLAG(IsLocalizationSupported)
ORVANTA_CAPABILITY_FLAG(IsVoiceSupported)
ORVANTA_CAPABILITY_FLAG(IsVisionSupported)
ORVANTA_CAPABILITY_FLAG(IsCapabilitiesReady)
#undef ORVANTA_CAPABILITY_FLAG

RobotMutiMediaClient::SystemCapabilities RobotMutiMediaClient::GetCapabilities() {
    auto a = Adapter();
    // The fallback is a value-initialized struct, so callers get a usable object instead of having
    // to handle an absent one.
    return a ? a->AdapterGetCapabilities() : SystemCapabilities{};
}

// ---- images -------------------------------------------------------------------------------------------

OperationResult RobotMutiMediaClient::CaptureImage(std::string type, std::string imageName, std::int32_t timeoutMs) {
    auto a = Adapter();
    if (!a) return {false, kNotInitialized};
    // Called without Guard, unlike GetImageList: an exception that the adapter lets out goes to
    // the caller and is not turned into a failed result.
    return a->AdapterCaptureImage(std::move(type), std::move(imageName), timeoutMs);
}

NameListResult RobotMutiMediaClient::GetImageList(std::int32_t id, std::int32_t timeoutMs) {
    auto a = Adapter();
    if (!a) return {false, {}, "Adapter not available"};
    // An error is carried in the result with an empty list and is not printed to the console.
    return Guard([&] { return a->AdapterGetImageList(id, timeoutMs); },
                 [](const std::string& message) { return NameListResult(false, {}, "Exception: " + message); });
}

void RobotMutiMediaClient::DownloadImage(std::string imageName, std::int32_t requestId, std::int32_t) {
    auto a = Adapter();
    if (!a) return;
    // There is no return value to carry a failure, so the console line is its only trace here.
    Guard([&] { a->AdapterDownloadImage(std::move(imageName), requestId); },
          [](const std::string& message) { Console::LogError("Exception during DownloadImage request: " + message); });
}

bool RobotMutiMediaClient::RegisterFetchAssetResponseCallback(FetchResponseCallback callback) {
    // Refused before Open is reached, so passing an empty callback leaves an earlier registration
    // and its gate untouched.
    if (!callback) return false;
    return Flag(Adapter(), "Failed to register FetchAssetResponse callback: ", [&](auto& a) {
        return a.AdapterRegisterFetchAssetResponseCallback(_fetchAsset.Open(std::move(callback)));
    });
}

bool RobotMutiMediaClient::UnregisterFetchAssetResponseCallback() {
    // The gate closes whatever follows, so a false result does not mean that the callback is still
    // live.
    _fetchAsset.Close();
    return Flag(Adapter(), "Failed to unregister FetchAssetResponse callback: ",
                [](auto& a) { return a.AdapterUnregisterFetchAssetResponseCallback(); });
}

// ---- voice service, audio and speech ------------------------------------------------------------------

TransferResult RobotMutiMediaClient::UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                                       std::int32_t requestId, std::int32_t timeoutMs) {
    // TransferResult has a status text where the speech results have a flag, hence a direct use of
    // Caught with "error" in both failure values. The audio bytes are moved, and only once the
    // adapter is really called.
    return Caught(
        Adapter(), TransferResult("error", kNotInitialized), "Exception during UploadAudioStream: ",
        [](const std::string& message) { return TransferResult("error", "Exception: " + message); },
        [&](auto& a) { return a.AdapterUploadAudioStream(std::move(uri), std::move(audioData), requestId, timeoutMs); });
}

OperationResult RobotMutiMediaClient::EnableVoiceService(bool enable, std::int32_t id, std::int32_t timeoutMs) {
    return Speech(Adapter(), "Exception during EnableVoiceService: ",
                  [&](auto& a) { return a.AdapterEnableVoiceService(enable, id, timeoutMs); });
}

OperationResult RobotMutiMediaClient::SwitchAudioSource(std::int32_t source, std::int32_t id, std::int32_t timeoutMs) {
    return Speech(Adapter(), "Exception during SwitchAudioSource: ",
                  [&](auto& a) { return a.AdapterSwitchAudioSource(source, id, timeoutMs); });
}

OperationResult RobotMutiMediaClient::SetDialogMode(std::int32_t mode, std::int32_t id, std::int32_t timeoutMs) {
    return Speech(Adapter(), "Exception during SetDialogMode: ",
                  [&](auto& a) { return a.AdapterSetDialogMode(mode, id, timeoutMs); });
}

OperationResult RobotMutiMediaClient::SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id,
                                                              std::int32_t timeoutMs) {
    return Speech(Adapter(), "Exception during SetVoiceRecognitionMode: ",
                  [&](auto& a) { return a.AdapterSetVoiceRecognitionMode(mode, id, timeoutMs); });
}

OperationResult RobotMutiMediaClient::SpeechInitTTS(bool enable) {
    return Speech(Adapter(), "Exception during SpeechInitTTS: ", [&](auto& a) { return a.AdapterEnableTTSEngine(enable); });
}

OperationResult RobotMutiMediaClient::SpeechPlayTTS(std::string text, std::int32_t sid, float speed) {
    // The text is moved inside the lambda, which runs at most once and not at all without an
    // adapter.
    return Speech(Adapter(), "Exception during SpeechPlayTTS: ",
                  [&](auto& a) { return a.AdapterGenerateAudio(std::move(text), sid, speed); });
}

OperationResult RobotMutiMediaClient::SpeechStopTTS() {
    return Speech(Adapter(), "Exception during SpeechStopTTS: ", [](auto& a) { return a.AdapterStopPlayingTTS(); });
}

OperationResult RobotMutiMediaClient::SpeechStartASR(bool enable) {
    return Speech(Adapter(), "Exception during SpeechStartASR: ",
                  [&](auto& a) { return a.AdapterEnableASREngine(enable); });
}

// Stopping is starting with false, so an error here is printed under the name SpeechStartASR.
OperationResult RobotMutiMediaClient::SpeechStopASR() { return SpeechStartASR(false); }

void RobotMutiMediaClient::SpeechInitTTSAsync(bool enable, SpeechResultCallback callback) {
    SpeechAsync(Adapter(), callback, "Exception during SpeechInitTTSAsync: ",
                [&](auto& a) { a.AdapterEnableTTSEngineAsync(enable, callback); });
}

void RobotMutiMediaClient::SpeechPlayTTSAsync(std::string text, SpeechResultCallback callback, std::int32_t sid,
                                              float speed) {
    // The callback is passed on as it is while the text is moved: SpeechAsync still holds a
    // reference to the callback and needs it intact to report an error.
    SpeechAsync(Adapter(), callback, "Exception during SpeechPlayTTSAsync: ",
                [&](auto& a) { a.AdapterGenerateAudioAsync(std::move(text), callback, sid, speed); });
}

void RobotMutiMediaClient::SpeechStartASRAsync(bool enable, SpeechResultCallback callback) {
    SpeechAsync(Adapter(), callback, "Exception during SpeechStartASRAsync: ",
                [&](auto& a) { a.AdapterEnableASREngineAsync(enable, callback); });
}

bool RobotMutiMediaClient::SpeechRegisterTTSPlayCallback(PayloadCallback callback) {
    if (!callback) return false;
    return Flag(Adapter(), "Failed to register TTS play callback: ",
                [&](auto& a) { return a.AdapterRegisterTTSFeedbackCallback(_ttsPlay.Open(std::move(callback))); });
}

bool RobotMutiMediaClient::SpeechUnRegisterTTSPlayCallback() {
    _ttsPlay.Close();
    return Flag(Adapter(), "Failed to unregister TTS play callback: ",
                [](auto& a) { return a.AdapterUnregisterTTSFeedbackCallback(); });
}

bool RobotMutiMediaClient::SpeechRegisterASRResult(PayloadCallback callback) {
    if (!callback) return false;
    return Flag(Adapter(), "Failed to register ASR result callback: ",
                [&](auto& a) { return a.AdapterRegisterASRResultCallback(_asrResult.Open(std::move(callback))); });
}

bool RobotMutiMediaClient::SpeechUnRegisterASRResult() {
    _asrResult.Close();
    return Flag(Adapter(), "Failed to unregister ASR result callback: ",
                [](auto& a) { return a.AdapterUnregisterASRResultCallback(); });
}

void RobotMutiMediaClient::ReleaseMutiMediaClient() {}

// Closes the gates this client opens, without calling the adapter, so it also works when there is
// none. A newly added gate needs its line here, or its callback would outlive this call.
void RobotMutiMediaClient::DropApplicationCallbacks() {
    _ptzPosition.Close();
    _fetchAsset.Close();
    _ttsPlay.Close();
    _asrResult.Close();
}

}  // namespace Quorvel::OrvantaBot::SDK::API
