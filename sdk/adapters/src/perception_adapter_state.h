#pragma once
// The state of a TKRobotPerceptionAdapter that the perception engine's handlers reach (weakly): the
// application's listener and transfer callbacks, and the chunked downloads (perception_downloads.cpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/core/timer_queue.h"
#include "orvanta/perception_link/asset_transfer.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

/// The message text of a caught error.
inline std::string ErrorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown error";
    }
}

/// One chunked download, from its meta reply to its end (verified file or failure).
struct ChunkedDownloadSession {
    std::string SessionId;
    std::int32_t RequestId = 0;
    std::int32_t TotalChunks = 0;
    std::int32_t ChunkSize = 0;
    std::int64_t FileSize = 0;
    std::string ExpectedMd5;
    IRobotPerceptionAdapter::FetchResponseCallback CompletionCallback;  // as registered when the meta came

    std::mutex mutex;  // guards the fields below (receive loop against the stall check and link loss)
    std::unique_ptr<Engine::ChunkAssembler> file;  // null once ended (or for a file without chunks)
    bool ended = false;
    std::chrono::steady_clock::time_point lastActivity;

    /// The chunk ids R + 1 ... R + N, and R itself, as 64-bit bounds.
    std::int64_t First() const { return RequestId; }
    std::int64_t Last() const { return static_cast<std::int64_t>(RequestId) + TotalChunks; }
};

struct TKRobotPerceptionAdapter::State : std::enable_shared_from_this<State> {
    using Session = ChunkedDownloadSession;
    using Listener = std::shared_ptr<API::IPerceptionConnectionStateListener>;

    explicit State(std::shared_ptr<PerceptionDispatch> dispatch);
    ~State();

    // ---- connection relay ----
    void Connected();
    void Failed();
    void Disconnected();
    Listener CurrentListener();

    // ---- downloads ----
    /// Makes this adapter the one that handles its engine's transfer events and attaches the
    /// handlers (the three fetch handlers replace what was set, the progress handler is added).
    void Attach();
    /// True while this is the newest adapter over its engine.
    bool IsCurrent() const;
    /// Before a fetch of `requestId` goes out: the id is in use again (a finished download's record
    /// of it is dropped); starts the simulated progress when asked and a progress callback is set.
    void StartFetch(std::int32_t requestId, bool simulate);
    void HandleFetchAssetResponse(const Engine::FetchAssetResponse& response);
    void HandleFetchAssetMetaResponse(const Engine::FetchAssetMetaResponse& meta);
    void HandleFetchAssetChunkResponse(const Engine::FetchAssetChunkResponse& chunk);
    void HandleDownloadProgress(const Engine::AssetTransferProgress& progress);
    /// Ends every active download with `reason` (the link is gone).
    void FailAll(const std::string& reason);

    IRobotPerceptionAdapter::FetchResponseCallback AppFetch();
    IRobotPerceptionAdapter::ProgressCallback AppProgress();

    const std::shared_ptr<PerceptionDispatch> dispatch;
    const void* const engineKey;
    std::atomic<Core::Common::RobotType> robotType{Core::Common::RobotType::Unknown};

    std::mutex mutex;  // guards the fields below; never held while a callback runs
    Listener listener;
    IRobotPerceptionAdapter::FetchResponseCallback appFetch;
    IRobotPerceptionAdapter::ProgressCallback appProgress;
    std::map<std::int32_t, std::shared_ptr<Session>> sessions;  // active chunked downloads by request id
    std::map<std::int32_t, std::int32_t> finished;               // request id -> chunks, of ended downloads
    std::map<std::int32_t, std::uint64_t> simulations;          // request id -> simulated progress run
    std::uint64_t nextSimulation = 0;

private:
    std::shared_ptr<Session> FindSessionLocked(std::int64_t chunkRequestId) const;
    bool BelongsToDownloadLocked(std::int64_t requestId) const;
    void SimulateStep(std::int32_t requestId, std::uint64_t run, int step);
    void ScheduleStallCheck(const std::shared_ptr<Session>& session, std::chrono::nanoseconds after);
    /// Ends `session` with status 1 and `reason`, once; frees its buffer.
    void Fail(const std::shared_ptr<Session>& session, const std::string& reason);
    void Retire(const std::shared_ptr<Session>& session);
    void Complete(const std::shared_ptr<Session>& session, bool verified, std::vector<std::uint8_t> data,
                  const std::string& actualMd5);
    void ReportSessionProgress(const Session& session, std::int32_t stored, std::int64_t bytes);

    Core::TimerQueue _timers{"perception-adapter"};  // simulated progress steps, stall checks
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
