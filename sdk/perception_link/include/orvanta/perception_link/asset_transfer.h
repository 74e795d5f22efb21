#pragma once
// What asset transfers over the perception link are made of: the binary frame layouts, the digests
// (IEEE CRC-32 of each chunk, MD5 of a whole file), the asset URI rule, the check of a server's
// transfer plan and the in-memory assembly of a chunked fetch. All but the assembler (which digests
// on the shared background pool) are pure functions and values: no thread, no lock, no I/O.
//
// Frames: one WebSocket binary message each; byte 0 is the opcode; every integer is 32 bits,
// little-endian (signed for ids, indexes, counts and lengths, unsigned for CRC-32 values); a text is
// UTF-8 behind its signed 32-bit byte length.
//   3 / 7  client -> server  whole file / audio piece: opcode, request_id, uri_len, uri, data_len, data
//   5      client -> server  upload chunk: opcode, request_id, session_id_len, session_id,
//                            chunk_index, crc32, chunk_len, data
//   4      server -> client  whole fetched asset (see WebSocketEngine::HandleFetchAssetResponse)
//   6      server -> client  one fetched chunk (see WebSocketEngine::HandleFetchAssetChunkResponse)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

constexpr std::uint8_t OPCODE_UPLOAD_ASSET = 3;
constexpr std::uint8_t OPCODE_FETCH_ASSET_RESPONSE = 4;
constexpr std::uint8_t OPCODE_UPLOAD_ASSET_CHUNK = 5;
constexpr std::uint8_t OPCODE_FETCH_ASSET_CHUNK_RESPONSE = 6;
constexpr std::uint8_t OPCODE_UPLOAD_AUDIO_STREAM = 7;

/// Files up to this size [bytes] are uploaded in one frame; larger ones in chunks.
constexpr std::int64_t MaxSingleFrameUploadBytes = 10485760;
/// Chunk size [bytes] of an upload whose server names none (or one below 1).
constexpr std::int32_t DefaultChunkSize = 1048576;
/// A data_len of a whole-asset frame above this (read unsigned) marks the legacy layout.
constexpr std::uint32_t LegacyDataLenThreshold = 52428800;
/// Every asset URI begins with this (case-sensitive).
constexpr std::string_view AssetUriPrefix = "package://orvanta_resource/data/orvanta_api/";

using Bytes = std::span<const std::uint8_t>;

// ---- digests ---------------------------------------------------------------------------------

/// IEEE 802.3 CRC-32 (zlib, PNG); 0 for no bytes.
std::uint32_t Crc32(Bytes data);

/// MD5 (RFC 1321) fed piece by piece; HexDigest gives 32 lower-case hexadecimal digits.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void Update(Bytes data);
    /// Ends the digest; Update must not be called afterwards.
    std::string HexDigest();

private:
    void* _ctx;  // MD5_CTX
};
std::string Md5Hex(Bytes data);
/// MD5 of a file read as a stream; nothing when it cannot be read.
std::optional<std::string> Md5HexOfFile(const std::string& path);
/// Two hexadecimal digests equal without regard to letter case (an empty one equals nothing).
bool SameDigest(std::string_view a, std::string_view b);

// ---- frames ----------------------------------------------------------------------------------

/// Frame of opcode 3 (OPCODE_UPLOAD_ASSET) or 7 (OPCODE_UPLOAD_AUDIO_STREAM): 13 + uri + data bytes.
std::vector<std::uint8_t> BuildAssetFrame(std::uint8_t opcode, std::int32_t requestId, std::string_view uri,
                                          Bytes data);
/// Frame of opcode 5: 21 + session id + data bytes.
std::vector<std::uint8_t> BuildUploadChunkFrame(std::int32_t requestId, std::string_view sessionId,
                                                std::int32_t chunkIndex, std::uint32_t crc32, Bytes data);

/// Reads little-endian fields of one received frame. Positions and lengths are 64-bit, so no
/// field value can make a read wrap around; every read is checked against the bytes present.
class FrameReader {
public:
    explicit FrameReader(Bytes frame) : _frame(frame) {}
    std::int64_t Size() const { return static_cast<std::int64_t>(_frame.size()); }
    /// `count` bytes exist from `at` on.
    bool Has(std::int64_t at, std::int64_t count) const {
        return at >= 0 && count >= 0 && count <= Size() - at;
    }
    /// The fields at `at`; only valid when Has(at, width).
    std::uint8_t U8(std::int64_t at) const { return _frame[static_cast<std::size_t>(at)]; }
    std::uint32_t U32(std::int64_t at) const;
    std::int32_t I32(std::int64_t at) const { return static_cast<std::int32_t>(U32(at)); }
    std::string Text(std::int64_t at, std::int64_t count) const;
    std::vector<std::uint8_t> Slice(std::int64_t at, std::int64_t count) const;
    Bytes View(std::int64_t at, std::int64_t count) const;

private:
    Bytes _frame;
};

// ---- paths -------------------------------------------------------------------------------------

/// A relative path that stays below the folder it is joined to: not empty, no "." or ".." segment
/// (also percent-encoded), no backslash, no control character, not absolute ("/x", "C:x").
bool IsConfinedRelativePath(std::string_view path);
/// Begins with AssetUriPrefix and the rest is a confined relative path.
bool IsAssetUri(std::string_view uri);

// ---- transfer plans ------------------------------------------------------------------------------

/// Chunks of `chunkSize` bytes that hold `fileSize` bytes (the last one may be shorter).
constexpr std::int64_t ChunkCount(std::int64_t fileSize, std::int64_t chunkSize) {
    return chunkSize <= 0 || fileSize <= 0 ? 0 : (fileSize + chunkSize - 1) / chunkSize;
}
/// Length of chunk `index` of such a plan (0 outside it).
constexpr std::int64_t ChunkLength(std::int64_t fileSize, std::int64_t chunkSize, std::int64_t index) {
    if (index < 0 || index >= ChunkCount(fileSize, chunkSize)) return 0;
    const std::int64_t offset = index * chunkSize;
    return fileSize - offset < chunkSize ? fileSize - offset : chunkSize;
}

/// Why a plan of `totalChunks` chunks of `chunkSize` bytes cannot carry `fileSize` bytes (the chunk
/// count must be exactly the one the sizes give, within `maxChunks`, the size within `maxBytes`);
/// nothing when it can.
std::optional<std::string> CheckTransferPlan(std::int64_t fileSize, std::int64_t chunkSize,
                                             std::int64_t totalChunks, std::int64_t maxBytes,
                                             std::int64_t maxChunks);

// ---- assembling a chunked fetch in memory -------------------------------------------------------

/// Puts the chunks of a chunked fetch together: each chunk is checked against the plan (index,
/// length) and, when given, its CRC-32, placed at index × chunk size and counted once. The MD5 is
/// computed beside the arrival, on the perception link's digest threads, over the chunks that have arrived
/// in order; so the check at the end waits for little more than the last chunk's digest.
///
///   ChunkAssembler file(meta.file_size, meta.recommended_chunk_size, meta.total_chunks);
///   on each chunk: if (auto why = file.Place(c.chunk_index, *c.data)) fail(*why);
///   if (file.Complete()) deliver(file.Verify(meta.md5) ? file.Take() : failure);
///
/// The file's buffer is taken when the first chunk is placed, so a plan whose chunks never come
/// holds no memory.
///
/// Place, Verify and Take are called by one thread at a time (a receive loop). The destructor
/// waits for a digest step in progress (at most one chunk's worth).
class ChunkAssembler {
public:
    /// Throws std::invalid_argument for a plan CheckTransferPlan refuses with the engine's limits
    /// (Settings::perception.maxAssetBytes and maxTransferChunks, read now).
    ChunkAssembler(std::int64_t fileSize, std::int32_t chunkSize, std::int32_t totalChunks);
    /// The same with limits of the caller's.
    ChunkAssembler(std::int64_t fileSize, std::int32_t chunkSize, std::int32_t totalChunks,
                   std::int64_t maxBytes, std::int64_t maxChunks);
    ~ChunkAssembler();
    ChunkAssembler(const ChunkAssembler&) = delete;
    ChunkAssembler& operator=(const ChunkAssembler&) = delete;

    /// Why the chunk does not fit (index, length, CRC-32); nothing when it is placed or was already.
    std::optional<std::string> Place(std::int32_t index, Bytes data,
                                     std::optional<std::uint32_t> crc32 = std::nullopt);
    bool Complete() const { return _received == _total; }
    std::int32_t Received() const { return _received; }
    std::int64_t ReceivedBytes() const { return _receivedBytes; }
    /// Bytes held for the file: none before the first chunk, the file's size from then on.
    std::size_t ReservedBytes() const { return _file.capacity(); }
    /// Once complete: the MD5 of the whole file equals `expectedMd5` without regard to case (an
    /// empty expected digest never does). False before completion.
    bool Verify(std::string_view expectedMd5);
    /// The assembled file (the assembler is empty afterwards).
    std::vector<std::uint8_t> Take();

    struct Digest;

private:
    std::int64_t _fileSize;
    std::int32_t _chunkSize;
    std::int32_t _total;
    std::vector<std::uint8_t> _file;
    std::int32_t _received = 0;
    std::int64_t _receivedBytes = 0;
    std::unique_ptr<Digest> _digest;  // which chunks arrived, and the MD5 over their in-order run
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
