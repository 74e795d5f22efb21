// Fetches: a whole asset in one frame (current and legacy layouts) or a meta reply and chunks, every
// chunk's CRC-32 checked, hostile frames and plans refused while the link keeps working.

#include <map>
#include <set>

#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/platform/console.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;
using Bytes = std::vector<std::uint8_t>;
namespace SimFrames = Testing::SimFrames;

const std::string kPrefix(Engine::AssetUriPrefix);
const std::string kUri = kPrefix + "maps/site/map.pcd";

// Byte i is the low byte of i * 131, XORed with the block number i >> 8. 131 is odd, so the 256
// values of a block all differ, and the XOR makes blocks differ from each other: byte 0 is 0 while
// byte 256 is 1. A chunk written at the wrong offset therefore shows up in a comparison.
Bytes Pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 131u) ^ (i >> 8));
    return b;
}

// The receiver side: the digest runs on the link's digest threads beside the placing.
TEST(ChunkAssembler, PlacesEachChunkOnceAndVerifiesTheWholeFile) {
    // 250 bytes fit below 256, so each value is unique and equals its own offset.
    Bytes file(250);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
    // The end is clamped to the file size: piece(1) is bytes 100 to 199, piece(2) is the 50 bytes
    // from 200 to 249.
    const auto piece = [&](int i) {
        return Bytes(file.begin() + i * 100, file.begin() + std::min<int>(250, i * 100 + 100));
    };
    // 250 bytes in chunks of 100 need 3 chunks, the last one 50 bytes long. Place returns a value
    // when it refuses a chunk and an empty optional when it accepts one.
    Engine::ChunkAssembler assembler(250, 100, 3);
    EXPECT_TRUE(assembler.Place(3, piece(2)).has_value());    // no such index
    EXPECT_TRUE(assembler.Place(1, Bytes(60)).has_value());   // would leave bytes out
    EXPECT_TRUE(assembler.Place(2, Bytes(100)).has_value());  // would run past the end
    // Flipping the lowest bit of the right CRC is enough for a refusal. The refusal leaves index 2
    // open, as the next line places the same bytes there with the correct CRC.
    EXPECT_TRUE(assembler.Place(2, piece(2), Engine::Crc32(piece(2)) ^ 1u).has_value());  // corrupted
    EXPECT_FALSE(assembler.Place(2, piece(2), Engine::Crc32(piece(2))).has_value());
    EXPECT_FALSE(assembler.Place(0, piece(0)).has_value());
    // A repeated chunk is no error, but it must not raise the count: with indices 2 and 0 in,
    // Received() stays at 2 although three calls succeeded.
    EXPECT_FALSE(assembler.Place(0, piece(0)).has_value());  // again: counted once
    // The digest given here is the right one, so the false result comes from the missing chunk 1
    // and not from a mismatch.
    EXPECT_FALSE(assembler.Verify(Engine::Md5Hex(file)));    // not complete yet
    EXPECT_EQ(assembler.Received(), 2);
    EXPECT_FALSE(assembler.Place(1, piece(1)).has_value());
    EXPECT_TRUE(assembler.Complete());
    // 50 + 100 + 100 bytes: the repeated chunk 0 and the refused pieces add nothing.
    EXPECT_EQ(assembler.ReceivedBytes(), 250);
    // A failed check on a complete file does not spoil the assembler, as the correct digest still
    // passes on the next line and the data can then be taken.
    EXPECT_FALSE(assembler.Verify(std::string(32, '0')));
    EXPECT_TRUE(assembler.Verify(Engine::Md5Hex(file)));
    EXPECT_EQ(assembler.Take(), file);
    // Two chunks of 100 cover 200 of the 250 bytes, so the plan is rejected at construction,
    // before a chunk can arrive.
    EXPECT_THROW(Engine::ChunkAssembler(250, 100, 2), std::invalid_argument);
    // 8192 chunks of 1 MiB make exactly 8 GiB, so the arithmetic of this plan is sound and it has
    // to be a limit that rejects it.
    EXPECT_THROW(Engine::ChunkAssembler(std::int64_t{8} << 30, 1 << 20, 8192), std::invalid_argument);
}

// The size a plan announces must cost no memory by itself; the buffer appears with the first
// accepted chunk.
TEST(ChunkAssembler, HoldsNoBufferBeforeItsFirstChunk) {
    const auto file = Pattern(64 * 1024);
    Engine::ChunkAssembler assembler(64 * 1024, 1024, 64);
    EXPECT_EQ(assembler.ReservedBytes(), 0u);
    EXPECT_TRUE(assembler.Place(0, Bytes(10)).has_value());  // refused: still nothing held
    EXPECT_EQ(assembler.ReservedBytes(), 0u);
    // Going from the last index down makes the first accepted chunk the one at offset 64512, so
    // placing cannot rely on earlier chunks being there.
    for (int i = 63; i >= 0; --i)
        ASSERT_FALSE(assembler.Place(i, Bytes(file.begin() + i * 1024, file.begin() + (i + 1) * 1024)).has_value());
    // The reservation matches the file size exactly, with no spare room.
    EXPECT_EQ(assembler.ReservedBytes(), file.size());
    EXPECT_TRUE(assembler.Verify(Engine::Md5Hex(file)));
    EXPECT_EQ(assembler.Take(), file);
}

TEST(ChunkAssembler, ItsPlanLimitsAreTheEnginesSettings) {
    struct Case {
        std::int32_t maxChunks;
        std::int64_t maxBytes;
        std::int64_t fileSize;
        std::int32_t chunkSize;
        std::int32_t chunks;
        bool accepted;
    };
    // The two rows with a limit of 4 sit on either side of it: 5 chunks are rejected and 4
    // accepted, so the limit itself is allowed. In the last row one chunk of 1001 bytes is a
    // consistent plan that exceeds the size limit by a single byte.
    const Case cases[] = {
        {1 << 20, std::int64_t{1} << 30, 100000, 1, 100000, true},  // more chunks than 65,536
        {4, std::int64_t{1} << 30, 5, 1, 5, false},                 // above the chunk limit
        {4, std::int64_t{1} << 30, 4, 1, 4, true},
        {1 << 20, 1000, 1001, 1001, 1, false},                       // above the size limit
    };
    for (const auto& c : cases) {
        // Both limits are set afresh for each row, and the assembler has to be built while this
        // object is in scope, because its constructor is what applies them.
        Core::ScopedSettings limits([&](Core::Settings& s) {
            s.perception.maxTransferChunks = c.maxChunks;
            s.perception.maxAssetBytes = c.maxBytes;
        });
        // std::invalid_argument alone counts as a rejection; another exception type would escape
        // the loop and fail the test.
        bool accepted = true;
        try {
            Engine::ChunkAssembler assembler(c.fileSize, c.chunkSize, c.chunks);
        } catch (const std::invalid_argument&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.chunks << " chunks of " << c.chunkSize;
    }
}

// Connects the engine and records what its four download callbacks deliver, so a test can wait for
// a number of answers instead of sleeping. Derived fixtures replace single handlers after this
// setup has run.
class Fetches : public PerceptionLinkTest {
protected:
    void SetUp() override {
        Connect();
        engine->OnFetchAssetResponse = whole.Handler();
        engine->OnFetchAssetMetaResponse = metas.Handler();
        engine->OnFetchAssetChunkResponse = chunks.Handler();
        engine->OnDownloadProgress = progress.Handler();
    }
    // GoogleTest calls this before the fixture's members are destroyed, so the engine is disposed
    // while the objects its callbacks refer to, such as the assembler of ChunkedFetch, still
    // exist.
    void TearDown() override { engine->Dispose(true); }

    Recorder<Engine::FetchAssetResponse> whole;
    Recorder<Engine::FetchAssetMetaResponse> metas;
    Recorder<Engine::FetchAssetChunkResponse> chunks;
    Recorder<Engine::AssetTransferProgress> progress;
};

TEST_F(Fetches, AWholeAssetArrivesInOneFrameInEitherLayout) {
    const auto data = Pattern(5000);
    robot.PutAsset(kUri, data);
    for (const bool legacy : {false, true}) {
        robot.Assets({.legacyWholeFrames = legacy});
        // The recorder keeps the answers of both rounds, so each round waits for one more than it
        // found. Both use request id 31, which could not tell them apart.
        const auto before = whole.Count();
        engine->FetchAsset(kUri, 31);
        ASSERT_TRUE(whole.WaitForCount(before + 1));
        const auto r = whole.Items().back();
        EXPECT_EQ(r.opcode, 4);
        EXPECT_EQ(r.request_id, 31);
        EXPECT_TRUE(r.IsSuccess());
        // The legacy layout has no data_len: its data would start with the length otherwise.
        EXPECT_EQ(r.data, data) << (legacy ? "legacy" : "current");
    }
    EXPECT_EQ(robot.Envelopes("fetch_asset").at(0).dump(),
              nlohmann::json({{"op", "fetch_asset"}, {"uri", kUri}, {"request_id", 31}}).dump());
    // A whole asset gives one progress record per fetch, already completed at 100 percent, so two
    // rounds give two records.
    ASSERT_TRUE(progress.WaitForCount(2));
    const auto p = progress.Items().back();
    EXPECT_EQ(p.transfer_type, Engine::TransferType::Download);
    EXPECT_EQ(p.status, "completed");
    EXPECT_TRUE(p.is_completed);
    EXPECT_EQ(p.progress_percentage, 100.0f);
    EXPECT_EQ(p.total_bytes, 5000);
}

TEST_F(Fetches, WholeAssetFramesOfTheEdgeShapes) {
    struct Case {
        const char* name;
        Bytes frame;
        // An absent value and an empty vector are different results: a success with no bytes has
        // data of size 0, a failure has no data at all.
        std::optional<Bytes> data;  // what arrives (absent: a failure without data)
        std::uint8_t status;
    };
    // The ten bytes are opcode 4, request id 9 in four little-endian bytes, the status and a
    // four-byte error length of 0. What follows is read as data_len in the current layout and as
    // the data itself in the legacy one.
    Bytes bigLength = {4, 9, 0, 0, 0, 0, 0, 0, 0, 0};  // status 0, no error text
    // 52428801 is 50 MiB plus one, or 0x03200001. An implausible length makes the frame legacy, so
    // these four bytes come back as data 01 00 20 03 ahead of 1, 2, 3.
    SimFrames::PutI32(bigLength, 52428801);
    bigLength.insert(bigLength.end(), {1, 2, 3});
    Bytes negative = {4, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    SimFrames::PutI32(negative, -1);
    Bytes tooLong = {4, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    // It declares 10 bytes where 2 follow. The length cannot be true, so all six bytes are taken
    // as legacy data.
    SimFrames::PutI32(tooLong, 10);
    tooLong.insert(tooLong.end(), {7, 7});
    // Here data_len is 2 and fits the frame, so the current layout holds and the two extra bytes
    // are dropped instead of turning the frame into a legacy one.
    Bytes trailing = SimFrames::WholeAsset(9, 0, "", {5, 6});
    trailing.insert(trailing.end(), {0xEE, 0xEE});
    // This header stops after the status byte. The error length of -7 counts as no text and moves
    // the read position neither way, so the next field is data_len 1, followed by the byte 42.
    Bytes negativeError = {4, 9, 0, 0, 0, 0};
    SimFrames::PutI32(negativeError, -7);
    SimFrames::PutI32(negativeError, 1);
    negativeError.push_back(42);
    const Case cases[] = {
        {"empty data", SimFrames::WholeAsset(9, 0, "", {}), Bytes{}, 0},
        {"legacy: data_len above 50 MiB", bigLength, Bytes{0x01, 0x00, 0x20, 0x03, 1, 2, 3}, 0},
        {"legacy: negative data_len", negative, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"legacy: data_len beyond the frame", tooLong, Bytes{10, 0, 0, 0, 7, 7}, 0},
        {"bytes after the data", trailing, Bytes{5, 6}, 0},
        {"negative error length is none", negativeError, Bytes{42}, 0},
        {"failure needs no data_len", SimFrames::WholeAsset(9, 3, "gone", {}), std::nullopt, 3},
    };
    for (const auto& c : cases) {
        const auto before = whole.Count();
        // No fetch with id 9 was made: a whole-asset frame reaches the callback without a matching
        // request.
        robot.SendBinary(c.frame);
        ASSERT_TRUE(whole.WaitForCount(before + 1)) << c.name;
        const auto r = whole.Items().back();
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.data, c.data) << c.name;
        if (c.status == 3) {
            EXPECT_EQ(r.error_message, "gone");
        }
    }
}

TEST_F(Fetches, MalformedFramesAreDroppedWithALogLineAndTheLinkKeepsWorking) {
    struct Case {
        const char* name;
        Bytes frame;
        std::string logged;
    };
    Bytes hugeError = {4, 1, 0, 0, 0, 0};
    // The text would start at offset 10, and 10 + 0x7FFFFFFF does not fit a signed 32-bit integer.
    // A bounds check done in 32 bits could overflow and miss this length.
    SimFrames::PutI32(hugeError, 0x7FFFFFFF);
    hugeError.insert(hugeError.end(), {'x', 'y'});
    // A chunk frame has 14 bytes before its error length: opcode, request id, index and count of
    // four bytes each, and status. The text would start at 18, and 18 + 0x7FFFFFF0 again exceeds
    // the signed 32-bit range.
    Bytes chunkHugeError = {6, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    SimFrames::PutI32(chunkHugeError, 0x7FFFFFF0);
    Bytes chunkNegative = {6, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // The error length is already 0 in the literal, so this fills the CRC field and the -5 after
    // it lands in data_len.
    SimFrames::PutI32(chunkNegative, 0);
    SimFrames::PutI32(chunkNegative, -5);
    auto chunkTooLong = SimFrames::Chunk(1, 0, 1, 0, "", 0, {1, 2, 3});
    // With an empty error text the CRC takes bytes 18 to 21 and data_len starts at 22. Changing
    // its lowest byte turns the length 3 into 200.
    chunkTooLong[22] = 200;  // data_len 200 with 3 bytes present
    const Case cases[] = {
        {"5 bytes", {4, 1, 0, 0, 0}, "二进制消息长度不足: 5 bytes"},
        {"whole asset without error length",
         {4, 1, 0, 0, 0, 0, 0, 0},
         "二进制响应数据不足: 无法读取错误消息长度"},
        {"error length beyond the frame", hugeError, "无法读取完整错误消息"},
        {"success without data_len", {4, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "无法读取 data_len 字段"},
        {"chunk without index", {6, 1, 0, 0, 0, 0, 0}, "无法读取 chunk_index"},
        {"chunk without error length", {6, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "无法读取错误消息长度"},
        {"chunk error length beyond the frame", chunkHugeError, "无法读取完整错误消息"},
        {"chunk negative data_len", chunkNegative, "无效的 data_len: -5"},
        {"chunk data_len beyond the frame", chunkTooLong, "期望 200 bytes，但只有 3 bytes 剩余"},
        {"chunk index beyond the count", SimFrames::Chunk(1, 5, 5, 0, "", SimFrames::Crc32({1}), {1}),
         "impossible index"},
        {"negative chunk index", SimFrames::Chunk(1, -2, 5, 0, "", SimFrames::Crc32({1}), {1}),
         "impossible index"},
        {"not a frame the client takes", {5, 1, 0, 0, 0, 0, 0}, "未处理的二进制消息opcode: 5"},
    };
    robot.PutAsset(kUri, Pattern(10));
    for (const auto& c : cases) {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one, which matters because several cases expect the same text.
        ConsoleCapture console;
        const auto before = whole.Count();
        robot.SendBinary(c.frame);
        engine->FetchAsset(kUri, 2);  // answered after the hostile frame, on the same link
        ASSERT_TRUE(whole.WaitForCount(before + 1)) << c.name;
        EXPECT_TRUE(console.Contains(c.logged)) << c.name;
        // The malformed frames carry id 1 or are too short for an id, so id 2 shows that the real
        // fetch was answered.
        EXPECT_EQ(whole.Items().back().request_id, 2) << c.name;
    }
    // One answer per case, all from the real fetches: no malformed frame raised a callback of its
    // own.
    EXPECT_EQ(whole.Count(), std::size(cases));
    EXPECT_EQ(chunks.Count(), 0u);
    EXPECT_TRUE(engine->IsConnected());
}

// A receiver as the perception adapter is: asks for every chunk on the meta reply, places each at
// its offset, checks the whole file's MD5 when the last one is in.
class ChunkedFetch : public Fetches {
protected:
    void SetUp() override {
        Fetches::SetUp();
        // The assembler exists before the first chunk is requested, so a reply always finds it.
        // The lock ends before the loop, so chunks can be placed while later ones are still being
        // requested. Index i goes out with the meta reply's request id + 1 + i.
        engine->OnFetchAssetMetaResponse = [this](const Engine::FetchAssetMetaResponse& m) {
            metas.Add(m);
            {
                std::lock_guard lock(mutex);
                assembler.emplace(m.file_size, m.recommended_chunk_size, m.total_chunks);
            }
            for (std::int32_t i = 0; i < m.total_chunks; ++i)
                engine->FetchAssetChunk(m.session_id, i, m.request_id + 1 + i);
        };
        engine->OnFetchAssetChunkResponse = [this](const Engine::FetchAssetChunkResponse& c) {
            if (c.IsSuccess() && c.data) {
                std::lock_guard lock(mutex);
                EXPECT_FALSE(assembler->Place(c.chunk_index, *c.data, c.chunk_crc32).has_value());
            }
            // Recording comes after placing, so a test that has waited for the last recorded chunk
            // can rely on the assembler being filled.
            chunks.Add(c);
        };
    }
    std::mutex mutex;
    // Empty until the meta reply brings the sizes; the mutex guards it between the link's
    // callbacks and the test's thread.
    std::optional<Engine::ChunkAssembler> assembler;
};

TEST_F(ChunkedFetch, ALargeAssetComesAsAMetaReplyAndCrcCheckedChunks) {
    const auto data = Pattern(2500);
    // 2500 bytes exceed the one-frame limit of 1000, so the robot answers with a plan: nine chunks
    // of 256 make 2304 bytes, and the tenth carries the remaining 196.
    robot.Assets({.oneFrameFetchLimit = 1000, .fetchChunkSize = 256});
    robot.PutAsset(kUri, data);
    engine->FetchAsset(kUri, 700);
    ASSERT_TRUE(chunks.WaitForCount(10));
    // Progress has its own wait because a chunk's record is raised after its callback returns, so
    // ten recorded chunks do not yet mean ten records.
    ASSERT_TRUE(progress.WaitForCount(10));
    const auto meta = metas.Items().at(0);
    EXPECT_TRUE(meta.requires_chunked);
    EXPECT_EQ(meta.total_chunks, 10);
    EXPECT_EQ(meta.file_size, 2500);
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(assembler->Complete());
        EXPECT_TRUE(assembler->Verify(meta.md5));
        EXPECT_EQ(assembler->Take(), data);
    }
    EXPECT_EQ(robot.Envelopes("fetch_asset_chunk").at(3).dump(),
              nlohmann::json({{"op", "fetch_asset_chunk"},
                              {"session_id", meta.session_id},
                              {"chunk_index", 3},
                              {"request_id", 704}})
                  .dump());

    const auto p = progress.Items();
    std::int64_t bytes = 0;
    // Records are expected in request order: record i belongs to request 701 + i and the byte
    // total grows by 256 up to 2304, then by 196 to 2500.
    for (std::size_t i = 0; i < p.size(); ++i) {
        bytes += i < 9 ? 256 : 196;
        EXPECT_EQ(p[i].request_id, 701 + static_cast<std::int32_t>(i));
        EXPECT_EQ(p[i].completed_chunks, static_cast<std::int32_t>(i) + 1);
        EXPECT_EQ(p[i].transferred_bytes, bytes);  // the short last chunk counted as it is
        EXPECT_EQ(p[i].total_bytes, 2500);
        EXPECT_LE(p[i].progress_percentage, 100.0f);
        EXPECT_EQ(p[i].is_completed, i == 9);
    }
    EXPECT_EQ(p.back().progress_percentage, 100.0f);
    // A chunked download does not also raise the whole-asset callback; putting the file together
    // is left to the receiver.
    EXPECT_TRUE(whole.Items().empty());
}

TEST_F(ChunkedFetch, AChunkWhoseCrcDoesNotMatchArrivesAsAFailureWithoutData) {
    robot.Assets({.oneFrameFetchLimit = 100, .fetchChunkSize = 100});
    robot.PutAsset(kUri, Pattern(300));
    robot.CorruptFetchChunk(1);
    ConsoleCapture console;
    engine->FetchAsset(kUri, 10);
    ASSERT_TRUE(chunks.WaitForCount(3));
    ASSERT_TRUE(progress.WaitForCount(2));
    // Keyed by index so that the checks do not depend on the order of arrival.
    std::map<std::int32_t, Engine::FetchAssetChunkResponse> byIndex;
    for (const auto& c : chunks.Items()) byIndex[c.chunk_index] = c;
    EXPECT_FALSE(byIndex[1].IsSuccess());
    EXPECT_FALSE(byIndex[1].data.has_value());
    // rfind with position 0 tests for a prefix, so the checksum values after it are left open.
    EXPECT_EQ(byIndex[1].error_message.rfind("CRC32 mismatch: expected=", 0), 0u) << byIndex[1].error_message;
    EXPECT_TRUE(byIndex[0].IsSuccess());
    EXPECT_TRUE(byIndex[2].IsSuccess());
    EXPECT_TRUE(console.Contains("CRC32 校验失败: 期望="));
    for (const auto& p : progress.Items()) EXPECT_FALSE(p.is_completed);  // a chunk is missing
    // Two records for three chunks: the corrupted one is reported as a failure and adds no
    // progress.
    EXPECT_EQ(progress.Count(), 2u);
}

// Chunks the test sends itself, to one session the engine knows (the server answers no chunk).
class CraftedChunks : public Fetches {
protected:
    void SetUp() override {
        Fetches::SetUp();
        // An empty reply list keeps the robot silent, so the chunk frames come from the test
        // alone.
        robot.OnOp("fetch_asset_chunk", [](const nlohmann::json&, const std::string&, int) {
            return std::vector<Testing::SimOutgoing>{};
        });
        // The plan is 250 bytes in chunks of 100, so indices 0 and 1 need 100 bytes and index 2
        // needs 50. The md5 is a dummy because these tests do not put the file together.
        robot.OnOp("fetch_asset", [](const nlohmann::json& m, const std::string&, int) {
            nlohmann::json meta = {{"op", "fetch_asset_meta_response"},
                                   {"request_id", m["request_id"]},
                                   {"requires_chunked", true},
                                   {"file_size", 250},
                                   {"recommended_chunk_size", 100},
                                   {"total_chunks", 3},
                                   {"md5", "x"},
                                   {"session_id", "s1"}};
            return std::vector<Testing::SimOutgoing>{{meta.dump(), 0ms}};
        });
        engine->FetchAsset(kUri, 100);
        ASSERT_TRUE(metas.WaitForCount(1));
        // Ids 101 to 103 are the ones Chunk() puts into its frames. The wait below lets no crafted
        // frame go out before the robot has all three requests.
        for (int i = 0; i < 3; ++i) engine->FetchAssetChunk("s1", i, 101 + i);
        ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("fetch_asset_chunk").size() == 3; }));
    }
    // The CRC always matches the data sent, so a refusal in these tests comes from the chunk's
    // size or count and not from its checksum.
    void Chunk(std::int32_t index, std::size_t size, std::int32_t total = 3) {
        const auto data = Pattern(size);
        robot.SendBinary(SimFrames::Chunk(101 + index, index, total, 0, "", SimFrames::Crc32(data), data));
    }
};

TEST_F(CraftedChunks, ProgressCountsEachChunkOnceAndCompletesOnlyWhenAllHaveArrived) {
    Chunk(2, 50);  // the last one first
    Chunk(0, 100);
    Chunk(0, 100);  // again
    Chunk(1, 100);
    ASSERT_TRUE(progress.WaitForCount(4));
    const auto p = progress.Items();
    // The repeated chunk 0 still gives a record, the third, but with unchanged totals: 2 chunks
    // and 150 bytes. Adding it again would have reached 250 bytes with chunk 1 missing.
    const std::int32_t completed[] = {1, 2, 2, 3};
    const std::int64_t bytes[] = {50, 150, 150, 250};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].completed_chunks, completed[i]) << i;
        EXPECT_EQ(p[i].transferred_bytes, bytes[i]) << i;
        EXPECT_EQ(p[i].is_completed, i == 3) << i;
        EXPECT_LE(p[i].progress_percentage, 100.0f);
    }
    EXPECT_EQ(p[3].progress_percentage, 100.0f);
}

TEST_F(CraftedChunks, AChunkThatDoesNotFitItsSessionArrivesAsAFailure) {
    struct Case {
        const char* name;
        std::int32_t index;
        std::size_t size;
        std::int32_t total;
    };
    // Index 1 needs exactly 100 bytes; index 2 starts at 200, so 100 bytes would end at 300 in a
    // file of 250; and a count of 4 contradicts the 3 of the session's plan.
    const Case cases[] = {
        {"short chunk in the middle", 1, 60, 3},  // would leave bytes out
        {"long last chunk", 2, 100, 3},           // would write past the end
        {"another chunk count", 0, 100, 4},
    };
    for (const auto& c : cases) {
        const auto before = chunks.Count();
        Chunk(c.index, c.size, c.total);
        ASSERT_TRUE(chunks.WaitForCount(before + 1)) << c.name;
        const auto r = chunks.Items().back();
        EXPECT_FALSE(r.IsSuccess()) << c.name;
        EXPECT_FALSE(r.data.has_value()) << c.name;
        EXPECT_NE(r.error_message.find("does not fit its session"), std::string::npos) << c.name;
    }
    EXPECT_EQ(progress.Count(), 0u);
}

TEST_F(Fetches, AMetaReplyWhosePlanDoesNotHoldTogetherFailsTheFetch) {
    struct Case {
        const char* name;
        nlohmann::json plan;
    };
    // Some plans fail on arithmetic: 5 chunks of 100 cover 500 of 1000 bytes. The two huge ones
    // add up correctly and have to be stopped by a limit before a receiver requests chunks or
    // reserves memory for them.
    const Case cases[] = {
        {"bytes left out", {{"file_size", 1000}, {"recommended_chunk_size", 100}, {"total_chunks", 5}}},
        {"billions of chunks",
         {{"file_size", 2000000000}, {"recommended_chunk_size", 1}, {"total_chunks", 2000000000}}},
        {"gigabytes to hold",
         {{"file_size", std::int64_t{8} << 30}, {"recommended_chunk_size", 1 << 20}, {"total_chunks", 8192}}},
        {"negative size", {{"file_size", -1}, {"recommended_chunk_size", 100}, {"total_chunks", 0}}},
        {"no chunk size", {{"file_size", 1000}, {"recommended_chunk_size", 0}, {"total_chunks", 10}}},
        {"no session",
         {{"file_size", 1000}, {"recommended_chunk_size", 100}, {"total_chunks", 10}, {"session_id", ""}}},
    };
    for (const auto& c : cases) {
        robot.OnOp("fetch_asset", [&](const nlohmann::json& m, const std::string&, int) {
            nlohmann::json meta = {{"op", "fetch_asset_meta_response"},
                                   {"request_id", m["request_id"]},
                                   {"requires_chunked", true},
                                   {"md5", "00"},
                                   {"session_id", "s"}};
            // The case's keys overwrite the defaults, which is how the last case replaces the
            // session id "s" with an empty one.
            meta.update(c.plan);
            return std::vector<Testing::SimOutgoing>{{meta.dump(), 0ms}};
        });
        const auto before = whole.Count();
        engine->FetchAsset(kUri, 55);
        // The failure comes through the whole-asset callback under the fetch's own id, so a caller
        // waiting there gets an answer although the robot sent a meta reply.
        ASSERT_TRUE(whole.WaitForCount(before + 1)) << c.name;
        const auto r = whole.Items().back();
        EXPECT_EQ(r.request_id, 55);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.data.has_value());
        EXPECT_EQ(r.error_message.rfind("Refused fetch_asset_meta_response: ", 0), 0u) << r.error_message;
    }
    // The meta callback is not raised for a rejected plan, so a handler that sizes buffers from it
    // does not see these numbers.
    EXPECT_EQ(metas.Count(), 0u);
}

TEST_F(Fetches, ACallbackThatThrowsIsLoggedAndTheDownloadGoesOn) {
    // The int is not derived from std::exception, so a handler for that type alone would let it
    // through.
    const std::vector<std::pair<const char*, std::function<void()>>> throwers = {
        {"standard error", [] { throw std::runtime_error("the application broke"); }},
        {"other object", [] { throw 7; }},
    };
    const std::string large = kPrefix + "maps/site/large.pcd";
    // The limit of 550 lies between the two sizes: 500 bytes come in one frame, 600 bytes as
    // chunks of 256, 256 and 88.
    robot.Assets({.oneFrameFetchLimit = 550, .fetchChunkSize = 256});
    robot.PutAsset(kUri, Pattern(500));
    robot.PutAsset(large, Pattern(600));  // 3 chunks
    std::int32_t id = 40;
    for (const auto& [name, raise] : throwers) {
        ConsoleCapture console;
        // Each handler records its answer before throwing and holds its own copy of raise, since
        // it stays set on the engine after the throwers vector is gone.
        engine->OnFetchAssetResponse = [this, raise](const Engine::FetchAssetResponse& r) {
            whole.Add(r);
            raise();
        };
        engine->OnFetchAssetMetaResponse = [this, raise](const Engine::FetchAssetMetaResponse& m) {
            metas.Add(m);
            // The chunk requests go out before the throw, so the download can finish even though
            // this callback fails.
            for (std::int32_t i = 0; i < m.total_chunks; ++i)
                engine->FetchAssetChunk(m.session_id, i, m.request_id + 1 + i);
            raise();
        };
        engine->OnFetchAssetChunkResponse = [this, raise](const Engine::FetchAssetChunkResponse& c) {
            chunks.Add(c);
            raise();
        };
        const auto before = progress.Count();
        engine->FetchAsset(kUri, id);
        engine->FetchAsset(large, id + 10);
        // The whole asset's record and the three chunks' records, each raised after its callback threw.
        ASSERT_TRUE(progress.WaitForCount(before + 4)) << name;
        std::set<std::int32_t> ids;
        for (const auto& p : progress.Items()) ids.insert(p.request_id);
        // In the first round these are 40 for the whole asset and 51 to 53 for the chunks. The set
        // also holds earlier rounds, so the id moves on by 100 to keep old records from satisfying
        // a later check.
        for (const auto expected : {id, id + 11, id + 12, id + 13}) EXPECT_TRUE(ids.count(expected)) << name << " " << expected;
        EXPECT_TRUE(console.Contains("HandleFetchAssetResponse 处理下载资源响应失败: ")) << name;
        EXPECT_TRUE(console.Contains("处理下载元信息响应失败: ")) << name;
        EXPECT_TRUE(console.Contains("处理分块下载响应失败: ")) << name;
        id += 100;
    }
}

TEST_F(Fetches, RequestsThatCannotBeSentAreAnsweredAtOnceOnTheCallingThread) {
    // This engine is never connected, so its calls test the missing link, while those on the
    // fixture's engine test bad arguments over a working one.
    auto idle = std::make_shared<TestEngine>();
    Recorder<Engine::FetchAssetResponse> idleWhole;
    Recorder<Engine::FetchAssetChunkResponse> idleChunks;
    idle->OnFetchAssetResponse = idleWhole.Handler();
    idle->OnFetchAssetChunkResponse = idleChunks.Handler();
    idle->FetchAsset(kUri, 1);
    idle->FetchAssetChunk("s", 4, 2);
    engine->FetchAsset("", 3);
    // The prefix is right but the path climbs with "..", while the next URI has a foreign prefix;
    // both get the same error text.
    engine->FetchAsset(kPrefix + "maps/../../x", 4);
    engine->FetchAsset("http://elsewhere/x", 5);
    engine->FetchAssetChunk("", 6, 7);
    // All were raised before the calls returned.
    ASSERT_EQ(idleWhole.Count(), 1u);
    EXPECT_EQ(idleWhole.Items()[0].opcode, 0);
    EXPECT_EQ(idleWhole.Items()[0].error_message, "WebSocket not connected");
    ASSERT_EQ(idleChunks.Count(), 1u);
    const auto c = idleChunks.Items()[0];
    // The chunk failure keeps the requested index 4, so the caller can match it to its request.
    // The count is 0 because no reply has supplied one.
    EXPECT_EQ(c.opcode, 6);
    EXPECT_EQ(c.chunk_index, 4);
    EXPECT_EQ(c.total_chunks, 0);
    EXPECT_EQ(c.status, 1);
    const auto w = whole.Items();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].error_message, "URI cannot be empty");
    EXPECT_EQ(w[1].error_message, "Invalid URI format");
    EXPECT_EQ(w[2].error_message, "Invalid URI format");
    EXPECT_EQ(chunks.Items().at(0).error_message, "session_id cannot be empty");
    // The bad arguments were stopped before sending: the robot saw no fetch request.
    EXPECT_TRUE(robot.Envelopes("fetch_asset").empty());
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
