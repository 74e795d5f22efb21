// Asset transfers: uploads (one frame, or begin / chunks / complete), audio pieces, fetches and the
// binary frames that answer them.

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "download_tracker.h"
#include "perception_workers.h"
#include "engine_text.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using Interface::TransferPair;
using LogText::Flag;
using LogText::Hex8;

constexpr std::uint8_t kLocalFailure = 1;  // status of a failure the engine reports itself

std::string Str(std::int64_t value) { return std::to_string(value); }

constexpr const char* kWholeFailure = "HandleFetchAssetResponse 处理下载资源响应失败: ";
constexpr const char* kChunkFailure = "处理分块下载响应失败: ";
constexpr const char* kMetaFailure = "处理下载元信息响应失败: ";

// The application's fetch callbacks run through Core::Catching: what they throw, of any type, comes
// back as text for the caller to log, and the handling of the frame goes on.
using Core::Catching;

// The next request id of a chunked upload (ids wrap around instead of overflowing).
std::int32_t NextId(std::int32_t id) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + 1u);
}

// What a reply waiter of a transfer step reads first: only its op.
struct OpKey {
    Text op;
    ORVANTA_JSON_RECORD(OpKey, op)
};

/// The reply of one transfer step with the parsed document it came in.
template <class Reply>
struct StepReply {
    Reply record;
    std::shared_ptr<const nlohmann::json> document;
    /// The reply names `member` and it is false (a server that leaves it out decides by status).
    bool Denies(const char* member) const {
        const auto it = document->find(member);
        return it != document->end() && it->is_boolean() && !it->get<bool>();
    }
};

// One step of a transfer: registers a waiter for the reply with `op` and `requestId`, runs `send`
// and waits at most `timeoutMs` (-1: no limit). The reply, or nothing at the time-out; nothing at
// once, without running `send`, when the link is down or this is the receive loop.
template <class Reply>
std::optional<StepReply<Reply>> AwaitStep(WebSocketEngine& engine, ReplyPath path, std::string op,
                                          std::int32_t requestId, std::string parseError,
                                          std::int32_t timeoutMs, const std::function<void()>& send) {
    struct State {
        Core::ManualResetEvent done;
        std::optional<StepReply<Reply>> reply;  // written before `done` is set
        std::mutex mutex;
        std::string parseError;  // a matching op whose record could not be read; guarded by mutex
    };
    auto state = std::make_shared<State>();
    // Taken before the link is checked: a loss or release after the check ends the wait below.
    const auto linkEnd = engine.ReplyWaitToken();
    if (!engine.IsConnected()) return std::nullopt;
    if (WebSocketClient::OnReceiveLoopThread()) {
        // Nothing is sent: the robot would take a file, or open a session, that no one follows.
        engine.LogError(
            "Transfer step " + op + " (request_id " + std::to_string(requestId) +
            ") was started on the perception receive thread, which cannot receive its reply; it ends at "
            "once. Start transfers from another thread.");
        return std::nullopt;
    }
    // Runs on the I/O thread, which writes no log line: a record that cannot be read is reported by
    // the waiting thread.
    auto match = [state, op, requestId, parseError](const nlohmann::json& doc) {
        const auto key = Json::FromDocument<OpKey>(doc);
        if (!key.Ok() || key.Value().op != op) return false;
        const auto record = Json::FromDocument<Reply>(doc);
        if (!record.Ok()) {
            std::lock_guard lock(state->mutex);
            state->parseError = parseError + record.Err().message;
            return false;
        }
        return record.Value().request_id == requestId;
    };
    const auto completion = [state](const std::string&, const std::shared_ptr<const nlohmann::json>& doc) {
        state->reply = StepReply<Reply>{Json::FromDocument<Reply>(*doc).Value(), doc};
        state->done.Set();
    };
    // The steps on the service-response path take their reply straight from the I/O thread.
    const auto handle = path == ReplyPath::ServiceResponse
                            ? engine.RegisterDirectReplyWaiter(path, op, requestId, match, completion)
                            : engine.RegisterReplyWaiter(path, op, requestId, match, completion, false);
    struct Remove {
        WebSocketEngine& engine;
        WebSocketEngine::WaiterHandle handle;
        ~Remove() { engine.RemoveReplyWaiter(handle); }
    } remove{engine, handle};
    send();
    const bool answered =
        timeoutMs == -1 ? state->done.Wait(linkEnd)
                        : state->done.WaitFor(std::chrono::milliseconds(std::max(timeoutMs, 0)), linkEnd);
    if (!answered && !state->done.IsSet()) {
        std::lock_guard lock(state->mutex);
        if (!state->parseError.empty()) engine.LogError(state->parseError);
        return std::nullopt;
    }
    return std::move(state->reply);
}

// The texts in which the checks before an upload differ for files and audio.
struct UploadTexts {
    const char* notConnected;
    const char* noData;
    const char* noDataResult;
};
constexpr UploadTexts kFileTexts{"WebSocket未连接，无法上传资源", "文件数据不能为空",
                                 "File data cannot be empty"};
constexpr UploadTexts kAudioTexts{"WebSocket未连接，无法上传音频流", "音频数据不能为空",
                                  "Audio data cannot be empty"};

// The checks before an upload, in order; the refusal, or nothing when the upload may go.
std::optional<TransferPair> RefuseUpload(const WebSocketEngine& engine,
                                         const std::shared_ptr<WebSocketClient>& client,
                                         const std::string& uri, const std::vector<std::uint8_t>& data,
                                         const UploadTexts& texts) {
    if (!client || !client->IsConnected()) {
        engine.LogError(texts.notConnected);
        return TransferPair{"error", "WebSocket not connected"};
    }
    if (uri.empty()) {
        engine.LogError("URI不能为空");
        return TransferPair{"error", "URI cannot be empty"};
    }
    if (data.empty()) {
        engine.LogError(texts.noData);
        return TransferPair{"error", texts.noDataResult};
    }
    // The prefix, and nothing that climbs out of it ("..", a backslash, an absolute path).
    if (!IsAssetUri(uri)) {
        engine.LogError("无效的URI格式，必须以 package://orvanta_resource/data/orvanta_api/ 开头: " + uri);
        return TransferPair{"error", "Invalid URI format"};
    }
    return std::nullopt;
}

}  // namespace

// ---- upload --------------------------------------------------------------------------------------------

void WebSocketEngine::TriggerUploadProgress(std::int32_t requestId, std::int32_t completedChunks,
                                            std::int32_t totalChunks, std::int64_t transferredBytes,
                                            std::int64_t totalBytes, const std::string& status,
                                            const std::string& errorMessage) {
    if (!OnUploadProgress) return;
    AssetTransferProgress p;
    p.request_id = requestId;
    p.transfer_type = TransferType::Upload;
    p.current_chunk = completedChunks > 0 ? completedChunks - 1 : 0;
    p.total_chunks = totalChunks;
    p.completed_chunks = completedChunks;
    p.transferred_bytes = transferredBytes;
    p.total_bytes = totalBytes;
    // Kept within the record's 0..100 whatever counts arrive here, so a progress bar never runs past
    // its end.
    p.progress_percentage =
        totalBytes > 0
            ? std::clamp(static_cast<float>(transferredBytes) / static_cast<float>(totalBytes) * 100.0f, 0.0f,
                         100.0f)
            : 0.0f;
    p.is_completed = status == "completed" || status == "failed";
    p.status = status;
    p.error_message = errorMessage;
    // The callback may drop the last reference to the engine while this upload still runs: the
    // reference held here is given up on the timer thread, where the engine's end waits for the
    // upload, instead of ending the engine beneath it.
    auto held = weak_from_this().lock();
    try {
        OnUploadProgress(p);
    } catch (const std::exception& e) {
        LogError(std::string("触发上传进度回调失败: ") + e.what());
    }
    if (held) ReleaseOnTimer(std::move(held));
}

void WebSocketEngine::ReleaseOnTimer(std::shared_ptr<WebSocketEngine> held) {
    // The timer runs as long as the engine does (only its end stops it), so it takes this one.
    _timers->Schedule(std::chrono::nanoseconds::zero(), [held = std::move(held)]() mutable {
        tl_onEngineTimer = true;
        held.reset();
    });
}

TransferPair WebSocketEngine::UploadAsset(std::string uri, std::vector<std::uint8_t> fileData,
                                          std::int32_t requestId, std::int32_t timeoutMs) {
    const RunningUploads::Scope running(*_runningUploads);
    auto client = Client();
    if (auto refused = RefuseUpload(*this, client, uri, fileData, kFileTexts)) return *refused;
    const auto length = static_cast<std::int64_t>(fileData.size());
    if (length > MaxSingleFrameUploadBytes) {
        LogInfo("文件大小 " + Str(length) + " bytes (>" + Str(MaxSingleFrameUploadBytes) + ")，使用分块上传");
        return UploadAssetChunked(uri, fileData, requestId, timeoutMs);
    }

    TriggerUploadProgress(requestId, 0, 1, 0, length, "uploading");
    try {
        auto frame = BuildAssetFrame(OPCODE_UPLOAD_ASSET, requestId, uri, fileData);
        LogInfo("准备上传资源: uri=" + uri + ", file_size=" + Str(length) +
                " bytes, request_id=" + Str(requestId));
        const auto reply = AwaitStep<UploadAssetResponse>(
            *this, ReplyPath::UploadReply, "upload_asset_response", requestId,
            "处理上传资源响应失败: ", timeoutMs, [&] { client->SendBinaryMessage(std::move(frame)); });
        if (!reply) {
            LogError("上传资源超时: " + Str(timeoutMs) + "ms");
            TriggerUploadProgress(requestId, 0, 1, 0, length, "failed", "Upload timeout");
            return {"error", "Upload timeout"};
        }
        const auto& r = reply->record;
        LogInfo("上传资源完成: status=" + r.status + ", message=" + r.message);
        const bool ok = r.status == "success";
        TriggerUploadProgress(requestId, 1, 1, length, length, ok ? "completed" : "failed",
                              ok ? "" : r.message);
        return {r.status, r.message};
    } catch (const std::exception& e) {
        LogError(std::string("上传资源失败: ") + e.what());
        TriggerUploadProgress(requestId, 0, 1, 0, length, "failed", std::string("Exception: ") + e.what());
        return {"error", std::string("Exception: ") + e.what()};
    }
}

TransferPair WebSocketEngine::UploadAssetChunked(const std::string& uri,
                                                 const std::vector<std::uint8_t>& fileData,
                                                 std::int32_t baseRequestId, std::int32_t timeoutMs) {
    const std::int32_t q = baseRequestId;
    const auto length = static_cast<std::int64_t>(fileData.size());
    const auto fail = [&](std::int32_t completed, std::int32_t total, std::int64_t bytes,
                          const std::string& progressText, const std::string& result) -> TransferPair {
        TriggerUploadProgress(q, completed, total, bytes, length, "failed", progressText);
        return {"error", result};
    };
    try {
        auto client = Client();
        if (!client) throw std::runtime_error("no transport");
        std::int32_t r = q;

        // The CRC-32 of each chunk of the usual plan (DefaultChunkSize) is computed on the digest
        // threads while this thread computes the MD5; a server that plans other chunks gets theirs
        // computed one by one below. The guard waits for that work before fileData can go.
        auto crcs = Core::RunAsync(DigestPool(), [&fileData, length] {
            std::vector<std::uint32_t> out;
            for (std::int64_t i = 0; i < ChunkCount(length, DefaultChunkSize); ++i)
                out.push_back(Crc32(Bytes(fileData.data() + i * DefaultChunkSize,
                                          static_cast<std::size_t>(ChunkLength(length, DefaultChunkSize, i)))));
            return out;
        });
        struct AwaitCrcs {
            Core::Task<std::vector<std::uint32_t>>& task;
            ~AwaitCrcs() { task.Wait(); }
        } awaitCrcs{crcs};

        // Begin.
        const auto md5 = Md5Hex(fileData);
        auto begin = Json::JsonObjectWriter()
                         .String("op", "begin_upload_asset")
                         .String("uri", uri)
                         .String("md5", md5)
                         .Value("file_size", length)
                         .Value("request_id", q)
                         .Finish();
        LogInfo("发送开始上传请求: uri=" + uri + ", file_size=" + Str(length) + ", md5=" + md5);
        const auto begun = AwaitStep<BeginUploadAssetResponse>(
            *this, ReplyPath::ServiceResponse, "begin_upload_asset_response", r,
            "解析 begin_upload_asset_response 失败: ", timeoutMs,
            [&] { client->SendMessage(std::move(begin)); });
        if (!begun) {
            LogError("开始上传请求超时或失败");
            return fail(0, 1, 0, "Begin upload timeout", "Begin upload timeout");
        }
        const auto& b = begun->record;
        if (b.status != "success") {
            LogError("开始上传失败: " + b.message);
            const auto text = b.message.empty() ? std::string("Begin upload failed") : b.message;
            return fail(0, 1, 0, text, text);
        }
        const std::string session = b.session_id;
        const std::int32_t chunkSize = b.chunk_size >= 1 ? b.chunk_size : DefaultChunkSize;
        const std::int32_t total = b.total_chunks;
        // The server's plan must carry exactly this file: no chunk left out, none beyond its end.
        if (const auto problem =
                CheckTransferPlan(length, chunkSize, total, std::numeric_limits<std::int64_t>::max(),
                                  Core::GetSettings().perception.maxTransferChunks)) {
            const auto text = "Begin upload refused: " + *problem;
            LogError("开始上传失败: " + text);
            return fail(0, 1, 0, text, text);
        }
        std::set<std::int32_t> held;
        for (const auto index : b.received_chunks)
            if (index >= 0 && index < total) held.insert(index);
        LogInfo("开始分块上传: session_id=" + session + ", chunk_size=" + Str(chunkSize) +
                ", total_chunks=" + Str(total) + ", received=" + Str(static_cast<std::int64_t>(held.size())));
        TriggerUploadProgress(q, 0, total, 0, length, "uploading");

        std::optional<std::vector<std::uint32_t>> computed;
        const auto precomputed = [&](std::int32_t i) {
            if (!computed) {
                const auto outcome = crcs.Wait();
                computed = outcome.Ok() ? outcome.Value() : std::vector<std::uint32_t>{};
            }
            const auto at = static_cast<std::size_t>(i);
            if (at < computed->size()) return (*computed)[at];
            return Crc32(Bytes(fileData.data() + std::int64_t{i} * DefaultChunkSize,
                               static_cast<std::size_t>(ChunkLength(length, DefaultChunkSize, i))));
        };

        // The frame of chunk `i` with request id `id`, and its CRC-32.
        struct Frame {
            std::int32_t index = -1;
            std::uint32_t crc = 0;
            std::vector<std::uint8_t> bytes;
        };
        const auto makeFrame = [&](std::int32_t i, std::int32_t id) {
            const Bytes chunk(fileData.data() + std::int64_t{i} * chunkSize,
                              static_cast<std::size_t>(ChunkLength(length, chunkSize, i)));
            Frame f;
            f.index = i;
            f.crc = chunkSize == DefaultChunkSize ? precomputed(i) : Crc32(chunk);
            f.bytes = BuildUploadChunkFrame(id, session, i, f.crc, chunk);
            return f;
        };
        const auto nextToSend = [&](std::int32_t after) {
            std::int32_t j = after + 1;
            while (j < total && held.count(j)) ++j;
            return j;
        };
        Frame prepared;  // the next chunk's frame, made while the previous one travels

        // Chunks, one in flight at a time.
        for (std::int32_t i = 0; i < total; ++i) {
            const std::int64_t offset = static_cast<std::int64_t>(i) * chunkSize;
            const std::int64_t size = ChunkLength(length, chunkSize, i);
            const std::int64_t through = offset + size;
            if (held.count(i)) {
                LogInfo("跳过已上传的分块 " + Str(i) + "/" + Str(total));
                TriggerUploadProgress(q, i + 1, total, through, length, "uploading");
                continue;
            }
            r = NextId(r);
            auto frame = prepared.index == i ? std::move(prepared) : makeFrame(i, r);
            prepared = Frame{};
            const auto crc = frame.crc;
            const auto sent = AwaitStep<UploadAssetChunkResponse>(
                *this, ReplyPath::ServiceResponse, "upload_asset_chunk_response", r,
                "解析分块响应失败: ", timeoutMs, [&] {
                    client->SendBinaryMessage(std::move(frame.bytes));
                    LogInfo("发送分块 " + Str(i + 1) + "/" + Str(total) + ", size=" + Str(size) +
                            ", crc32=" + Hex8(crc));
                    // The next chunk (with the next request id) is made while this one travels.
                    if (const auto j = nextToSend(i); j < total) prepared = makeFrame(j, NextId(r));
                });
            if (!sent) {
                const auto text = "Chunk " + Str(i) + " upload timeout";
                LogError("分块 " + Str(i) + " 上传超时");
                return fail(i, total, offset, text, text);
            }
            const auto& c = sent->record;
            const bool crcDenied = sent->Denies("crc_valid");
            if (c.status != "success" || crcDenied) {
                const auto message =
                    c.status == "success" ? "Chunk " + Str(i) + " CRC check failed" : c.message;
                LogError("分块 " + Str(i) + " 上传失败: " + message);
                return fail(i + 1, total, offset, message,
                            message.empty() ? "Chunk " + Str(i) + " upload failed" : message);
            }
            TriggerUploadProgress(q, i + 1, total, through, length, "uploading");
        }

        // Complete.
        r = NextId(r);
        auto complete = Json::JsonObjectWriter()
                            .String("op", "complete_upload_asset")
                            .String("session_id", session)
                            .String("uri", uri)
                            .Value("request_id", r)
                            .Finish();
        const auto completed = AwaitStep<CompleteUploadAssetResponse>(
            *this, ReplyPath::ServiceResponse, "complete_upload_asset_response", r,
            "解析完成响应失败: ", timeoutMs, [&] {
                client->SendMessage(std::move(complete));
                LogInfo("发送完成上传请求");
            });
        if (!completed) {
            LogError("完成上传请求超时");
            return fail(total, total, length, "Complete upload timeout", "Complete upload timeout");
        }
        const auto& c = completed->record;
        const bool md5Denied = completed->Denies("md5_valid");
        if (c.status != "success" || md5Denied) {
            const auto message = c.status == "success" ? std::string("MD5 check failed") : c.message;
            LogError("完成上传失败: " + message);
            return fail(total, total, length, message, message.empty() ? "Complete upload failed" : message);
        }
        LogInfo("分块上传完成: " + uri);
        TriggerUploadProgress(q, total, total, length, length, "completed");
        return {"success", "Upload completed successfully"};
    } catch (const std::exception& e) {
        LogError(std::string("分块上传失败: ") + e.what());
        const auto text = std::string("Chunked upload exception: ") + e.what();
        return fail(0, 1, 0, text, text);
    }
}

Core::Task<TransferPair> WebSocketEngine::UploadAssetAsync(std::string uri,
                                                           std::vector<std::uint8_t> fileData,
                                                           std::int32_t requestId, std::int32_t timeoutMs) {
    // On the engine's own upload workers, which its destructor ends first: a job never outlives
    // the engine, and one still queued then fails its task instead of running.
    return Core::RunAsync(*_uploadWorkers, [this, uri = std::move(uri), data = std::move(fileData), requestId,
                                            timeoutMs]() mutable {
        return UploadAsset(std::move(uri), std::move(data), requestId, timeoutMs);
    });
}

TransferPair WebSocketEngine::UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                                std::int32_t requestId,
                                                std::int32_t /*timeoutMs: not used*/) {
    auto client = Client();
    if (auto refused = RefuseUpload(*this, client, uri, audioData, kAudioTexts)) return *refused;
    try {
        auto frame = BuildAssetFrame(OPCODE_UPLOAD_AUDIO_STREAM, requestId, uri, audioData);
        LogInfo("准备上传音频流: uri=" + uri + ", audio_size=" +
                Str(static_cast<std::int64_t>(audioData.size())) + " bytes, request_id=" + Str(requestId));
        client->SendBinaryMessage(std::move(frame));
        LogInfo("上传音频流完成");
        return {"success", ""};
    } catch (const std::exception& e) {
        LogError(std::string("上传音频流失败: ") + e.what());
        return {"error", std::string("Exception: ") + e.what()};
    }
}

void WebSocketEngine::HandleUploadAssetResponse(const std::string& text,
                                                const std::shared_ptr<const nlohmann::json>& reply) {
    auto read = Json::FromDocument<UploadAssetResponse>(*reply);
    if (!read.Ok()) return LogError("处理上传资源响应失败: " + read.Err().message);
    const auto& r = read.Value();
    LogInfo("接收到上传资源响应: request_id=" + Str(r.request_id) + ", status=" + r.status +
            ", message=" + r.message);
    try {
        OnUploadAssetResponse(r);
    } catch (const std::exception& e) {
        LogError(std::string("处理上传资源响应失败: ") + e.what());
    }
    OfferReply(ReplyPath::UploadReply, text, reply);
}

void WebSocketEngine::HandleUploadAudioStreamResponse(const std::string& text,
                                                      const std::shared_ptr<const nlohmann::json>& reply) {
    auto read = Json::FromDocument<UploadAudioStreamResponse>(*reply);
    if (!read.Ok()) return LogError("处理上传音频流响应失败: " + read.Err().message);
    const auto& r = read.Value();
    LogInfo("接收到上传音频流响应: request_id=" + Str(r.request_id) + ", status=" + r.status +
            ", message=" + r.message);
    try {
        OnUploadAudioStreamResponse(r);
    } catch (const std::exception& e) {
        LogError(std::string("处理上传音频流响应失败: ") + e.what());
    }
}

// ---- fetch requests ------------------------------------------------------------------------------------

void WebSocketEngine::RaiseFetchFailure(std::int32_t requestId, const std::string& text) {
    FetchAssetResponse r;
    r.opcode = 0;
    r.request_id = requestId;
    r.status = kLocalFailure;
    r.error_message = text;
    if (auto failure = Catching([&] { OnFetchAssetResponse(r); })) LogError(kWholeFailure + *failure);
}

void WebSocketEngine::RaiseChunkFailure(std::int32_t requestId, std::int32_t chunkIndex,
                                        std::int32_t totalChunks, const std::string& text,
                                        std::uint32_t crc) {
    FetchAssetChunkResponse r;
    r.opcode = OPCODE_FETCH_ASSET_CHUNK_RESPONSE;
    r.request_id = requestId;
    r.chunk_index = chunkIndex;
    r.total_chunks = totalChunks;
    r.status = kLocalFailure;
    r.error_message = text;
    r.chunk_crc32 = crc;
    if (auto failure = Catching([&] { OnFetchAssetChunkResponse(r); })) LogError(kChunkFailure + *failure);
}

void WebSocketEngine::FetchAsset(std::string uri, std::int32_t requestId) {
    auto client = Client();
    if (!client || !client->IsConnected()) {
        LogError("WebSocket未连接，无法下载资源");
        return RaiseFetchFailure(requestId, "WebSocket not connected");
    }
    if (uri.empty()) {
        LogError("URI不能为空");
        return RaiseFetchFailure(requestId, "URI cannot be empty");
    }
    if (!IsAssetUri(uri)) {
        LogError("无效的URI格式，必须以 package://orvanta_resource/data/orvanta_api/ 开头: " + uri);
        return RaiseFetchFailure(requestId, "Invalid URI format");
    }
    try {
        auto request = Json::ToJson(FetchAssetRequest{"fetch_asset", uri, requestId});
        LogInfo("准备下载资源: uri=" + uri + ", request_id=" + Str(requestId));
        client->SendMessage(std::move(request));
    } catch (const std::exception& e) {
        LogError(std::string("发送下载请求失败: ") + e.what());
        RaiseFetchFailure(requestId, std::string("Exception: ") + e.what());
    }
}

void WebSocketEngine::FetchAssetChunk(std::string sessionId, std::int32_t chunkIndex,
                                      std::int32_t requestId) {
    auto client = Client();
    if (!client || !client->IsConnected()) {
        LogError("WebSocket未连接，无法下载分块");
        return RaiseChunkFailure(requestId, chunkIndex, 0, "WebSocket not connected");
    }
    if (sessionId.empty()) {
        LogError("session_id不能为空");
        return RaiseChunkFailure(requestId, chunkIndex, 0, "session_id cannot be empty");
    }
    try {
        _downloads->NoteRequest(sessionId, chunkIndex, requestId);
        auto request =
            Json::ToJson(FetchAssetChunkRequest{"fetch_asset_chunk", sessionId, chunkIndex, requestId});
        LogInfo("请求下载分块: session_id=" + sessionId + ", chunk_index=" + Str(chunkIndex) +
                ", request_id=" + Str(requestId));
        client->SendMessage(std::move(request));
    } catch (const std::exception& e) {
        LogError(std::string("发送分块下载请求失败: ") + e.what());
        RaiseChunkFailure(requestId, chunkIndex, 0, std::string("Exception: ") + e.what());
    }
}

void WebSocketEngine::HandleFetchAssetMetaResponse(const std::string&,
                                                   const std::shared_ptr<const nlohmann::json>& reply) {
    try {
        auto read = Json::FromDocument<FetchAssetMetaResponse>(*reply);
        if (!read.Ok()) return LogError(kMetaFailure + read.Err().message);
        const auto& m = read.Value();
        LogInfo("接收到下载元信息响应: request_id=" + Str(m.request_id) + ", " +
                "requires_chunked=" + Flag(m.requires_chunked) + ", " + "file_size=" + Str(m.file_size) +
                ", " + "total_chunks=" + Str(m.total_chunks));
        if (m.requires_chunked) {
            // A plan that does not hold together would have the receiver request chunks without end,
            // leave bytes out or hold gigabytes: the fetch fails instead.
            const auto settings = Core::GetSettings().perception;
            auto problem = CheckTransferPlan(m.file_size, m.recommended_chunk_size, m.total_chunks,
                                             settings.maxAssetBytes, settings.maxTransferChunks);
            if (!problem && m.session_id.empty()) problem = "no session_id";
            if (problem) {
                const auto text = "Refused fetch_asset_meta_response: " + *problem;
                LogError(text);
                return RaiseFetchFailure(m.request_id, text);
            }
            _downloads->Open(m);
        }
        if (auto failure = Catching([&] { OnFetchAssetMetaResponse(m); })) LogError(kMetaFailure + *failure);
    } catch (const std::exception& e) {
        LogError(kMetaFailure + std::string(e.what()));
    }
}

// ---- received frames ---------------------------------------------------------------------------------

void WebSocketEngine::OnBinaryMessageReceived(const std::vector<std::uint8_t>& frame) {
    try {
        if (frame.size() <= 5) {
            LogError("二进制消息长度不足: " + Str(static_cast<std::int64_t>(frame.size())) + " bytes");
            return;
        }
        const FrameReader in(frame);
        const auto opcode = in.U8(0);
        const auto requestId = in.I32(1);
        const auto status = in.U8(5);
        LogInfo("收到二进制响应: opcode=" + Str(opcode) + ", request_id=" + Str(requestId) +
                ", status=" + Str(status));
        switch (opcode) {
            case OPCODE_FETCH_ASSET_RESPONSE:
                return HandleFetchAssetResponse(frame, opcode, requestId, status, 6);
            case OPCODE_FETCH_ASSET_CHUNK_RESPONSE:
                return HandleFetchAssetChunkResponse(frame, opcode, requestId);
            default:
                LogInfo("未处理的二进制消息opcode: " + Str(opcode));
        }
    } catch (const std::exception& e) {
        LogError(std::string("解析二进制消息失败: ") + e.what());
    } catch (...) {
        LogError("解析二进制消息失败: unknown exception");
    }
}

void WebSocketEngine::HandleFetchAssetResponse(const std::vector<std::uint8_t>& frame, std::uint8_t opcode,
                                               std::int32_t requestId, std::uint8_t status,
                                               std::int64_t errorLenOffset) {
    try {
        const FrameReader in(frame);
        if (!in.Has(errorLenOffset, 4)) {
            LogError("二进制响应数据不足: 无法读取错误消息长度");
            return;
        }
        const std::int64_t errorLength = in.I32(errorLenOffset);
        std::int64_t at = errorLenOffset + 4;
        FetchAssetResponse response;
        response.opcode = opcode;
        response.request_id = requestId;
        response.status = status;
        if (errorLength > 0) {
            if (!in.Has(at, errorLength)) {
                LogInfo("HandleFetchAssetResponse 二进制响应数据不足: 无法读取完整错误消息");
                return;
            }
            response.error_message = in.Text(at, errorLength);
            at += errorLength;
        }
        if (status != 0) {
            LogInfo("HandleFetchAssetResponse 下载资源失败: request_id=" + Str(requestId) +
                    ", status=" + Str(status) + ", error=" + response.error_message);
        } else {
            if (!in.Has(at, 4)) {
                LogInfo("HandleFetchAssetResponse 二进制响应数据不足: 无法读取 data_len 字段");
                return;
            }
            const std::uint32_t dataLength = in.U32(at);
            const std::int64_t following = in.Size() - (at + 4);
            if (dataLength > LegacyDataLenThreshold || static_cast<std::int64_t>(dataLength) > following) {
                // The legacy layout has no data_len: the data run from here to the end of the frame.
                LogInfo("HandleFetchAssetResponse: 检测到旧协议格式或数据直接传输，数据长度=" +
                        Str(in.Size() - at));
                response.data = in.Slice(at, in.Size() - at);
            } else {
                response.data = in.Slice(at + 4, dataLength);
            }
            LogInfo("HandleFetchAssetResponse 下载资源成功: request_id=" + Str(requestId) +
                    ", data_len=" + Str(static_cast<std::int64_t>(response.data->size())) + " bytes");
        }
        if (auto failure = Catching([&] { OnFetchAssetResponse(response); }))
            LogError(kWholeFailure + *failure);
        if (status != 0) return;
        const auto size = static_cast<std::int64_t>(response.data->size());
        AssetTransferProgress p;
        p.request_id = requestId;
        p.transfer_type = TransferType::Download;
        p.current_chunk = 1;
        p.total_chunks = 1;
        p.completed_chunks = 1;
        p.transferred_bytes = size;
        p.total_bytes = size;
        p.progress_percentage = 100.0f;
        p.is_completed = true;
        p.status = "completed";
        if (auto failure = Catching([&] { OnDownloadProgress(p); })) LogError(kWholeFailure + *failure);
    } catch (const std::exception& e) {
        LogError(kWholeFailure + std::string(e.what()));
    }
}

void WebSocketEngine::HandleFetchAssetChunkResponse(const std::vector<std::uint8_t>& frame,
                                                    std::uint8_t opcode, std::int32_t requestId) {
    try {
        const FrameReader in(frame);
        const auto size = in.Size();
        if (size <= 8) return LogError("二进制响应数据不足: 无法读取 chunk_index");
        if (size <= 12) return LogError("二进制响应数据不足: 无法读取 total_chunks");
        if (size <= 13) return LogError("二进制响应数据不足: 无法读取 status");
        if (size <= 17) return LogError("二进制响应数据不足: 无法读取错误消息长度");
        const std::int32_t index = in.I32(5);
        const std::int32_t total = in.I32(9);
        const std::uint8_t status = in.U8(13);
        const std::int64_t errorLength = in.I32(14);
        std::int64_t at = 18;
        std::string error;
        if (errorLength > 0) {
            if (!in.Has(at, errorLength)) return LogError("二进制响应数据不足: 无法读取完整错误消息");
            error = in.Text(at, errorLength);
            at += errorLength;
        }
        if (status != 0) {
            LogError("分块下载失败: request_id=" + Str(requestId) + ", chunk=" + Str(index) + "/" +
                     Str(total) + ", status=" + Str(status) + ", error=" + error);
            FetchAssetChunkResponse failed{opcode, requestId, index, total, status, error, 0, std::nullopt};
            if (auto failure = Catching([&] { OnFetchAssetChunkResponse(failed); }))
                LogError(kChunkFailure + *failure);
            return;
        }
        if (!in.Has(at, 4)) return LogError("二进制响应数据不足: 无法读取 chunk_crc32");
        if (!in.Has(at, 8)) return LogError("二进制响应数据不足: 无法读取 data_len");
        const std::uint32_t crc = in.U32(at);
        const std::int64_t dataLength = in.I32(at + 4);
        if (dataLength < 0) return LogError("无效的 data_len: " + Str(dataLength));
        const std::int64_t remaining = size - (at + 8);
        if (dataLength > remaining)
            return LogError("二进制响应数据不足: 期望 " + Str(dataLength) + " bytes，但只有 " +
                            Str(remaining) + " bytes 剩余");
        // An index outside the chunk count cannot be placed by any receiver.
        if (index < 0 || total < 0 || (total > 0 && index >= total))
            return LogError("Dropped chunk frame with an impossible index: chunk=" + Str(index) + "/" +
                            Str(total) + ", request_id=" + Str(requestId));

        const auto data = in.View(at + 8, dataLength);
        if (dataLength > 0) {
            const auto computed = Crc32(data);
            if (computed != crc) {
                LogError("CRC32 校验失败: 期望=" + Hex8(crc) + ", 实际=" + Hex8(computed));
                // Corrupted bytes never reach the receiver as a good chunk.
                return RaiseChunkFailure(
                    requestId, index, total,
                    "CRC32 mismatch: expected=" + Hex8(crc) + ", actual=" + Hex8(computed), crc);
            }
        }
        const auto verdict = _downloads->Accept(requestId, index, total, dataLength);
        if (verdict.problem) {
            LogError("分块下载失败: request_id=" + Str(requestId) + ": " + *verdict.problem);
            return RaiseChunkFailure(requestId, index, total, *verdict.problem, crc);
        }
        if (dataLength > 0)
            LogInfo("分块下载成功: request_id=" + Str(requestId) + ", chunk=" + Str(index) + "/" +
                    Str(total) + ", data_len=" + Str(dataLength) + ", crc32=" + Hex8(crc));
        else
            LogInfo("分块下载成功: request_id=" + Str(requestId) + ", chunk=" + Str(index) + "/" +
                    Str(total) + ", data_len=0 (空分块)");

        FetchAssetChunkResponse chunk{opcode, requestId, index, total, 0, error, crc, std::nullopt};
        if (dataLength > 0) chunk.data.emplace(data.begin(), data.end());
        if (auto failure = Catching([&] { OnFetchAssetChunkResponse(chunk); }))
            LogError(kChunkFailure + *failure);

        AssetTransferProgress p;
        p.request_id = requestId;
        p.transfer_type = TransferType::Download;
        p.current_chunk = index;
        p.total_chunks = total;
        p.status = "downloading";
        if (verdict.tracked) {
            p.completed_chunks = verdict.completed;
            p.transferred_bytes = verdict.bytes;
            p.total_bytes = verdict.fileSize;
            p.progress_percentage = verdict.fileSize > 0 ? static_cast<float>(verdict.bytes) /
                                                               static_cast<float>(verdict.fileSize) * 100.0f
                                                         : 100.0f;
            p.is_completed = verdict.done;
        } else {
            // A chunk of no session this engine knows: estimated from the chunk alone; complete
            // only when it is the one chunk there is.
            const std::int64_t through = static_cast<std::int64_t>(index) + 1;
            p.completed_chunks = static_cast<std::int32_t>(std::min<std::int64_t>(through, INT32_MAX));
            p.transferred_bytes = dataLength * through;
            p.total_bytes = dataLength * total;
            p.progress_percentage =
                total > 0 ? static_cast<float>(through) / static_cast<float>(total) * 100.0f : 0.0f;
            p.is_completed = total == 1;
        }
        p.progress_percentage = std::clamp(p.progress_percentage, 0.0f, 100.0f);
        if (auto failure = Catching([&] { OnDownloadProgress(p); })) LogError(kChunkFailure + *failure);
    } catch (const std::exception& e) {
        LogError(kChunkFailure + std::string(e.what()));
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
