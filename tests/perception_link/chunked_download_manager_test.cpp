// The chunked download manager on disk: pre-sized partial file and record, resume, validation of
// every chunk, MD5 check and the atomic move into place.

#include "orvanta/perception_link/chunked_download_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

namespace Engine = SDK::Protocal::Engine;
namespace fs = std::filesystem;
using Manager = Engine::ChunkedDownloadManager;
using Bytes = std::vector<std::uint8_t>;
using Platform::ConsoleCapture;

constexpr std::int32_t kChunk = 100;
constexpr std::int64_t kSize = 250;  // chunks of 100, 100 and 50 bytes

Bytes Content(std::size_t size = kSize) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

Bytes Piece(const Bytes& all, std::int32_t index) {
    const auto from = static_cast<std::size_t>(index) * kChunk;
    const auto to = std::min(all.size(), from + kChunk);
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(from),
                 all.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes ReadBytes(const fs::path& path) {
    const auto text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

class Downloads : public ::testing::Test {
protected:
    Manager::Session Open(const std::string& md5, const std::string& session = "s1",
                          std::int64_t size = kSize, std::int32_t total = 3) {
        return manager.CreateOrResumeSession("package://orvanta_resource/data/orvanta_api/maps/m/map.pcd",
                                             session, target.string(), size, kChunk, total, md5);
    }
    fs::path Part() const { return target.string() + ".part"; }
    fs::path Meta() const { return target.string() + ".meta.json"; }

    TempDir dir;
    fs::path target = dir / "map.pcd";
    Manager manager;
    const Bytes content = Content();
    const std::string md5 = Engine::Md5Hex(content);
};

TEST_F(Downloads, ChunksInAnyOrderMakeTheVerifiedFileWhichReplacesTheOldOne) {
    WriteFile(target, "the old map");
    std::vector<Manager::DownloadProgress> progress;
    manager.OnProgressUpdate = [&](const Manager::DownloadProgress& p) { progress.push_back(p); };
    auto session = Open(md5);
    ASSERT_TRUE(session);
    EXPECT_EQ(fs::file_size(Part()), static_cast<std::uintmax_t>(kSize));  // pre-sized
    EXPECT_FALSE(fs::exists(Meta()));                                      // until the first chunk

    for (const std::int32_t index : {2, 0, 0, 1})
        EXPECT_TRUE(manager.WriteChunk(session, index, Piece(content, index)));
    ASSERT_EQ(progress.size(), 4u);
    const std::int32_t counts[] = {1, 2, 2, 3};
    const std::int64_t bytes[] = {50, 150, 150, 250};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(progress[i].CompletedChunks, counts[i]);
        EXPECT_EQ(progress[i].TransferredBytes, bytes[i]);
        EXPECT_LE(progress[i].Percentage, 100.0f);
        EXPECT_EQ(progress[i].IsCompleted, i == 3);
    }
    EXPECT_EQ(progress[1].GetFormattedProgress(), "下载进度: 66.7% (150.00 B / 250.00 B) [2/3 分块]");
    EXPECT_TRUE(session->IsCompleted());
    EXPECT_EQ(ReadFile(target), "the old map");  // nothing replaced before completion

    EXPECT_TRUE(manager.CompleteDownload(session));
    EXPECT_EQ(ReadBytes(target), content);
    EXPECT_FALSE(fs::exists(Part()));
    EXPECT_FALSE(fs::exists(Meta()));
    EXPECT_FALSE(session->IsOpen());
    EXPECT_FALSE(manager.WriteChunk(session, 0, Piece(content, 0)));  // closed
    manager.OnProgressUpdate = nullptr;
}

TEST_F(Downloads, AProgressCallbackThatThrowsIsLoggedAndTheChunkStillCounts) {
    const std::vector<std::pair<const char*, std::function<void()>>> throwers = {
        {"standard error", [] { throw std::runtime_error("display broke"); }},
        {"other object", [] { throw 42; }},
    };
    for (const auto& [name, raise] : throwers) {
        fs::remove(target);
        ConsoleCapture console;
        manager.OnProgressUpdate = [raise](const Manager::DownloadProgress&) { raise(); };
        auto session = Open(md5);
        ASSERT_TRUE(session) << name;
        for (std::int32_t index = 0; index < 3; ++index) {
            bool written = false;
            EXPECT_NO_THROW(written = manager.WriteChunk(session, index, Piece(content, index))) << name;
            EXPECT_TRUE(written) << name;
        }
        EXPECT_TRUE(console.Contains("触发进度回调失败: ")) << name;
        EXPECT_TRUE(manager.CompleteDownload(session)) << name;
        EXPECT_EQ(ReadBytes(target), content) << name;
        if (session && session->IsOpen()) manager.CancelSession(session, true);
    }
    manager.OnProgressUpdate = nullptr;
}

TEST_F(Downloads, AChunkOutsideTheSessionOrOfTheWrongLengthIsRefusedAndNotCounted) {
    auto session = Open(md5);
    ASSERT_TRUE(session);
    ConsoleCapture console;
    struct Case {
        const char* name;
        std::int32_t index;
        Bytes data;
    };
    const Case cases[] = {
        {"negative index", -1, Bytes(kChunk)},
        {"index past the end", 3, Bytes(50)},
        {"short chunk in the middle", 1, Bytes(60)},
        {"long last chunk", 2, Bytes(kChunk)},
        {"empty chunk", 0, {}},
    };
    for (const auto& c : cases) EXPECT_FALSE(manager.WriteChunk(session, c.index, c.data)) << c.name;
    EXPECT_TRUE(session->CompletedChunks.empty());
    EXPECT_TRUE(console.Contains("写入分块失败: "));
    EXPECT_FALSE(fs::exists(Meta()));
    EXPECT_FALSE(manager.WriteChunk(nullptr, 0, Piece(content, 0)));
    EXPECT_TRUE(console.Contains("下载会话无效"));
}

TEST_F(Downloads, AMatchingRecordResumesUnderTheNewSessionId) {
    auto first = Open(md5, "s1");
    ASSERT_TRUE(manager.WriteChunk(first, 0, Piece(content, 0)));
    ASSERT_TRUE(manager.WriteChunk(first, 2, Piece(content, 2)));
    manager.CancelSession(first, false);
    EXPECT_TRUE(fs::exists(Part()));

    auto resumed = Open(md5, "s2");
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->CompletedChunks, (std::set<std::int32_t>{0, 2}));
    EXPECT_EQ(resumed->GetPendingChunks(), (std::vector<std::int32_t>{1}));
    ASSERT_TRUE(manager.WriteChunk(resumed, 1, Piece(content, 1)));
    EXPECT_NE(ReadFile(Meta()).find("\"session_id\": \"s2\""), std::string::npos);  // indented record
    EXPECT_TRUE(manager.CompleteDownload(resumed));
    EXPECT_EQ(ReadBytes(target), content);
}

TEST_F(Downloads, ARecordThatDoesNotMatchOrCannotBeReadStartsAfresh) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"another md5", [&] {}},
        {"not JSON", [&] { WriteFile(Meta(), "{ not json"); }},
        {"partial file gone", [&] { fs::remove(Part()); }},
        {"another chunk size",
         [&] {
             auto text = ReadFile(Meta());
             text.replace(text.find("\"chunk_size\": 100"), 17, "\"chunk_size\": 64");
             WriteFile(Meta(), text);
         }},
    };
    for (const auto& c : cases) {
        auto earlier = Open(md5);
        ASSERT_TRUE(manager.WriteChunk(earlier, 0, Piece(content, 0))) << c.name;
        manager.CancelSession(earlier, false);
        c.spoil();
        const bool otherMd5 = std::string(c.name) == "another md5";
        auto again = Open(otherMd5 ? std::string(32, 'a') : md5);
        ASSERT_TRUE(again) << c.name;
        EXPECT_TRUE(again->CompletedChunks.empty()) << c.name;
        EXPECT_EQ(fs::file_size(Part()), static_cast<std::uintmax_t>(kSize)) << c.name;
        EXPECT_FALSE(fs::exists(Meta())) << c.name;
        manager.CancelSession(again, true);
        EXPECT_FALSE(fs::exists(Part())) << c.name;
    }
}

TEST_F(Downloads, AFailedCheckOrMoveLeavesTheOldFileAndTheWorkFiles) {
    WriteFile(target, "the old map");
    auto session = Open(std::string(32, 'f'));
    for (std::int32_t i = 0; i < 3; ++i) ASSERT_TRUE(manager.WriteChunk(session, i, Piece(content, i)));
    ConsoleCapture console;
    EXPECT_FALSE(manager.CompleteDownload(session));
    EXPECT_TRUE(console.Contains("MD5 校验失败: 期望=ffffffffffffffffffffffffffffffff, 实际=" + md5));
    EXPECT_EQ(ReadFile(target), "the old map");
    EXPECT_TRUE(fs::exists(Part()));
    EXPECT_TRUE(fs::exists(Meta()));

    // The move itself fails (the target is a folder now): nothing of it is lost.
    auto again = Open(std::string(32, 'f'));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->IsCompleted());  // the record counted every chunk: the same check fails again
    EXPECT_FALSE(manager.CompleteDownload(again));
    manager.CancelSession(again, true);
    fs::remove(target);
    fs::create_directories(target / "keep");
    auto retry = Open(md5);
    ASSERT_TRUE(retry);
    for (std::int32_t i = 0; i < 3; ++i) ASSERT_TRUE(manager.WriteChunk(retry, i, Piece(content, i)));
    EXPECT_FALSE(manager.CompleteDownload(retry));
    EXPECT_TRUE(fs::exists(target / "keep"));
    EXPECT_EQ(ReadBytes(Part()), content);
}

TEST_F(Downloads, CompletionWaitsForEveryChunkAndAnEmptyMd5IsNotChecked) {
    auto session = Open("");
    ASSERT_TRUE(manager.WriteChunk(session, 0, Piece(content, 0)));
    EXPECT_FALSE(manager.CompleteDownload(session));
    EXPECT_TRUE(session->IsOpen());
    ASSERT_TRUE(manager.WriteChunk(session, 1, Piece(content, 1)));
    ASSERT_TRUE(manager.WriteChunk(session, 2, Bytes(50, 0xEE)));  // not the real bytes: no check to notice
    EXPECT_TRUE(manager.CompleteDownload(session));
    EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(kSize));
}

TEST_F(Downloads, PlansThatDoNotHoldTogetherAndBusyTargetsAreRefused) {
    ConsoleCapture console;
    EXPECT_FALSE(Open(md5, "s", kSize, 2));  // 50 bytes would never be written
    EXPECT_FALSE(Open(md5, "s", kSize, 4));  // a chunk beyond the end
    EXPECT_FALSE(Open(md5, "s", -1, 0));
    EXPECT_FALSE(Open(md5, "s", std::int64_t{8} << 30, 85899346));
    EXPECT_TRUE(console.Contains("创建下载会话失败: "));

    auto held = Open(md5);
    ASSERT_TRUE(held);
    EXPECT_FALSE(Open(md5));  // the partial file is in use
    EXPECT_TRUE(console.Contains("in use"));
    manager.CancelSession(held, true);

    auto none = Open("", "s", 0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetPendingChunks().empty());
    EXPECT_TRUE(none->IsCompleted());
    EXPECT_EQ(none->GetProgress(), 0.0f);
    EXPECT_FALSE(manager.GetProgress(nullptr).has_value());
    EXPECT_TRUE(manager.CompleteDownload(none));
    EXPECT_EQ(fs::file_size(target), 0u);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
