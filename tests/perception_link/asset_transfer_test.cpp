// The pieces transfers are made of: frame layouts, digests, the asset URI rule, transfer plans.

#include "orvanta/perception_link/asset_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvanta/perception_link/perception_records.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

namespace Engine = SDK::Protocal::Engine;
using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::uint32_t LeAt(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(AssetFrames, WholeFileFrameIsOpcodeIdUriAndDataWithLittleEndianLengths) {
    const std::string uri(Engine::AssetUriPrefix);  // 44 bytes
    const auto frame = Engine::BuildAssetFrame(Engine::OPCODE_UPLOAD_ASSET, 0x01020304, uri, Of("abc"));
    ASSERT_EQ(frame.size(), 60u);
    EXPECT_EQ(frame[0], 3);
    EXPECT_EQ(LeAt(frame, 1), 0x01020304u);
    EXPECT_EQ(frame[1], 0x04);  // little-endian whatever the host
    EXPECT_EQ(LeAt(frame, 5), 44u);
    EXPECT_EQ(std::string(frame.begin() + 9, frame.begin() + 53), uri);
    EXPECT_EQ(LeAt(frame, 53), 3u);
    EXPECT_EQ(std::string(frame.begin() + 57, frame.end()), "abc");
    EXPECT_EQ(Engine::BuildAssetFrame(Engine::OPCODE_UPLOAD_AUDIO_STREAM, -1, "u", {})[0], 7);
    EXPECT_EQ(LeAt(Engine::BuildAssetFrame(7, -1, "u", {}), 1), 0xFFFFFFFFu);
}

TEST(AssetFrames, ChunkFrameCarriesTheCrcBeforeTheChunkLength) {
    const auto data = Of("123456789");
    const auto frame = Engine::BuildUploadChunkFrame(42, "sess", 7, Engine::Crc32(data), data);
    ASSERT_EQ(frame.size(), 21u + 4 + 9);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(LeAt(frame, 1), 42u);
    EXPECT_EQ(LeAt(frame, 5), 4u);
    EXPECT_EQ(std::string(frame.begin() + 9, frame.begin() + 13), "sess");
    EXPECT_EQ(LeAt(frame, 13), 7u);
    EXPECT_EQ(LeAt(frame, 17), 0xCBF43926u);
    EXPECT_EQ(LeAt(frame, 21), 9u);
    EXPECT_EQ(std::string(frame.begin() + 25, frame.end()), "123456789");
}

TEST(AssetFrames, TheReaderRefusesEveryFieldBeyondTheFrame) {
    const Bytes frame{1, 2, 3, 4, 5, 6};
    const Engine::FrameReader in(frame);
    EXPECT_TRUE(in.Has(2, 4));
    EXPECT_FALSE(in.Has(3, 4));
    EXPECT_FALSE(in.Has(0, -1));
    EXPECT_FALSE(in.Has(-1, 1));
    EXPECT_FALSE(in.Has(2, 0x7FFFFFFF));
    EXPECT_FALSE(in.Has(0x7FFFFFFFFFFFFFF0, 0x7F));  // would wrap in 32 or 64 bits if added up
    EXPECT_THROW(in.Slice(4, 3), std::out_of_range);
    EXPECT_EQ(in.I32(1), 0x05040302);
}

TEST(Digests, MatchTheStandardVectors) {
    EXPECT_EQ(Engine::Crc32(Of("123456789")), 0xCBF43926u);
    EXPECT_EQ(Engine::Crc32({}), 0u);
    EXPECT_EQ(Engine::Md5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Engine::Md5Hex(Of("abc")), "900150983cd24fb0d6963f7d28e17f72");
    Engine::Md5 pieces;
    pieces.Update(Of("a"));
    pieces.Update(Of("bc"));
    EXPECT_EQ(pieces.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(Engine::SameDigest("900150983CD24FB0D6963F7D28E17F72", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(Engine::SameDigest("", ""));
    EXPECT_FALSE(Engine::SameDigest("900150983cd24fb0d6963f7d28e17f7", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST(AssetUris, OnlyPathsThatStayBelowThePrefixAreAssets) {
    const std::string p(Engine::AssetUriPrefix);
    struct Case {
        std::string uri;
        bool ok;
    };
    const Case cases[] = {
        {p + "maps/site/map.pcd", true},
        {p + "audio/stream_1700000000.pcm", true},
        {p + "images/cam%201.jpeg", true},
        {p + "a..b/x", true},  // dots inside a name are a name
        {"PACKAGE://orvanta_resource/data/orvanta_api/maps/x", false},
        {"package://orvanta_resource/data/other/x", false},
        {p, false},
        {p + "../secret", false},
        {p + "maps/../../x", false},
        {p + "maps/..", false},
        {p + "maps/%2e%2e/x", false},
        {p + "maps/%2E./x", false},
        {p + "maps\\..\\x", false},
        {p + "/etc/passwd", false},
        {p + "C:/x", false},
        {p + "maps//x", false},
        {p + "./x", false},
        {p + "maps/a\nb", false},
        {p + std::string("maps/a\0b", 8), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::IsAssetUri(c.uri), c.ok) << c.uri;
}

TEST(TransferPlans, TheChunkCountMustBeTheOneTheSizesGive) {
    constexpr std::int64_t kMiB = 1 << 20;
    constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;
    constexpr std::int64_t kMaxChunks = 1 << 16;
    struct Case {
        std::int64_t size, chunk, total;
        bool ok;
    };
    const Case cases[] = {
        {10 * kMiB + 1, kMiB, 11, true},
        {10 * kMiB, kMiB, 10, true},
        {0, kMiB, 0, true},
        {10 * kMiB + 1, kMiB, 10, false},      // the last byte would never travel
        {10 * kMiB + 1, kMiB, 12, false},      // a chunk beyond the end of the file
        {10 * kMiB, kMiB, 2000000000, false},  // billions of chunks
        {10 * kMiB, kMiB, -1, false},
        {10 * kMiB, 0, 0, false},
        {std::int64_t{8} << 30, kMiB, 8192, false},  // 8 GiB to hold in memory
        {-1, kMiB, 0, false},
        {kMaxChunks + 1, 1, kMaxChunks + 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!Engine::CheckTransferPlan(c.size, c.chunk, c.total, kMaxBytes, kMaxChunks), c.ok)
            << c.size << "/" << c.chunk << "/" << c.total;
    EXPECT_EQ(Engine::ChunkLength(10 * kMiB + 1, kMiB, 10), 1);
    EXPECT_EQ(Engine::ChunkLength(10 * kMiB + 1, kMiB, 9), kMiB);
    EXPECT_EQ(Engine::ChunkLength(10 * kMiB + 1, kMiB, 11), 0);
    EXPECT_EQ(Engine::ChunkLength(std::int64_t{3} << 31, std::int64_t{1} << 31, 2),
              std::int64_t{1} << 31);  // 64-bit offsets
}

TEST(TransferProgress, FormatsPercentBytesAndChunks) {
    Engine::AssetTransferProgress p;
    p.transfer_type = Engine::TransferType::Download;
    p.progress_percentage = 50;
    p.transferred_bytes = 1536;
    p.total_bytes = 3 * 1024 * 1024;
    p.completed_chunks = 1;
    p.total_chunks = 2;
    EXPECT_EQ(p.GetFormattedProgress(), "下载: 50.0% (1.50 KB / 3.00 MB) [1/2 分块]");
    EXPECT_EQ(Engine::AssetTransferProgress::FormatBytes(1023), "1023.00 B");
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
