#include "orvanta/perception_link/asset_transfer.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>

// The low-level MD5 functions: pure computation without per-thread library state. (EVP's implicit
// fetch leaves an error-state block on every thread that digests, which the background pool's
// threads would carry until the process ends, past the library's own clean-up.)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <zlib.h>

#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "perception_workers.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutI32(std::vector<std::uint8_t>& out, std::int32_t value) {
    PutU32(out, static_cast<std::uint32_t>(value));
}

void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text too long for a frame");
    PutI32(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void PutData(std::vector<std::uint8_t>& out, Bytes data) {
    if (data.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("data too long for a frame");
    PutI32(out, static_cast<std::int32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The segment with its percent escapes decoded (an escape that is not one stays as written).
std::string Decoded(std::string_view segment) {
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size()) {
            const int hi = HexValue(segment[i + 1]);
            const int lo = HexValue(segment[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += segment[i];
    }
    return out;
}

bool SafeSegment(std::string_view raw) {
    const std::string segment = Decoded(raw);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (const char c : segment) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || c == '/') return false;
    }
    return true;
}

}  // namespace

// ---- digests ---------------------------------------------------------------------------------

std::uint32_t Crc32(Bytes data) {
    if (data.empty()) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t offset = 0;
    while (offset < data.size()) {  // zlib takes at most 4 GiB per call
        const auto n = static_cast<uInt>(std::min<std::size_t>(data.size() - offset, std::size_t{1} << 30));
        crc = crc32(crc, data.data() + offset, n);
        offset += n;
    }
    return static_cast<std::uint32_t>(crc);
}

Md5::Md5() : _ctx(new MD5_CTX) { MD5_Init(static_cast<MD5_CTX*>(_ctx)); }

Md5::~Md5() { delete static_cast<MD5_CTX*>(_ctx); }

void Md5::Update(Bytes data) {
    if (!data.empty()) MD5_Update(static_cast<MD5_CTX*>(_ctx), data.data(), data.size());
}

std::string Md5::HexDigest() {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, static_cast<MD5_CTX*>(_ctx));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * MD5_DIGEST_LENGTH);
    for (const unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

std::string Md5Hex(Bytes data) {
    Md5 md5;
    md5.Update(data);
    return md5.HexDigest();
}

std::optional<std::string> Md5HexOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Md5 md5;
    std::vector<std::uint8_t> buffer(1 << 20);
    while (in) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        if (n > 0) md5.Update(Bytes(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (in.bad()) return std::nullopt;
    return md5.HexDigest();
}

bool SameDigest(std::string_view a, std::string_view b) {
    return !a.empty() && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// ---- frames ----------------------------------------------------------------------------------

std::vector<std::uint8_t> BuildAssetFrame(std::uint8_t opcode, std::int32_t requestId, std::string_view uri,
                                          Bytes data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(13 + uri.size() + data.size());
    frame.push_back(opcode);
    PutI32(frame, requestId);
    PutText(frame, uri);
    PutData(frame, data);
    return frame;
}

std::vector<std::uint8_t> BuildUploadChunkFrame(std::int32_t requestId, std::string_view sessionId,
                                                std::int32_t chunkIndex, std::uint32_t crc32, Bytes data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(21 + sessionId.size() + data.size());
    frame.push_back(OPCODE_UPLOAD_ASSET_CHUNK);
    PutI32(frame, requestId);
    PutText(frame, sessionId);
    PutI32(frame, chunkIndex);
    PutU32(frame, crc32);
    PutData(frame, data);
    return frame;
}

std::uint32_t FrameReader::U32(std::int64_t at) const {
    const auto* p = _frame.data() + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string FrameReader::Text(std::int64_t at, std::int64_t count) const {
    const auto view = View(at, count);
    return std::string(view.begin(), view.end());
}

std::vector<std::uint8_t> FrameReader::Slice(std::int64_t at, std::int64_t count) const {
    const auto view = View(at, count);
    return std::vector<std::uint8_t>(view.begin(), view.end());
}

Bytes FrameReader::View(std::int64_t at, std::int64_t count) const {
    if (!Has(at, count)) throw std::out_of_range("frame field beyond the end of the frame");
    return _frame.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
}

// ---- paths -------------------------------------------------------------------------------------

bool IsConfinedRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return false;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        if (!SafeSegment(
                path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool IsAssetUri(std::string_view uri) {
    return uri.substr(0, AssetUriPrefix.size()) == AssetUriPrefix &&
           IsConfinedRelativePath(uri.substr(AssetUriPrefix.size()));
}

// ---- transfer plans ------------------------------------------------------------------------------

std::optional<std::string> CheckTransferPlan(std::int64_t fileSize, std::int64_t chunkSize,
                                             std::int64_t totalChunks, std::int64_t maxBytes,
                                             std::int64_t maxChunks) {
    const auto plan = "file_size=" + std::to_string(fileSize) + ", chunk_size=" + std::to_string(chunkSize) +
                      ", total_chunks=" + std::to_string(totalChunks);
    if (fileSize < 0 || fileSize > maxBytes)
        return "file size out of range (0 to " + std::to_string(maxBytes) + " bytes): " + plan;
    if (chunkSize < 1) return "chunk size below 1: " + plan;
    if (totalChunks < 0 || totalChunks > maxChunks)
        return "chunk count out of range (0 to " + std::to_string(maxChunks) + "): " + plan;
    if (totalChunks != ChunkCount(fileSize, chunkSize))
        return "chunk count does not match the sizes (expected " +
               std::to_string(ChunkCount(fileSize, chunkSize)) + "): " + plan;
    return std::nullopt;
}

// ---- assembling a chunked fetch in memory -------------------------------------------------------

// The arrival record and the MD5 worker of one assembler. At most one digest job runs at a time;
// it digests the run of chunks that have arrived in order, then ends; Place starts the next one.
struct ChunkAssembler::Digest {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<bool> have;     // guarded by mutex
    std::int32_t digested = 0;  // chunks 0 .. digested - 1 are in the MD5; guarded by mutex
    bool running = false;       // a job is posted or running; guarded by mutex
    std::uint64_t job = 0;      // the job last posted; guarded by mutex
    bool abandoned = false;     // guarded by mutex
    Md5 md5;                    // touched by the running job only (and by Verify once idle)
    std::optional<std::string> hex;

    // Runs on the pool: digests until the next chunk in order has not arrived.
    void Run(const ChunkAssembler& owner, std::uint64_t id) {
        std::unique_lock lock(mutex);
        while (!abandoned && job == id) {
            std::int32_t to = digested;
            while (to < owner._total && have[static_cast<std::size_t>(to)]) ++to;
            if (to == digested) break;
            const auto from = digested;
            lock.unlock();
            const auto at = std::int64_t{from} * owner._chunkSize;
            const auto end = std::min(owner._fileSize, std::int64_t{to} * owner._chunkSize);
            md5.Update(Bytes(owner._file.data() + at, static_cast<std::size_t>(end - at)));
            lock.lock();
            digested = to;
        }
        if (job == id) running = false;
        idle.notify_all();
    }

    void WaitIdle(std::unique_lock<std::mutex>& lock) {
        idle.wait(lock, [&] { return !running; });
    }
};

ChunkAssembler::ChunkAssembler(std::int64_t fileSize, std::int32_t chunkSize, std::int32_t totalChunks)
    : ChunkAssembler(fileSize, chunkSize, totalChunks, Core::GetSettings().perception.maxAssetBytes,
                     Core::GetSettings().perception.maxTransferChunks) {}

ChunkAssembler::ChunkAssembler(std::int64_t fileSize, std::int32_t chunkSize, std::int32_t totalChunks,
                               std::int64_t maxBytes, std::int64_t maxChunks)
    : _fileSize(fileSize), _chunkSize(chunkSize), _total(totalChunks), _digest(std::make_unique<Digest>()) {
    if (auto problem = CheckTransferPlan(fileSize, chunkSize, totalChunks, maxBytes, maxChunks))
        throw std::invalid_argument(*problem);
    _digest->have.assign(static_cast<std::size_t>(totalChunks), false);
}

ChunkAssembler::~ChunkAssembler() {
    std::unique_lock lock(_digest->mutex);
    _digest->abandoned = true;
    _digest->WaitIdle(lock);
}

std::optional<std::string> ChunkAssembler::Place(std::int32_t index, Bytes data,
                                                 std::optional<std::uint32_t> crc32) {
    if (index < 0 || index >= _total)
        return "chunk index " + std::to_string(index) + " outside 0 to " + std::to_string(_total - 1);
    const auto expected = ChunkLength(_fileSize, _chunkSize, index);
    if (static_cast<std::int64_t>(data.size()) != expected)
        return "chunk " + std::to_string(index) + " has " + std::to_string(data.size()) +
               " bytes, expected " + std::to_string(expected);
    if (crc32 && Crc32(data) != *crc32) return "chunk " + std::to_string(index) + " fails its CRC-32";
    auto& d = *_digest;
    {
        std::lock_guard lock(d.mutex);
        if (d.have[static_cast<std::size_t>(index)]) return std::nullopt;
    }
    // Taken once, before any chunk is marked: the digest job never sees the buffer move.
    if (_file.empty()) _file.resize(static_cast<std::size_t>(_fileSize));
    // Written before it is marked: the digest job reads a chunk only once it is marked.
    std::copy(data.begin(), data.end(),
              _file.begin() + static_cast<std::ptrdiff_t>(std::int64_t{index} * _chunkSize));
    ++_received;
    _receivedBytes += expected;
    std::uint64_t start = 0;
    {
        std::lock_guard lock(d.mutex);
        d.have[static_cast<std::size_t>(index)] = true;
        if (index == d.digested && !d.running) {
            d.running = true;
            start = ++d.job;
        }
    }
    if (start) {
        // A job the pool drops (it is stopping) still ends its turn, so nobody waits for it.
        struct Turn {
            Turn(Digest* digest, std::uint64_t id) : digest(digest), id(id) {}
            Turn(const Turn&) = delete;
            Digest* digest;
            std::uint64_t id;
            bool ran = false;
            ~Turn() {
                if (ran) return;
                std::lock_guard lock(digest->mutex);
                if (digest->job == id) digest->running = false;
                digest->idle.notify_all();
            }
        };
        auto turn = std::make_shared<Turn>(&d, start);
        DigestPool().Post([this, turn] {
            turn->ran = true;
            _digest->Run(*this, turn->id);
        });
    }
    return std::nullopt;
}

bool ChunkAssembler::Verify(std::string_view expectedMd5) {
    if (!Complete()) return false;
    auto& d = *_digest;
    std::unique_lock lock(d.mutex);
    d.WaitIdle(lock);
    if (!d.hex) {
        // Anything the pool did not get to (a dropped job) is digested here.
        while (d.digested < _total) {
            const auto at = std::int64_t{d.digested} * _chunkSize;
            d.md5.Update(Bytes(_file.data() + at,
                               static_cast<std::size_t>(ChunkLength(_fileSize, _chunkSize, d.digested))));
            ++d.digested;
        }
        d.hex = d.md5.HexDigest();
    }
    return SameDigest(*d.hex, expectedMd5);
}

std::vector<std::uint8_t> ChunkAssembler::Take() {
    std::unique_lock lock(_digest->mutex);
    _digest->WaitIdle(lock);
    return std::move(_file);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
