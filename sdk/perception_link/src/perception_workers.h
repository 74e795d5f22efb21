#pragma once
// The perception link's own background threads, apart from the SDK's shared BackgroundPool that the
// motion link's commands and queries use: a robot that holds every motion worker cannot hold up a
// perception digest, and a busy transfer cannot take a motion worker.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// Digests of chunked fetches (ChunkAssembler): kDigestThreads threads, created on first use and
/// stopped at process exit (queued jobs dropped; an assembler digests what a dropped job left).
Core::ThreadPool& DigestPool();
inline constexpr std::size_t kDigestThreads = 2;

/// Workers of one engine's asynchronous uploads (UploadAssetAsync): the engine owns them, and its
/// destructor ends them before anything they use goes.
inline constexpr std::size_t kUploadThreads = 2;

/// The uploads of one engine under way, on whatever thread: the engine's end waits for those on
/// other threads (a caller's own blocking upload among them), never for one beneath it.
class RunningUploads {
public:
    /// One upload, for its whole run on the calling thread.
    class Scope {
    public:
        explicit Scope(RunningUploads& uploads) : _uploads(uploads) {
            std::lock_guard lock(_uploads._mutex);
            ++_uploads._running;
            Here().push_back(&_uploads);
        }
        ~Scope() {
            auto& here = Here();
            here.erase(std::find(here.begin(), here.end(), &_uploads));
            // Notified under the lock: a waiting end may destroy the count once it has the lock.
            std::lock_guard lock(_uploads._mutex);
            --_uploads._running;
            _uploads._idle.notify_all();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RunningUploads& _uploads;
    };

    /// Returns once no upload runs on another thread.
    void WaitForOthers() {
        const auto& here = Here();
        const auto mine = std::count(here.begin(), here.end(), this);
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [&] { return _running == mine; });
    }

private:
    static std::vector<const RunningUploads*>& Here() {
        thread_local std::vector<const RunningUploads*> uploads;  // of this thread, innermost last
        return uploads;
    }
    std::mutex _mutex;
    std::condition_variable _idle;
    long _running = 0;  // guarded by _mutex
};

/// Set on an engine's timer thread, by its callbacks.
inline thread_local bool tl_onEngineTimer = false;

/// For an owner released on one of its own threads, which cannot join itself: `owners` (objects
/// that own threads) are destroyed elsewhere (Core::EndOwnerElsewhere: a worker of the SDK's
/// background pool, or the exiting thread once that pool has ended), whose destructors join their
/// threads there (the releasing one too, once it has left the owner).
template <class... Owners>
void EndOnBackgroundPool(Owners... owners) {
    Core::EndOwnerElsewhere([held = std::tuple<Owners...>(std::move(owners)...)]() mutable {
        [[maybe_unused]] auto ending = std::move(held);
    });
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
