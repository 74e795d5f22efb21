#pragma once
// The perception link's own background threads, apart from the SDK's shared BackgroundPool that the
// motion link's commands and queries use: a robot that holds every motion worker cannot hold up a
// perception digest, and a busy transfer cannot take a motion worker.

#include <tuple>
#include <utility>

#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// Digests of chunked fetches (ChunkAssembler): kDigestThreads threads, created on first use and
/// stopped at process exit (queued jobs dropped; an assembler digests what a dropped job left).
Core::ThreadPool& DigestPool();
inline constexpr std::size_t kDigestThreads = 2;

/// Workers of one engine's asynchronous uploads (UploadAssetAsync): the engine owns them, and its
/// destructor ends them before anything they use goes.
inline constexpr std::size_t kUploadThreads = 2;

/// Set on an engine's timer thread, by its callbacks.
inline thread_local bool tl_onEngineTimer = false;

/// For an owner released on one of its own threads, which cannot join itself: `owners` (objects
/// that own threads) are destroyed on a worker of the SDK's background pool, whose destructors
/// join their threads there (the releasing one too, once it has left the owner). The process
/// awaits that worker at exit.
template <class... Owners>
void EndOnBackgroundPool(Owners... owners) {
    Core::BackgroundPool().Post([held = std::tuple<Owners...>(std::move(owners)...)]() mutable {
        [[maybe_unused]] auto ending = std::move(held);
    });
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
