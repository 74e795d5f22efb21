/*
 * Plays the server's side of file transfers: it parses upload frames and JSON messages, keeps the
 * bytes in memory and builds the answers in their wire layout. OnText routes messages by op,
 * OnFrame routes frames by their first byte. A chunked upload runs from BeginUpload through
 * UploadChunk to CompleteUpload, and its bytes reach `stored` at that last step. A large fetch
 * starts in FetchAsset, which opens a session, and goes on in FetchChunk. Upload and fetch
 * sessions take their ids from one counter.
 */
#include "sim_assets.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace Quorvel::OrvantaBot::Testing {

// ---- the server's frame writing ------------------------------------------------------------------

namespace SimFrames {

// Shifts the value as unsigned and writes the lowest byte first: 258 goes out as 02 01 00 00, and
// -1 as FF FF FF FF.
void PutI32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::uint32_t Crc32(const std::vector<std::uint8_t>& data) {
    // The CRC-32 of no bytes is 0, so this gives the right value without handing zlib the pointer
    // of an empty vector, which may be null.
    if (data.empty()) return 0;
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

// Gives 32 lowercase hex digits, the high half of each byte first. CompleteUpload compares this
// text with the client's as it stands, so letter case counts.
std::string Md5(const std::vector<std::uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::vector<std::uint8_t> WholeAsset(std::int32_t requestId, std::uint8_t status, const std::string& error,
                                     const std::vector<std::uint8_t>& data, bool legacy) {
    // The braces make one byte of value 4, the opcode; parentheses would make four zero bytes.
    std::vector<std::uint8_t> out{4};
    // 14 is opcode 1, request id 4, status 1, error length 4 and data length 4.
    out.reserve(14 + error.size() + data.size());
    PutI32(out, requestId);
    out.push_back(status);
    PutI32(out, static_cast<std::int32_t>(error.size()));
    out.insert(out.end(), error.begin(), error.end());
    if (status == 0) {
        // The legacy layout has no length here, so its reader has to take the rest of the frame as
        // the file. An error frame ends after the error text in both layouts.
        if (!legacy) PutI32(out, static_cast<std::int32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::vector<std::uint8_t> Chunk(std::int32_t requestId, std::int32_t index, std::int32_t total,
                                std::uint8_t status, const std::string& error, std::uint32_t crc,
                                const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out{6};
    // 26 is opcode 1, three integers 12, status 1, error length 4, CRC 4 and data length 4. An
    // error frame stops before the last two.
    out.reserve(26 + error.size() + data.size());
    PutI32(out, requestId);
    PutI32(out, index);
    PutI32(out, total);
    out.push_back(status);
    PutI32(out, static_cast<std::int32_t>(error.size()));
    out.insert(out.end(), error.begin(), error.end());
    if (status == 0) {
        PutI32(out, static_cast<std::int32_t>(crc));
        PutI32(out, static_cast<std::int32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

}  // namespace SimFrames

namespace detail {
namespace {

using Frame = std::span<const std::uint8_t>;

// Reads the little-endian fields of a received frame; `ok` turns false at the first field that is
// not there.
struct Reader {
    Frame frame;
    // Starts behind the opcode. This needs a frame of at least one byte, which OnFrame ensures
    // before a Reader is made.
    std::size_t at = 1;
    bool ok = true;

    std::int32_t I32() {
        // After a failure each read returns zero or nothing and does not move, so a caller can
        // read its fields in a row and test `ok` once. The test of `at` keeps the unsigned
        // subtraction from wrapping.
        if (!ok || at > frame.size() || frame.size() - at < 4) return ok = false, 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(frame[at + static_cast<std::size_t>(i)]) << (8 * i);
        at += 4;
        return static_cast<std::int32_t>(v);
    }
    std::vector<std::uint8_t> Bytes(std::int32_t n) {
        // A negative length has to fail before the cast, which would turn it into a huge size.
        if (!ok || n < 0 || frame.size() - at < static_cast<std::size_t>(n))
            return ok = false, std::vector<std::uint8_t>{};
        std::vector<std::uint8_t> out(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                      frame.begin() + static_cast<std::ptrdiff_t>(at) + n);
        at += static_cast<std::size_t>(n);
        return out;
    }
    std::string Text(std::int32_t n) {
        const auto b = Bytes(n);
        return std::string(b.begin(), b.end());
    }
};

SimOutgoing Text(const nlohmann::ordered_json& j) {
    return SimOutgoing{j.dump(), std::chrono::milliseconds(0)};
}
SimOutgoing Binary(std::vector<std::uint8_t> b) {
    return SimOutgoing{std::move(b), std::chrono::milliseconds(0)};
}

nlohmann::ordered_json Reply(const char* op, std::int32_t requestId, bool ok, const std::string& message) {
    nlohmann::ordered_json r;
    r["op"] = op;
    r["request_id"] = requestId;
    r["status"] = ok ? "success" : "error";
    r["message"] = message;
    return r;
}

std::int64_t Chunks(std::int64_t size, std::int64_t chunk) {
    // Rounds up, so a short last chunk counts: 10 bytes in chunks of 4 give (10 + 3) / 4 = 3. An
    // empty file gives 0, and a chunk size of 0 does not divide.
    return chunk <= 0 ? 0 : (size + chunk - 1) / chunk;
}

}  // namespace

std::optional<std::vector<SimOutgoing>> SimAssets::OnText(const std::string& op, const nlohmann::json& m) {
    if (op == "begin_upload_asset") return BeginUpload(m);
    if (op == "complete_upload_asset") return CompleteUpload(m);
    if (op == "fetch_asset") return FetchAsset(m);
    if (op == "fetch_asset_chunk") return FetchChunk(m);
    // Differs from an empty list of answers: the op is not a transfer op, so the caller may look
    // for another handler.
    return std::nullopt;
}

std::vector<SimOutgoing> SimAssets::OnFrame(Frame frame) {
    if (frame.empty()) return {};
    switch (frame[0]) {
        case 3:
        case 7:
            // Both opcodes have the same layout, request id, URI and data, and differ in where the
            // data goes.
            return WholeUpload(frame[0], frame);
        case 5:
            return UploadChunk(frame);
        default:
            return {};
    }
}

std::vector<SimOutgoing> SimAssets::WholeUpload(std::uint8_t opcode, Frame frame) {
    Reader in{frame};
    const auto requestId = in.I32();
    const auto uri = in.Text(in.I32());
    auto data = in.Bytes(in.I32());
    // Bytes left over behind the data make the frame malformed, just as missing ones do.
    const bool exact = in.ok && in.at == frame.size();
    const char* op = opcode == 3 ? "upload_asset_response" : "upload_audio_stream_response";
    if (!exact) return {Text(Reply(op, requestId, false, "malformed frame"))};
    // Taken now because the data is moved away before the answer is written.
    const auto size = data.size();
    if (opcode == 7) {
        // Audio pieces are appended in order of arrival and do not enter `stored`, so a fetch by
        // their URI does not find them.
        audio.push_back({requestId, uri, std::move(data)});
        return {Text(Reply(op, requestId, true, "received " + std::to_string(size) + " bytes"))};
    }
    stored[uri] = std::move(data);
    return {Text(Reply(op, requestId, true, "stored " + std::to_string(size) + " bytes"))};
}

std::vector<SimOutgoing> SimAssets::BeginUpload(const nlohmann::json& m) {
    const auto requestId = m.value("request_id", 0);
    const auto uri = m.value("uri", std::string());
    const auto md5 = m.value("md5", std::string());
    const auto size = m.value("file_size", std::int64_t{0});
    // An unfinished upload of the same file resumes.
    Upload* upload = nullptr;
    // At most one upload can match, because a new one is made only when none does. A resumed
    // upload keeps the chunk size it began with, even if the options have changed since.
    for (auto& [id, u] : _uploads)
        if (u.uri == uri && u.md5 == md5 && u.fileSize == size) upload = &u;
    if (!upload) {
        Upload u;
        u.sessionId = "upload-" + std::to_string(_nextSession++);
        u.uri = uri;
        u.md5 = md5;
        u.fileSize = size;
        u.chunkSize = options.uploadChunkSize;
        u.totalChunks = static_cast<std::int32_t>(Chunks(size, u.chunkSize));
        // The pair builds its key first, so the session id is copied before `u` is moved from.
        upload = &_uploads.emplace(u.sessionId, std::move(u)).first->second;
    }
    auto r = Reply("begin_upload_asset_response", requestId, true, "");
    r["session_id"] = upload->sessionId;
    r["chunk_size"] = upload->chunkSize;
    r["total_chunks"] = upload->totalChunks;
    // Set to an array first, so that a new upload reports [] and not null. The indexes follow in
    // ascending order, as the map keeps them.
    r["received_chunks"] = nlohmann::json::array();
    for (const auto& [index, data] : upload->chunks) r["received_chunks"].push_back(index);
    return {Text(r)};
}

std::vector<SimOutgoing> SimAssets::UploadChunk(Frame frame) {
    Reader in{frame};
    SimUploadChunk seen;
    seen.requestId = in.I32();
    seen.sessionId = in.Text(in.I32());
    seen.index = in.I32();
    seen.crc32 = static_cast<std::uint32_t>(in.I32());
    auto data = in.Bytes(in.I32());
    seen.size = data.size();
    seen.crcValid = in.ok && SimFrames::Crc32(data) == seen.crc32;
    const bool exact = in.ok && in.at == frame.size();
    // Noted before the checks, so malformed, misplaced and refused chunks show up in the list too.
    chunksReceived.push_back(seen);

    auto reply = [&](bool ok, const std::string& message) {
        auto r = Reply("upload_asset_chunk_response", seen.requestId, ok, message);
        r["chunk_index"] = seen.index;
        r["crc_valid"] = seen.crcValid;
        return std::vector<SimOutgoing>{Text(r)};
    };
    if (!exact) return reply(false, "malformed frame");
    const auto it = _uploads.find(seen.sessionId);
    if (it == _uploads.end()) return reply(false, "unknown session " + seen.sessionId);
    auto& u = it->second;
    // The last chunk holds what is left: for 10 bytes in chunks of 4, indexes 0 and 1 need 4 bytes
    // and index 2 needs 10 - 4 * 2 = 2. The product is taken in 64 bits so that it cannot
    // overflow.
    const auto expected = seen.index == u.totalChunks - 1
                              ? u.fileSize - std::int64_t{u.chunkSize} * seen.index
                              : std::int64_t{u.chunkSize};
    if (seen.index < 0 || seen.index >= u.totalChunks || static_cast<std::int64_t>(data.size()) != expected)
        return reply(false, "chunk " + std::to_string(seen.index) + " out of place");
    if (!seen.crcValid) return reply(false, "CRC mismatch");
    // Comes after the other checks, so a scripted refusal is used up only by a chunk that would
    // otherwise be stored.
    if (auto f = failChunk.find(seen.index); f != failChunk.end() && f->second > 0) {
        --f->second;
        return reply(false, "chunk " + std::to_string(seen.index) + " refused");
    }
    // A chunk sent again replaces the earlier one, so the count of chunks does not grow.
    u.chunks[seen.index] = std::move(data);
    return reply(true, "");
}

std::vector<SimOutgoing> SimAssets::CompleteUpload(const nlohmann::json& m) {
    const auto requestId = m.value("request_id", 0);
    const auto it = _uploads.find(m.value("session_id", std::string()));
    auto reply = [&](bool ok, const std::string& message, bool md5Valid, std::int64_t size) {
        auto r = Reply("complete_upload_asset_response", requestId, ok, message);
        r["md5_valid"] = md5Valid;
        r["total_size"] = size;
        return std::vector<SimOutgoing>{Text(r)};
    };
    if (it == _uploads.end()) return reply(false, "unknown session", false, 0);
    auto& u = it->second;
    // Comparing counts is enough, because UploadChunk stores only indexes from 0 to totalChunks -
    // 1 and the map holds each once.
    if (static_cast<std::int32_t>(u.chunks.size()) != u.totalChunks)
        return reply(
            false,
            "missing chunks: " + std::to_string(u.totalChunks - static_cast<std::int32_t>(u.chunks.size())),
            false, 0);
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(u.fileSize));
    // The map is ordered by index, so the file comes out right whatever order the chunks arrived
    // in.
    for (const auto& [index, data] : u.chunks) file.insert(file.end(), data.begin(), data.end());
    if (SimFrames::Md5(file) != u.md5) {
        // It is not known which chunk was wrong, so all are dropped. The session stays, and a new
        // begin for the same file resumes it with no chunks received.
        u.chunks.clear();
        return reply(false, "MD5 mismatch", false, static_cast<std::int64_t>(file.size()));
    }
    const auto size = static_cast<std::int64_t>(file.size());
    stored[u.uri] = std::move(file);
    // Ends the life of `u`, so it has to follow the last use of it.
    _uploads.erase(it);
    return reply(true, "", true, size);
}

std::vector<SimOutgoing> SimAssets::FetchAsset(const nlohmann::json& m) {
    const auto requestId = m.value("request_id", 0);
    const auto uri = m.value("uri", std::string());
    const auto it = stored.find(uri);
    if (it == stored.end())
        return {Binary(SimFrames::WholeAsset(requestId, 1, "asset not found: " + uri, {}))};
    const auto& data = it->second;
    // The limit is inclusive: a file of exactly that size still goes in one frame.
    if (static_cast<std::int64_t>(data.size()) <= options.oneFrameFetchLimit)
        return {Binary(SimFrames::WholeAsset(requestId, 0, "", data, options.legacyWholeFrames))};
    const auto session = "fetch-" + std::to_string(_nextSession++);
    Fetch f{
        uri, options.fetchChunkSize,
        static_cast<std::int32_t>(Chunks(static_cast<std::int64_t>(data.size()), options.fetchChunkSize))};
    // The session keeps its own chunk size and count, so later option changes do not shift the
    // offsets of a running fetch.
    _fetches[session] = f;
    nlohmann::ordered_json r;
    r["op"] = "fetch_asset_meta_response";
    r["request_id"] = requestId;
    r["requires_chunked"] = true;
    r["file_size"] = data.size();
    r["recommended_chunk_size"] = f.chunkSize;
    r["total_chunks"] = f.totalChunks;
    r["md5"] = SimFrames::Md5(data);
    r["session_id"] = session;
    return {Text(r)};
}

std::vector<SimOutgoing> SimAssets::FetchChunk(const nlohmann::json& m) {
    const auto requestId = m.value("request_id", 0);
    const auto index = m.value("chunk_index", 0);
    const auto it = _fetches.find(m.value("session_id", std::string()));
    if (it == _fetches.end())
        return {Binary(SimFrames::Chunk(requestId, index, 0, 1, "unknown session", 0, {}))};
    const auto& f = it->second;
    const auto& data = stored[f.uri];
    if (index < 0 || index >= f.totalChunks)
        return {Binary(SimFrames::Chunk(requestId, index, f.totalChunks, 1, "no such chunk", 0, {}))};
    const auto offset = static_cast<std::size_t>(std::int64_t{f.chunkSize} * index);
    // Cuts the last chunk short: with 10 bytes and chunks of 4, index 2 covers bytes 8 to min(10,
    // 12) = 10.
    const auto end = std::min(data.size(), offset + static_cast<std::size_t>(f.chunkSize));
    const std::vector<std::uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                          data.begin() + static_cast<std::ptrdiff_t>(end));
    auto crc = SimFrames::Crc32(piece);
    if (auto c = corruptChunk.find(index); c != corruptChunk.end() && c->second > 0) {
        --c->second;
        // Flips one bit of the checksum and leaves the data as it is, so the receiver's check
        // fails. Once the count is used up, the same chunk comes with its right CRC.
        crc ^= 0x1u;
    }
    return {Binary(SimFrames::Chunk(requestId, index, f.totalChunks, 0, "", crc, piece))};
}

}  // namespace detail
}  // namespace Quorvel::OrvantaBot::Testing
