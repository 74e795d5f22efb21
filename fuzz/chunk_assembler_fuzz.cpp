// The in-memory assembly of a chunked fetch with a plan and chunks from the robot: the plan (file
// size, chunk size, count) comes first, then chunks (index, CRC-32 present or not, data) to the end.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orvanta/perception_link/asset_transfer.h"

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Quorvel::OrvantaBot::Fuzz::QuietProcess("chunk_assembler");
    Quorvel::OrvantaBot::Fuzz::Input in(data, size);
    // Sizes of a few kilobytes at most: the point is the arithmetic, not the memory.
    const auto fileSize = static_cast<std::int64_t>(static_cast<std::int32_t>(in.U32())) % 8193;
    const auto chunkSize = static_cast<std::int32_t>(in.U32()) % 2049;
    const auto totalChunks = static_cast<std::int32_t>(in.U32()) % 65;
    std::optional<Engine::ChunkAssembler> file;
    try {
        file.emplace(fileSize, chunkSize, totalChunks, 8192, 64);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    while (!in.Empty()) {
        const auto index = static_cast<std::int32_t>(in.U32());
        const std::uint8_t flags = in.U8();
        const std::uint32_t crc = in.U32();
        const std::size_t length = in.U8() | (static_cast<std::size_t>(in.U8() & 0x0F) << 8);
        const std::string bytes = in.Bytes(length);
        const Engine::Bytes chunk(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        (void)file->Place((flags & 1) ? index : index % (totalChunks + 1), chunk,
                          (flags & 2) ? std::optional<std::uint32_t>(crc) : std::nullopt);
        if (file->Complete()) {
            (void)file->Verify("d41d8cd98f00b204e9800998ecf8427e");
            const auto whole = file->Take();
            if (static_cast<std::int64_t>(whole.size()) != fileSize) __builtin_trap();
            break;
        }
    }
    return 0;
}
