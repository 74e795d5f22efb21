// GrpcEngine's two streams: the dual-battery status subscription (server streaming) with its
// unsubscribe, and the update package upload (client streaming); neither holds a thread while it
// waits for the robot.

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "engine_operations.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Core::Motion::UpgradeStatus;
using Utilities::SDKLogger;

namespace {

constexpr const char* kBatteryUnsupported = "Dual battery monitoring is not supported on this robot type";
constexpr std::size_t kChunkSize = 1048576;

bool IsCancelled(const Core::Error& e) {
    return e.rpcCode == static_cast<int>(grpc::StatusCode::CANCELLED) || e.kind == Core::ErrorKind::Cancelled;
}
bool IsUnimplemented(const Core::Error& e) { return e.rpcCode == static_cast<int>(grpc::StatusCode::UNIMPLEMENTED); }

}  // namespace

// --- Dual-battery status stream ----------------------------------------------------------------

namespace {

using Battery = std::shared_ptr<BatterySubscription>;
constexpr const char* TAG = GrpcEngine::TAG;

void LogBatteryEnd(const std::optional<Core::Error>& reason) {
    if (!reason) {
        SDKLogger::LOGI(TAG, "Dual battery status subscription ended normally");
    } else if (IsCancelled(*reason)) {
        SDKLogger::LOGI(TAG, "Dual battery status subscription cancelled");
    } else if (IsUnimplemented(*reason)) {
        SDKLogger::LOGW(TAG, kBatteryUnsupported);
    } else {
        SDKLogger::LOGE(TAG, "Dual battery status subscription exception: " + reason->message);
    }
}

// The end, once the last update has been handed on: on a pool thread (never on a gRPC callback
// thread, where letting the call go would wait for itself).
void FinishBattery(const Battery& sub) {
    Core::BackgroundPool().Post([sub] {
        sub->call->Release();
        LogBatteryEnd(sub->reason);
        sub->cancelCall.reset();
        sub->promise.SetValue();
        sub->pass.reset();
    });
}

// Ends the subscription for `reason` (the first reason counts); `dropWaiting` drops the updates not
// yet handed on.
void EndBattery(const Battery& sub, std::optional<Core::Error> reason, bool dropWaiting = false) {
    bool finishNow;
    {
        std::lock_guard lock(sub->mutex);
        if (sub->ended) return;
        sub->ended = true;
        sub->reason = std::move(reason);
        if (dropWaiting) sub->waiting.clear();
        finishNow = !sub->delivering;
    }
    sub->call->Cancel();  // nothing more is read
    if (finishNow) FinishBattery(sub);
}

// Hands the waiting updates to the callback, one at a time, in order (a pool job).
void DeliverBattery(const Battery& sub) {
    for (;;) {
        BatterySubscription::Update update;
        {
            std::lock_guard lock(sub->mutex);
            if (sub->waiting.empty()) {
                sub->delivering = false;
                if (!sub->ended) return;
                break;
            }
            update = std::move(sub->waiting.front());
            sub->waiting.pop_front();
        }
        SDKLogger::LOGI(TAG, fmt::format("Received dual battery update: Battery1={}%, Battery2={}%, Avg={}%",
                                         update.battery_1().battery_level(), update.battery_2().battery_level(),
                                         update.average_battery_level()));
        // Nothing once the link was released. What the application's callback throws is logged;
        // the next update is still handed on.
        if (auto failed = Core::Catching([&] { sub->callback(update); }))
            SDKLogger::LOGE(TAG, "Dual battery update callback error: " + *failed);
    }
    FinishBattery(sub);
}

// Takes what has arrived off the call; when nothing has, asks to be called again when something
// does. Runs on the subscribing thread first, then on gRPC callback threads.
void ReadBattery(const Battery& sub) {
    for (;;) {
        if (sub->call->NotifyWhenReadable([sub] { ReadBattery(sub); })) return;
        auto next = sub->call->Next();
        if (!next) return EndBattery(sub, next.Err());
        if (!next.Value()) return EndBattery(sub, std::nullopt);  // the robot ended the stream
        if (sub->source.stop_requested()) {
            // Cancelled while this update was on its way: the caller has already been told the
            // subscription is over, so the update is not handed on.
            return EndBattery(sub, Core::Error::Cancelled());
        }
        auto& update = *next.Value();
        if (!update.has_battery_1() || !update.has_battery_2())
            return EndBattery(sub, Core::Error::Protocol(fmt::format("An update without {}",
                                                                     update.has_battery_1() ? "battery_2" : "battery_1")));
        bool deliver = false;
        {
            std::lock_guard lock(sub->mutex);
            if (sub->ended) return;
            if (sub->waiting.size() >= BatterySubscription::kBatteryBacklog) {
                sub->waiting.pop_front();
                SDKLogger::LOGW(TAG, "Dual battery update dropped: the callback is behind");
            }
            sub->waiting.push_back(std::move(update));
            if (!sub->delivering) sub->delivering = deliver = true;
        }
        if (deliver) Core::BackgroundPool().Post([sub] { DeliverBattery(sub); });
    }
}

}  // namespace

Task<void> GrpcEngine::SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                  std::stop_token cancellationToken) {
    auto sub = std::make_shared<BatterySubscription>();
    if (onBatteryUpdate) sub->callback = std::move(onBatteryUpdate);
    {
        std::lock_guard lock(_ops->batteryMutex);
        sub->source = _ops->subscribeDualBatteryCancellationTokenSource.Replace();  // ends the previous one
        std::erase_if(_ops->subscriptions, [](const auto& w) { return w.expired(); });
        _ops->subscriptions.push_back(sub);
    }
    sub->linked.emplace(cancellationToken, std::function<void()>([source = sub->source]() mutable { source.request_stop(); }));
    SDKLogger::LOGI(TAG, fmt::format("Starting dual battery status subscription, updateIntervalMs: {}", updateIntervalMs));

    auto task = sub->promise.GetTask();
    sub->pass = _ops->gate->Share();
    const auto client = sub->pass ? Client() : nullptr;
    if (!sub->pass || !client) {
        LogBatteryEnd(sub->pass ? NoClientError() : Core::Error::Cancelled());
        sub->promise.SetValue();
        return task;
    }
    mw::rps::DualBatterySubscribeRequest request;
    request.set_update_interval_ms(updateIntervalMs);
    mw::CallOptions options;
    options.cancellationToken = _ops->gate->Token();
    sub->call = std::make_shared<mw::ServerStreamingCall<BatterySubscription::Update>>(
        client->SubscribeDualBatteryStatus(request, options));
    sub->cancelCall.emplace(sub->source.get_token(), std::function<void()>([call = sub->call] { call->Cancel(); }));
    ReadBattery(sub);
    return task;
}

Task<mw::rps::DualBatteryUnsubscribeResponse> GrpcEngine::UnsubscribeDualBatteryStatus() {
    using Reply = mw::rps::DualBatteryUnsubscribeResponse;
    SDKLogger::LOGI(TAG, "Unsubscribing from dual battery status");
    {
        std::lock_guard lock(_ops->batteryMutex);
        _ops->subscribeDualBatteryCancellationTokenSource.Cancel(/*clear=*/false);
    }
    Core::Promise<Reply> promise;
    auto task = promise.GetTask();
    const auto answer = [promise](const Core::Outcome<Reply>& reply) {
        if (!reply) {
            Reply failure;
            failure.set_success(false);
            if (IsUnimplemented(reply.Err())) {
                SDKLogger::LOGW(TAG, kBatteryUnsupported);
                failure.set_message(kBatteryUnsupported);
            } else {
                SDKLogger::LOGE(TAG, "Unsubscribe dual battery exception: " + reply.Err().message);
                failure.set_message(reply.Err().message);
            }
            promise.SetValue(std::move(failure));
            return;
        }
        SDKLogger::LOGI(TAG, fmt::format("Unsubscribe dual battery result: success={}, message={}",
                                         BoolText(reply.Value().success()), reply.Value().message()));
        promise.SetValue(reply.Value());
    };
    auto pass = _ops->gate->Share();
    if (!pass) {
        answer(Core::Error::Cancelled());
        return task;
    }
    StartCall(Client(), AsyncRpc<mw::common::Empty, Reply>(&Client::UnsubscribeDualBatteryStatusAsync), mw::common::Empty(),
              BoundedCall(*_ops->gate), Core::BackgroundPool(), [answer, pass](const Core::Outcome<Reply>& reply) { answer(reply); });
    return task;
}

// --- Update package upload ---------------------------------------------------------------------

Core::Outcome<std::string> GrpcEngine::CalculateFileHash(const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) return Core::Error::Io("Could not open file: " + filePath);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Core::Error::Failed("SHA-256 is not available");
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return Core::Error::Io("Could not read file: " + filePath);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

namespace {

// Percentage of `sent` of `size`, rounded to 2 decimals (halves to even) and kept within 0..100, also
// for an empty package or one that grew while it was read.
float Progress(std::int64_t sent, std::int64_t size) {
    if (size <= 0) return 100.0f;
    const double percent = std::nearbyint(static_cast<double>(sent) / static_cast<double>(size) * 100.0 * 100.0) / 100.0;
    return static_cast<float>(std::min(percent, 100.0));
}

// A failure of the upload: the entries of its path and the listener's message (the first entry).
std::string ReportUploadFailure(const Core::Error& e) {
    std::string first;
    if (IsRpcError(e)) {
        first = fmt::format("gRPC error during file upload: Status={}, Message={}", CodeName(e), e.message);
        SDKLogger::LOGE(GrpcEngine::TAG, first);
        SDKLogger::LOGE(GrpcEngine::TAG, "Status detail: " + e.rpcDetail);
    } else {
        first = std::string("Error during file upload: ") + Core::ErrorKindName(e.kind);
        SDKLogger::LOGE(GrpcEngine::TAG, first);
        SDKLogger::LOGE(GrpcEngine::TAG, "Exception details: " + e.message);
    }
    SDKLogger::LOGE(GrpcEngine::TAG, "Stack trace: (not available)");
    return first;
}


}  // namespace

Task<bool> GrpcEngine::UploadFileAsync(std::string otaPackagePath, std::shared_ptr<IOTAUpgradeStatusListener> oTAUpgradeStatus) {
    SDKLogger::LOGI(TAG, "Start uploading OTA package: " + otaPackagePath);
    return Upload(std::move(otaPackagePath), std::move(oTAUpgradeStatus));
}

// An upload runs as a chain of short pool jobs: each write is started once the previous one has
// been taken, and the next step is queued from its completion; the reply is awaited the same way.
// No thread waits for the robot, so a robot that stops reading or answering holds none.
struct UploadSession {
    using Request = mw::ota::FileUploadRequest;
    using Reply = mw::ota::FileUploadResponse;
    using Call = mw::ClientStreamingCall<Request, Reply>;

    std::string path;
    std::string digest;
    // The application's listener, reached through these slots only: the engine's release empties
    // them once the upload has told its end, so nothing calls the listener after it has returned.
    Core::CallbackSlot<UpgradeStatus, const std::string&> status;
    Core::CallbackSlot<float> progress;
    Core::Promise<bool> promise;
    Task<bool> ended = promise.GetTask();  // settled once the end has been told
    std::stop_source source;  // the task's cancellation, the engine's release
    std::optional<std::stop_callback<std::function<void()>>> onTaskCancel;  // task -> source
    std::optional<std::stop_callback<std::function<void()>>> cancelCall;    // source -> the call
    WorkGate::SharedPass pass;  // the engine lives until the upload has ended
    std::shared_ptr<Call> call;
    // Touched by one step at a time.
    std::ifstream in;
    std::vector<char> buffer;
    std::int64_t size = 0;
    std::int64_t sent = 0;
    std::int64_t pending = 0;  // bytes of the chunk being written
};

namespace {

using Upload = std::shared_ptr<UploadSession>;

// Runs `step(upload)` as a pool job; a failure it raises ends the upload.
void UploadStep(const Upload& upload, void (*step)(const Upload&));
void UploadFailed(const Upload& upload, const Core::Error& e);

// The end: the call let go (cancelled unless complete), the task settled, the engine's pass given
// back. On a pool thread.
void UploadEnded(const Upload& upload, Core::Outcome<bool> result) {
    upload->cancelCall.reset();
    if (upload->call) upload->call->Release();
    upload->onTaskCancel.reset();
    upload->in.close();
    upload->promise.Settle(std::move(result));
    upload->pass.reset();
}

void UploadFailed(const Upload& upload, const Core::Error& e) {
    try {
        const std::string message = ReportUploadFailure(e);
        upload->status(UpgradeStatus::Failed, message);
        UploadEnded(upload, false);
    } catch (...) {
        UploadEnded(upload, Core::ErrorFromCurrentException());  // the listener raised: the task fails
    }
}

void UploadStep(const Upload& upload, void (*step)(const Upload&)) {
    Core::BackgroundPool().Post([upload, step] {
        try {
            step(upload);
        } catch (...) {
            UploadFailed(upload, Core::ErrorFromCurrentException());
        }
    });
}

// The robot ended the call before it had the whole package: a failure, whatever it answered.
void UploadEndedEarly(const Upload& upload) {
    upload->call->ResponseAsync().Then(Core::BackgroundPool(), [upload](const Core::Outcome<UploadSession::Reply>& answer) {
        UploadFailed(upload, answer ? Core::Error::Protocol("The robot ended the upload before the whole package was sent: " +
                                                            answer.Value().message())
                                    : answer.Err());
    });
}

// Queues `step` once the write or the completion just started has ended; the robot's end instead.
std::function<void(bool)> AfterWrite(const Upload& upload, void (*step)(const Upload&)) {
    return [upload, step](bool ok) {
        if (ok) UploadStep(upload, step);
        else UploadEndedEarly(upload);
    };
}

void UploadAnswered(const Upload& upload, const Core::Outcome<UploadSession::Reply>& reply) {
    try {
        if (!reply) return UploadFailed(upload, reply.Err());
        const auto& answer = reply.Value();
        SDKLogger::LOGI(TAG, fmt::format("Server response received: Success={}, Message={}, FileID={}",
                                         BoolText(answer.success()), answer.message(), answer.file_id()));
        if (answer.success()) {
            SDKLogger::LOGI(TAG, "OTA Package uploaded successfully!");
            upload->status(UpgradeStatus::Completed, "");
            return UploadEnded(upload, true);
        }
        SDKLogger::LOGI(TAG, "OTA Package uploaded Failed!");
        upload->status(UpgradeStatus::Failed, "Upload failed: " + answer.message());
        UploadEnded(upload, false);
    } catch (...) {
        UploadFailed(upload, Core::ErrorFromCurrentException());
    }
}

void UploadCompleted(const Upload& upload) {
    SDKLogger::LOGI(TAG, "File upload completed, waiting for server response...");
    upload->call->ResponseAsync().Then(Core::BackgroundPool(), [upload](const Core::Outcome<UploadSession::Reply>& reply) {
        UploadAnswered(upload, reply);
    });
}

// Reads the next chunk and starts its write; at the end of the file, completes the stream.
void UploadNextChunk(const Upload& upload) {
    auto& in = upload->in;
    in.read(upload->buffer.data(), static_cast<std::streamsize>(upload->buffer.size()));
    const auto read = in.gcount();
    if (read < 1) {
        if (in.bad()) throw Core::SdkException(Core::Error::Io("Could not read file: " + upload->path));
        in.close();
        return upload->call->CompleteAsync(AfterWrite(upload, UploadCompleted));
    }
    UploadSession::Request chunk;
    chunk.set_chunk(upload->buffer.data(), static_cast<std::size_t>(read));
    upload->pending = read;
    upload->call->WriteAsync(std::move(chunk), AfterWrite(upload, [](const Upload& u) {
        u->sent += u->pending;
        const float progress = Progress(u->sent, u->size);
        SDKLogger::LOGD(TAG, fmt::format("Uploaded {} bytes of {} bytes ({}%)", u->sent, u->size, progress));
        u->progress(progress);
        UploadNextChunk(u);
    }));
}

void UploadMetadataSent(const Upload& upload) {
    upload->status(UpgradeStatus::InProgress, "");
    upload->progress(0.0f);
    upload->in.open(upload->path, std::ios::binary);
    if (!upload->in) throw Core::SdkException(Core::Error::Io("Could not open file: " + upload->path));
    upload->buffer.resize(kChunkSize);
    UploadNextChunk(upload);
}

// Opens the call and starts the metadata's write.
void UploadBegin(const Upload& upload, const ClientPtr& client, std::stop_token engineEnd) {
    if (upload->source.stop_requested()) throw Core::SdkException(Core::Error::Cancelled());
    if (!client) throw Core::SdkException(NoClientError());
    const auto& path = upload->path;
    UploadSession::Request metadata;
    auto* meta = metadata.mutable_metadata();
    meta->set_filename(path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1));
    std::error_code sizeError;
    upload->size = static_cast<std::int64_t>(std::filesystem::file_size(path, sizeError));
    if (sizeError) throw Core::SdkException(Core::Error::Io("Could not read the size of " + path));
    meta->set_file_size(upload->size);
    meta->set_target_path(path);
    meta->set_file_hash(upload->digest);
    mw::CallOptions options;
    options.cancellationToken = std::move(engineEnd);
    upload->call = std::make_shared<UploadSession::Call>(client->UploadOtaFile(options));
    upload->cancelCall.emplace(upload->source.get_token(), std::function<void()>([call = upload->call] { call->Cancel(); }));
    upload->call->WriteAsync(std::move(metadata), AfterWrite(upload, UploadMetadataSent));
}

}  // namespace

Task<bool> GrpcEngine::Upload(std::string path, std::shared_ptr<IOTAUpgradeStatusListener> listener) {
    // The digest on the caller's thread: a missing or unreadable package fails before any call.
    auto hash = path.empty() ? Core::Outcome<std::string>(Core::Error::InvalidArgument("The package path is empty"))
                             : CalculateFileHash(path);
    if (!hash) {
        try {
            const std::string message = ReportUploadFailure(hash.Err());
            if (listener) listener->onOTAUpgradeStatusChanged(UpgradeStatus::Failed, message);  // may raise: the task fails
            return Task<bool>::FromValue(false);
        } catch (...) {
            return Task<bool>::FromError(Core::ErrorFromCurrentException());
        }
    }
    auto upload = std::make_shared<UploadSession>();
    upload->path = std::move(path);
    upload->digest = hash.Value();
    if (listener) {
        upload->status = [listener](UpgradeStatus status, const std::string& message) {
            listener->onOTAUpgradeStatusChanged(status, message);
        };
        upload->progress = [listener](float progress) { listener->onOTAUpgradeProgress(progress); };
    }
    auto task = upload->promise.GetTask();
    upload->onTaskCancel.emplace(upload->promise.StopToken(),
                                 std::function<void()>([source = upload->source]() mutable { source.request_stop(); }));
    {
        std::lock_guard lock(_ops->uploadMutex);
        std::erase_if(_ops->uploads, [](const auto& w) { return w.expired(); });
        _ops->uploads.push_back(upload);
    }
    Core::BackgroundPool().Post([this, gate = _ops->gate, upload] {
        try {
            upload->pass = gate->Share();
            if (!upload->pass) throw Core::SdkException(Core::Error::Cancelled("The motion engine has ended"));
            UploadBegin(upload, Client(), gate->Token());
        } catch (...) {
            UploadFailed(upload, Core::ErrorFromCurrentException());
        }
    });
    return task;
}

void GrpcEngine::ReleaseStreams() {
    std::vector<std::shared_ptr<BatterySubscription>> live;
    {
        std::lock_guard lock(_ops->batteryMutex);
        for (auto& w : _ops->subscriptions)
            if (auto s = w.lock()) live.push_back(std::move(s));
        _ops->subscriptions.clear();
    }
    for (auto& s : live) {
        s->source.request_stop();
        s->callback.Clear();  // returns once no call of it runs on another thread
    }
    std::vector<std::shared_ptr<UploadSession>> uploads;
    {
        std::lock_guard lock(_ops->uploadMutex);
        for (auto& w : _ops->uploads)
            if (auto u = w.lock()) uploads.push_back(std::move(u));
        _ops->uploads.clear();
    }
    for (auto& u : uploads) u->source.request_stop();  // each ends with its failure status
    // The cancellation is local, so each upload tells its listener its end at once; the release
    // waits for that (within the disconnect's bound), then empties the slots, so a listener is
    // never called once the release has returned.
    const auto until = std::chrono::steady_clock::now() + Core::GetSettings().motion.disconnectTimeout;
    for (auto& u : uploads) {
        // A release from inside the upload's own listener: its end cannot come before that returns.
        const bool inItsListener = u->status.CallingOnThisThread() || u->progress.CallingOnThisThread();
        if (!inItsListener) u->ended.WaitFor(until - std::chrono::steady_clock::now());
        u->status.Clear();  // each returns once no other thread is still in the listener
        u->progress.Clear();
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
