// The perception adapter's downloads: the handlers of the link's fetch events, the assembly of
// chunked files, the progress filter and the simulated progress of small files.

#include <algorithm>
#include <climits>
#include <exception>

#include <fmt/format.h>

#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "perception_adapter_state.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {
namespace {

using Clock = std::chrono::steady_clock;
using Utilities::SDKLogger;
constexpr const char* TAG = TKRobotPerceptionAdapter::TAG;
constexpr std::uint8_t kAssembledOpcode = 4;
constexpr std::uint8_t kFailed = 1;

const char* Flag(bool b) { return b ? "True" : "False"; }


Engine::AssetTransferProgress Record(std::int32_t requestId, std::int32_t current, std::int32_t total,
                                     std::int32_t completed, std::int64_t bytes, std::int64_t totalBytes,
                                     float percentage, bool done, const char* status) {
    Engine::AssetTransferProgress p;
    p.request_id = requestId;
    p.transfer_type = Engine::TransferType::Download;
    p.current_chunk = current;
    p.total_chunks = total;
    p.completed_chunks = completed;
    p.transferred_bytes = bytes;
    p.total_bytes = totalBytes;
    p.progress_percentage = percentage;
    p.is_completed = done;
    p.status = status;
    return p;
}

Engine::FetchAssetResponse Failure(std::int32_t requestId, std::string reason) {
    Engine::FetchAssetResponse r;
    r.opcode = kAssembledOpcode;
    r.request_id = requestId;
    r.status = kFailed;
    r.error_message = std::move(reason);
    return r;
}

// The newest adapter over each engine: only its handlers act on the engine's transfer events.
std::mutex& CurrentMutex() {
    static std::mutex m;
    return m;
}
std::map<const void*, std::weak_ptr<TKRobotPerceptionAdapter::State>>& Current() {
    static auto* current = new std::map<const void*, std::weak_ptr<TKRobotPerceptionAdapter::State>>();
    return *current;
}

}  // namespace

TKRobotPerceptionAdapter::State::State(std::shared_ptr<PerceptionDispatch> dispatch)
    : dispatch(std::move(dispatch)), engineKey(this->dispatch->getPerceptionEngine().get()) {}

TKRobotPerceptionAdapter::State::~State() { _timers.Stop(); }

bool TKRobotPerceptionAdapter::State::IsCurrent() const {
    std::lock_guard lock(CurrentMutex());
    const auto it = Current().find(engineKey);
    return it != Current().end() && it->second.lock().get() == this;
}

// ---- the application's callbacks ---------------------------------------------------------------------

void TKRobotPerceptionAdapter::State::SetProgress(IRobotPerceptionAdapter::ProgressCallback callback) {
    _progress = std::move(callback);
}

void TKRobotPerceptionAdapter::State::Report(const Progress& record) {
    auto pass = calls->Enter();
    if (!pass) return;
    // A display that fails must not cost the download its file.
    try {
        _progress(record);
    } catch (...) {
        SDKLogger::LOGE(TAG, "Download progress callback failed: " + ErrorText(std::current_exception()));
    }
}

void TKRobotPerceptionAdapter::State::SetFetch(IRobotPerceptionAdapter::FetchResponseCallback callback) {
    std::vector<std::shared_ptr<FetchSlot>> closing;
    {
        std::lock_guard lock(mutex);
        if (callback) {
            auto next = std::make_shared<FetchSlot>();
            next->Set(std::move(callback));
            appFetch = next;
            // A registration that neither is current nor held by a download can never be called again.
            std::erase_if(fetches, [](const std::shared_ptr<FetchSlot>& f) { return f.use_count() == 1; });
            fetches.push_back(std::move(next));
            return;
        }
        appFetch = nullptr;
        closing.swap(fetches);
    }
    for (const auto& f : closing) f->Clear();
}

std::shared_ptr<FetchSlot> TKRobotPerceptionAdapter::State::CurrentFetch() {
    std::lock_guard lock(mutex);
    return appFetch;
}

void TKRobotPerceptionAdapter::State::Deliver(const std::shared_ptr<FetchSlot>& fetch,
                                              const Engine::FetchAssetResponse& response) {
    if (!fetch) return;
    auto pass = calls->Enter();
    if (!pass) return;
    try {
        (*fetch)(response);
    } catch (...) {
        SDKLogger::LOGE(TAG, "FetchAssetResponse callback failed: " + ErrorText(std::current_exception()));
    }
}

void TKRobotPerceptionAdapter::State::Attach() {
    {
        std::lock_guard lock(CurrentMutex());
        std::erase_if(Current(), [](const auto& entry) { return entry.second.expired(); });
        Current()[engineKey] = weak_from_this();
    }
    std::weak_ptr<State> weak = weak_from_this();
    dispatch->OnFetchAssetResponse([weak](const Engine::FetchAssetResponse& r) {
        if (auto self = weak.lock()) self->HandleFetchAssetResponse(r);
    });
    dispatch->OnFetchAssetMetaResponse([weak](const Engine::FetchAssetMetaResponse& m) {
        if (auto self = weak.lock()) self->HandleFetchAssetMetaResponse(m);
    });
    dispatch->OnFetchAssetChunkResponse([weak](const Engine::FetchAssetChunkResponse& c) {
        if (auto self = weak.lock()) self->HandleFetchAssetChunkResponse(c);
    });
    // Added beside what is set; an older adapter's handler falls silent once this one is current,
    // and leaves the engine with its start's dispatcher.
    dispatch->AddOnDownloadProgress([weak](const Engine::AssetTransferProgress& p) {
        if (auto self = weak.lock(); self && self->IsCurrent()) self->HandleDownloadProgress(p);
    });
}

// ---- small files and the simulated progress -----------------------------------------------------------

void TKRobotPerceptionAdapter::State::StartFetch(std::int32_t requestId, bool simulate) {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(mutex);
        // The id is in use again: records of the new fetch are its own, not a finished download's.
        std::erase_if(finished, [&](const auto& f) {
            return f.first <= requestId && std::int64_t{requestId} <= std::int64_t{f.first} + f.second;
        });
        awaited.insert(requestId);
        if (simulate && HasProgress()) {
            run = ++nextSimulation;
            simulations[requestId] = run;
        }
    }
    if (!run) return;
    Platform::Console::Log("SimulateSmallFileProgress 1111");
    SimulateStep(requestId, run, 0);
}

void TKRobotPerceptionAdapter::State::SimulateStep(std::int32_t requestId, std::uint64_t run, int step) {
    try {
        Platform::Console::Log("SimulateSmallFileProgress 2222");
        {
            std::lock_guard lock(mutex);
            // Ends once the file's reply, or a chunked download for it, has come: progress never
            // goes back after it.
            const auto it = simulations.find(requestId);
            const bool mine = it != simulations.end() && it->second == run;
            if (!mine || sessions.count(requestId) || finished.count(requestId)) {
                if (mine) simulations.erase(it);
                Platform::Console::Log("SimulateSmallFileProgress 3333");
                return;
            }
            if (step == 3) simulations.erase(it);
        }
        const int percent = step * 30;
        Platform::Console::Log(
            fmt::format("Simulating small file download progress: {}% for request_id={}", percent, requestId));
        Report(Record(requestId, 0, 1, 0, 0, 0, static_cast<float>(percent), false, "downloading"));
        if (step == 3) return;
        std::weak_ptr<State> weak = weak_from_this();
        _timers.Schedule(Core::GetSettings().loops.simulatedProgressStep, [weak, requestId, run, step] {
            if (auto self = weak.lock()) self->SimulateStep(requestId, run, step + 1);
        });
    } catch (...) {
        SDKLogger::LOGE(TAG, "Error simulating progress: " + ErrorText(std::current_exception()));
    }
}

void TKRobotPerceptionAdapter::State::HandleFetchAssetResponse(const Engine::FetchAssetResponse& r) {
    try {
        const auto length = r.data ? r.data->size() : 0;
        SDKLogger::LOGI(TAG, fmt::format("Received FetchAssetResponse: request_id={}, status={}, data_len={}",
                                         r.request_id, r.status, length));
        std::shared_ptr<FetchSlot> fetch;
        bool smallFile = false;
        {
            std::lock_guard lock(mutex);
            simulations.erase(r.request_id);
            if (!sessions.count(r.request_id)) awaited.erase(r.request_id);  // answered
            fetch = appFetch;
            smallFile = r.status == 0 && r.data && !sessions.count(r.request_id) && !finished.count(r.request_id);
        }
        if (smallFile && HasProgress()) {
            const auto size = static_cast<std::int64_t>(length);
            Report(Record(r.request_id, 1, 1, 1, size, size, 100.0f, true, "completed"));
            SDKLogger::LOGI(TAG, fmt::format("Small file download completed: {} bytes", length));
        }
        Deliver(fetch, r);
    } catch (...) {
        SDKLogger::LOGE(TAG, "Error handling FetchAssetResponse: " + ErrorText(std::current_exception()));
    }
}

// ---- chunked files -------------------------------------------------------------------------------------

void TKRobotPerceptionAdapter::State::HandleFetchAssetMetaResponse(const Engine::FetchAssetMetaResponse& m) {
    try {
        SDKLogger::LOGI(TAG, fmt::format("Received FetchAssetMetaResponse: request_id={}, ", m.request_id) +
                                 fmt::format("file_size={}, total_chunks={}, requires_chunked={}", m.file_size,
                                             m.total_chunks, Flag(m.requires_chunked)));
        if (!m.requires_chunked) {
            SDKLogger::LOGW(TAG, "Received meta response but requires_chunked=false");
            return;
        }
        {
            // Only a fetch of this adapter opens a download: a reply nobody asked for would have it
            // hold the announced size and request every chunk.
            std::lock_guard lock(mutex);
            if (!awaited.count(m.request_id)) {
                SDKLogger::LOGW(TAG, fmt::format("Refused FetchAssetMetaResponse for request_id={}: no fetch is "
                                                 "waiting for it",
                                                 m.request_id));
                return;
            }
        }
        auto session = std::make_shared<Session>();
        session->SessionId = m.session_id;
        session->RequestId = m.request_id;
        session->TotalChunks = m.total_chunks;
        session->ChunkSize = m.recommended_chunk_size;
        session->FileSize = m.file_size;
        session->ExpectedMd5 = m.md5;
        session->CompletionCallback = CurrentFetch();
        session->lastActivity = Clock::now();

        std::optional<std::string> refusal;
        if (m.total_chunks < 0 || session->Last() > INT32_MAX) {
            refusal = fmt::format("the chunk request ids of request {} would pass {}", m.request_id, INT32_MAX);
        } else if (m.total_chunks > 0) {
            const auto limits = Core::GetSettings().perception;
            try {
                session->file = std::make_unique<Engine::ChunkAssembler>(
                    m.file_size, m.recommended_chunk_size, m.total_chunks,
                    std::min(limits.maxAssetBytes, limits.maxDownloadBytes), limits.maxTransferChunks);
            } catch (const std::exception& e) {
                refusal = e.what();
            }
        } else if (m.file_size != 0) {
            refusal = fmt::format("{} bytes in no chunks", m.file_size);
        }
        std::shared_ptr<Session> replaced;
        if (!refusal) {
            std::lock_guard lock(mutex);
            simulations.erase(m.request_id);
            for (const auto& [id, other] : sessions) {
                if (id == m.request_id) continue;
                if (session->First() <= other->Last() && other->First() <= session->Last()) {
                    refusal = fmt::format("its chunk ids {} to {} overlap the download of request {}",
                                          session->First(), session->Last(), id);
                    break;
                }
            }
            if (!refusal) {
                finished.erase(m.request_id);
                replaced = std::exchange(sessions[m.request_id], session);
            }
        }
        if (refusal) {
            {
                std::lock_guard lock(mutex);
                if (!sessions.count(m.request_id)) awaited.erase(m.request_id);  // answered by the failure
            }
            SDKLogger::LOGE(TAG, "Error handling FetchAssetMetaResponse: " + *refusal);
            Deliver(session->CompletionCallback, Failure(m.request_id, "Chunked download refused: " + *refusal));
            return;
        }
        if (replaced) Fail(replaced, "Replaced by a new download with the same request id");

        SDKLogger::LOGI(TAG, fmt::format("Created chunked download session for request_id={}, starting to download "
                                         "{} chunks",
                                         m.request_id, m.total_chunks));
        Report(Record(m.request_id, 0, m.total_chunks, 0, 0, m.file_size, 0.0f, false, "downloading"));
        if (m.total_chunks == 0) {
            // A file of no bytes: nothing to request, it is complete as it is.
            Retire(session);
            Complete(session, Engine::SameDigest(Engine::Md5Hex({}), m.md5), {}, Engine::Md5Hex({}));
            return;
        }
        ScheduleStallCheck(session, Core::GetSettings().loops.downloadStallTimeout);
        for (std::int32_t i = 0; i < m.total_chunks; ++i) {
            {
                std::lock_guard sessionLock(session->mutex);
                if (session->ended) break;  // a chunk request failed at once
            }
            const auto chunkId = static_cast<std::int64_t>(m.request_id) + 1 + i;
            dispatch->FetchAssetChunk(m.session_id, i, static_cast<std::int32_t>(chunkId));
        }
    } catch (...) {
        SDKLogger::LOGE(TAG, "Error handling FetchAssetMetaResponse: " + ErrorText(std::current_exception()));
    }
}

std::shared_ptr<ChunkedDownloadSession> TKRobotPerceptionAdapter::State::FindSessionLocked(std::int64_t id) const {
    for (const auto& [key, s] : sessions)
        if (s->First() + 1 <= id && id <= s->Last()) return s;
    return nullptr;
}

bool TKRobotPerceptionAdapter::State::BelongsToDownloadLocked(std::int64_t id) const {
    if (id >= INT32_MIN && id <= INT32_MAX && sessions.count(static_cast<std::int32_t>(id))) return true;
    if (FindSessionLocked(id)) return true;
    for (const auto& [first, chunks] : finished)
        if (first <= id && id <= std::int64_t{first} + chunks) return true;
    return false;
}

void TKRobotPerceptionAdapter::State::HandleFetchAssetChunkResponse(const Engine::FetchAssetChunkResponse& c) {
    try {
        SDKLogger::LOGI(TAG, fmt::format("Received chunk: request_id={}, chunk={}/{}, status={}", c.request_id,
                                         c.chunk_index, c.total_chunks, c.status));
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex);
            session = FindSessionLocked(c.request_id);
        }
        if (c.status != 0) {
            SDKLogger::LOGE(TAG, "Chunk download failed: " + c.error_message);
            if (session) Fail(session, c.error_message.empty() ? "Chunk download failed" : c.error_message);
            return;
        }
        if (!session) {
            SDKLogger::LOGW(TAG, fmt::format("No session found for chunk response request_id={}", c.request_id));
            return;
        }
        if (!c.data || c.data->empty()) return;  // nothing to store

        std::int32_t stored = 0;
        std::int64_t bytes = 0;
        bool fresh = false;
        bool complete = false;
        bool verified = false;
        std::vector<std::uint8_t> file;
        std::optional<std::string> refused;
        {
            std::lock_guard sessionLock(session->mutex);
            if (session->ended || !session->file) return;
            const auto before = session->file->Received();
            refused = session->file->Place(c.chunk_index, Engine::Bytes(c.data->data(), c.data->size()));
            if (!refused) {
                session->lastActivity = Clock::now();
                stored = session->file->Received();
                bytes = session->file->ReceivedBytes();
                fresh = stored != before;
                complete = session->file->Complete();
                if (complete) {
                    session->ended = true;
                    verified = session->file->Verify(session->ExpectedMd5);
                    file = session->file->Take();
                    session->file.reset();
                }
            }
        }
        if (refused) {
            SDKLogger::LOGE(TAG, "Error handling FetchAssetChunkResponse: " + *refused);
            Fail(session, "Chunk refused: " + *refused);
            return;
        }
        if (!fresh) return;  // a repeated chunk: already placed and counted
        SDKLogger::LOGI(TAG, fmt::format("Chunk {} saved, progress: {}/{}", c.chunk_index, stored, session->TotalChunks));
        ReportSessionProgress(*session, stored, bytes);
        if (!complete) return;
        SDKLogger::LOGI(TAG, fmt::format("All chunks downloaded for request_id={}, verifying MD5...", session->RequestId));
        Retire(session);
        Complete(session, verified, std::move(file), "");
    } catch (...) {
        SDKLogger::LOGE(TAG, "Error handling FetchAssetChunkResponse: " + ErrorText(std::current_exception()));
    }
}

void TKRobotPerceptionAdapter::State::ReportSessionProgress(const Session& s, std::int32_t stored, std::int64_t bytes) {
    if (!HasProgress()) return;
    const float percent = s.FileSize < 1 ? 0.0f
                                         : static_cast<float>(static_cast<double>(bytes) * 100.0 /
                                                              static_cast<double>(s.FileSize));
    Report(Record(s.RequestId, stored, s.TotalChunks, stored, bytes, s.FileSize, percent, false, "downloading"));
}

void TKRobotPerceptionAdapter::State::Retire(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex);
    const auto it = sessions.find(session->RequestId);
    if (it != sessions.end() && it->second == session) {
        sessions.erase(it);
        awaited.erase(session->RequestId);  // its answer goes out now
    }
    finished[session->RequestId] = session->TotalChunks;
}

void TKRobotPerceptionAdapter::State::Complete(const std::shared_ptr<Session>& session, bool verified,
                                               std::vector<std::uint8_t> data, const std::string& actualMd5) {
    if (verified) {
        SDKLogger::LOGI(TAG, "✅ MD5 verification passed!");
        Report(Record(session->RequestId, session->TotalChunks, session->TotalChunks, session->TotalChunks,
                      session->FileSize, session->FileSize, 100.0f, true, "completed"));
        Engine::FetchAssetResponse r;
        r.opcode = kAssembledOpcode;
        r.request_id = session->RequestId;
        r.status = 0;
        r.data = std::move(data);
        Deliver(session->CompletionCallback, r);
        return;
    }
    const auto actual = actualMd5.empty() ? Engine::Md5Hex(data) : actualMd5;
    SDKLogger::LOGE(TAG, "❌ MD5 verification failed! Expected: " + session->ExpectedMd5 + ", Actual: " + actual);
    data.clear();
    data.shrink_to_fit();
    Deliver(session->CompletionCallback, Failure(session->RequestId, "MD5 verification failed"));
}

void TKRobotPerceptionAdapter::State::Fail(const std::shared_ptr<Session>& session, const std::string& reason) {
    {
        std::lock_guard sessionLock(session->mutex);
        if (session->ended) return;
        session->ended = true;
        session->file.reset();  // the buffer goes now
    }
    Retire(session);
    SDKLogger::LOGE(TAG, fmt::format("Chunked download of request_id={} failed: {}", session->RequestId, reason));
    Deliver(session->CompletionCallback, Failure(session->RequestId, reason));
}

void TKRobotPerceptionAdapter::State::FailAll(const std::string& reason) {
    std::vector<std::shared_ptr<Session>> active;
    {
        std::lock_guard lock(mutex);
        for (const auto& [id, s] : sessions) active.push_back(s);
    }
    for (const auto& s : active) Fail(s, reason);
}

void TKRobotPerceptionAdapter::State::ScheduleStallCheck(const std::shared_ptr<Session>& session,
                                                         std::chrono::nanoseconds after) {
    std::weak_ptr<State> weakSelf = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    _timers.Schedule(after, [weakSelf, weakSession] {
        auto self = weakSelf.lock();
        auto s = weakSession.lock();
        if (!self || !s) return;
        const auto limit = Core::GetSettings().loops.downloadStallTimeout;
        Clock::time_point last;
        {
            std::lock_guard sessionLock(s->mutex);
            if (s->ended) return;
            last = s->lastActivity;
        }
        const auto idle = Clock::now() - last;
        if (idle < limit) return self->ScheduleStallCheck(s, limit - idle);
        self->Fail(s, fmt::format("No chunk arrived for {} ms",
                                  std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
    });
}

void TKRobotPerceptionAdapter::State::HandleDownloadProgress(const Engine::AssetTransferProgress& p) {
    try {
        bool belongs = false;
        {
            std::lock_guard lock(mutex);
            belongs = BelongsToDownloadLocked(p.request_id);
        }
        if (belongs) {
            SDKLogger::LOGD(TAG, fmt::format("Ignoring chunk progress from底层: request_id={}", p.request_id));
            return;
        }
        Report(p);
    } catch (...) {
        SDKLogger::LOGE(TAG, "Error handling download progress: " + ErrorText(std::current_exception()));
    }
}

// ---- connection relay ------------------------------------------------------------------------------------

void TKRobotPerceptionAdapter::State::SetListener(Listener next) { _listener.Exchange(std::move(next)); }

void TKRobotPerceptionAdapter::State::Connected() {
    SDKLogger::LOGI(TAG, "Perception host connected successfully");
    if (auto pass = calls->Enter())
        if (auto l = _listener.Lease()) Core::CallApplication(TAG, "onPerceptionConnected", [&] { l->onPerceptionConnected(); });
}

void TKRobotPerceptionAdapter::State::Failed() {
    SDKLogger::LOGI(TAG, "Perception host failed");
    if (auto pass = calls->Enter())
        if (auto l = _listener.Lease()) Core::CallApplication(TAG, "onPerceptionFailed", [&] { l->onPerceptionFailed(); });
}

void TKRobotPerceptionAdapter::State::Disconnected() {
    SDKLogger::LOGI(TAG, "Perception host disconnected");
    // No chunk of a download in progress, and no answer to a fetch, can come over a new link.
    FailAll("WebSocket disconnected");
    {
        std::lock_guard lock(mutex);
        awaited.clear();
    }
    if (auto pass = calls->Enter())
        if (auto l = _listener.Lease()) Core::CallApplication(TAG, "onPerceptionDisConnect", [&] { l->onPerceptionDisConnect(); });
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
