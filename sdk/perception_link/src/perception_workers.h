#pragma once
// The perception link's own background threads, apart from the SDK's shared BackgroundPool that the
// motion link's commands and queries use: a robot that holds every motion worker cannot hold up a
// perception digest, and a busy transfer cannot take a motion worker.

#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// Digests of chunked fetches (ChunkAssembler): kDigestThreads threads, created on first use and
/// stopped at process exit (queued jobs dropped; an assembler digests what a dropped job left).
Core::ThreadPool& DigestPool();
inline constexpr std::size_t kDigestThreads = 2;

/// Workers of one engine's asynchronous uploads (UploadAssetAsync): the engine owns them, and its
/// destructor ends them before anything they use goes.
inline constexpr std::size_t kUploadThreads = 2;

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
