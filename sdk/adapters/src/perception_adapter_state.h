#pragma once
// The state of a TKRobotPerceptionAdapter that the perception engine's handlers reach (weakly): the
// application's listener and transfer callbacks, and the chunked downloads (perception_downloads.cpp).
//
// Every call of an application callback or listener passes `calls`, which the adapter's release
// closes: once the adapter's destructor has returned, nothing of the application is called again
// (a call already running on another thread is waited for). Replacing or clearing the progress
// callback or the listener waits the same way for calls of the old one; clearing the fetch callback
// closes every fetch callback still held, also those that chunked downloads in progress keep.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orvanta/adapters/call_gate.h"
#include "orvanta/adapters/listener_slot.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/core/callback_slot.h"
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

/// One registration of the application's fetch callback; cleared (waiting for a call in progress)
/// when the callback is unregistered.
using FetchSlot = Core::CallbackSlot<const Engine::FetchAssetResponse&>;

/// One chunked download, from its meta reply to its end (verified file or failure).
struct ChunkedDownloadSession {
    std::string SessionId;
    std::int32_t RequestId = 0;
    std::int32_t TotalChunks = 0;
    std::int32_t ChunkSize = 0;
    std::int64_t FileSize = 0;
    std::string ExpectedMd5;
    std::shared_ptr<FetchSlot> CompletionCallback;  // as registered when the meta came; may be null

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
    using Progress = Engine::AssetTransferProgress;

    explicit State(std::shared_ptr<PerceptionDispatch> dispatch);
    ~State();

    // ---- connection relay ----
    void Connected();
    void Failed();
    void Disconnected();
    /// Installs the application's listener; returns once no other thread calls the old one.
    void SetListener(Listener next);

    // ---- downloads ----
    /// Makes this adapter the one that handles its engine's transfer events and attaches the
    /// handlers (the three fetch handlers replace what was set, the progress handler is added).
    void Attach();
    /// True while this is the newest adapter over its engine.
    bool IsCurrent() const;
    /// Before a fetch of `requestId` goes out: the id is in use again (a finished download's record
    /// of it is dropped) and awaits its answer, so that a meta reply with it is taken; starts the
    /// simulated progress when asked and a progress callback is set.
    void StartFetch(std::int32_t requestId, bool simulate);
    void HandleFetchAssetResponse(const Engine::FetchAssetResponse& response);
    void HandleFetchAssetMetaResponse(const Engine::FetchAssetMetaResponse& meta);
    void HandleFetchAssetChunkResponse(const Engine::FetchAssetChunkResponse& chunk);
    void HandleDownloadProgress(const Engine::AssetTransferProgress& progress);
    /// Ends every active download with `reason` (the link is gone).
    void FailAll(const std::string& reason);

    // ---- the application's transfer callbacks ----
    /// Replaces (an empty one clears) the progress callback; returns once no other thread runs the old one.
    void SetProgress(IRobotPerceptionAdapter::ProgressCallback callback);
    bool HasProgress() const { return static_cast<bool>(_progress); }
    /// Gives `record` to the progress callback set now, if any (and the adapter is not released);
    /// whatever the callback throws is logged and goes no further.
    void Report(const Progress& record);
    /// Makes `callback` the fetch callback. An empty one clears it and closes every earlier one
    /// (returning once none runs on another thread); a new one leaves the earlier ones to the
    /// downloads that hold them.
    void SetFetch(IRobotPerceptionAdapter::FetchResponseCallback callback);
    std::shared_ptr<FetchSlot> CurrentFetch();
    /// Gives `response` to `fetch` (nothing for a null one or once the adapter is released);
    /// whatever the callback throws is logged and goes no further.
    void Deliver(const std::shared_ptr<FetchSlot>& fetch, const Engine::FetchAssetResponse& response);

    const std::shared_ptr<PerceptionDispatch> dispatch;
    const void* const engineKey;
    std::atomic<Core::Common::RobotType> robotType{Core::Common::RobotType::Unknown};
    /// Closed by the adapter's release; shared with the forwarders of the application's callbacks
    /// that the adapter hands below, which may outlive this state.
    const std::shared_ptr<CallGate> calls = std::make_shared<CallGate>();

    std::mutex mutex;  // guards the fields below; never held while a callback runs
    std::shared_ptr<FetchSlot> appFetch;              // the registered fetch callback, or null
    std::vector<std::shared_ptr<FetchSlot>> fetches;  // every fetch registration not yet closed
    std::map<std::int32_t, std::shared_ptr<Session>> sessions;  // active chunked downloads by request id
    std::map<std::int32_t, std::int32_t> finished;               // request id -> chunks, of ended downloads
    std::set<std::int32_t> awaited;  // request ids of this adapter's fetches not yet answered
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

    Core::CallbackSlot<const Progress&> _progress;    // the application's download progress callback
    API::ListenerSlot<API::IPerceptionConnectionStateListener> _listener;  // the application's listener
    Core::TimerQueue _timers{"perception-adapter"};  // simulated progress steps, stall checks
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
