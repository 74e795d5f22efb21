// Uploads against the simulated perception computer, which checks every chunk's CRC-32 and the
// whole file's MD5: one frame up to 10 MiB, begin / chunks / complete above, audio pieces.

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/core/executor.h"
#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;
using Bytes = std::vector<std::uint8_t>;
using Progress = Engine::AssetTransferProgress;

constexpr std::int64_t kMiB = 1 << 20;
// The limit is inclusive: 10485760 bytes still go in one frame, and one byte more switches to
// begin, chunks and complete.
constexpr std::int64_t kOneFrameLimit = 10 * kMiB;
const std::string kPrefix(Engine::AssetUriPrefix);
const std::string kUri = kPrefix + "maps/site/map.pcd";

// Repeatable test data: the same size and seed give the same bytes, and another seed gives another
// sequence, so content that lands in the wrong file or place shows up in a comparison.
Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes b(size);
    std::uint32_t x = seed;
    for (auto& v : b) {
        // Unsigned arithmetic, so the overflow wraps by definition. With seed 1 the first x is
        // 1015568748, whose top byte is 60, the first byte of the pattern.
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Builds a reply that echoes the request's id, because the client matches replies to requests by
// that id. A request without one gets 0.
nlohmann::json Reply(const std::string& op, const nlohmann::json& request,
                     nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json r = {{"op", op}, {"request_id", request.value("request_id", 0)}};
    // Applied last, so extra can add fields and can also replace op or request_id.
    r.update(extra);
    return r;
}

std::vector<Testing::SimOutgoing> Send(const nlohmann::json& j) { return {{j.dump(), 0ms}}; }

// Every index of a file of 10 MiB and a few bytes, which is 11 chunks. A begin reply that lists
// them all takes the client straight to the complete step.
const nlohmann::json kAllHeld = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// A server that accepts a begin with a plan of 11 chunks of 1 MiB, changed by `fields`.
Testing::OpHandler Begin(nlohmann::json fields = nlohmann::json::object()) {
    // Captures fields by value, since the handler runs long after the argument of Begin is gone.
    return [fields](const nlohmann::json& m, const std::string&, int) {
        auto r =
            Reply("begin_upload_asset_response", m,
                  {{"status", "success"}, {"session_id", "s"}, {"chunk_size", kMiB}, {"total_chunks", 11}});
        // Merged over the defaults, so a test names just what differs: {"total_chunks", 5} keeps
        // the 1 MiB chunk size and the success status.
        r.update(fields);
        return Send(r);
    };
}

// Reads the id from bytes 1 to 4, little-endian, after the opcode in byte 0. The bytes 244, 1, 0,
// 0 give 244 + 256 = 500. The frame must hold at least five bytes; no length is checked here.
std::int32_t FrameRequestId(const Bytes& frame) {
    // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
    // by 24 would not fit in an int.
    return static_cast<std::int32_t>(frame[1] | (frame[2] << 8) | (frame[3] << 16) |
                                     (static_cast<std::uint32_t>(frame[4]) << 24));
}

// Gives each test a connected engine and a record of its upload progress, with helpers that read
// what the robot received.
class Uploads : public PerceptionLinkTest {
protected:
    void SetUp() override {
        Connect();
        engine->OnUploadProgress = progress.Handler();
    }
    void TearDown() override {
        // Disposed here, not left to the base class: progress belongs to this class and is
        // destroyed before the inherited members, while the engine's handler still refers to it.
        // The pointer is null in a test that has already destroyed the engine.
        if (engine) engine->Dispose(true);
    }

    // Copies of the binary messages in the order of arrival; text envelopes are left out.
    // One-frame uploads, chunks and audio pieces all count as binary.
    std::vector<Bytes> BinaryFrames() const {
        std::vector<Bytes> frames;
        for (const auto& r : robot.Received())
            if (r.kind == Testing::PerceptionReceived::Kind::Binary) frames.push_back(r.bytes);
        return frames;
    }
    // Every record is well formed: never above 100 %, completion only at the end.
    void ExpectSaneProgress() const {
        // One snapshot for the whole loop, so records that arrive meanwhile cannot change what
        // counts as the last.
        const auto all = progress.Items();
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_GE(all[i].progress_percentage, 0.0f);
            EXPECT_LE(all[i].progress_percentage, 100.0f);
            EXPECT_LE(all[i].transferred_bytes, all[i].total_bytes);
            // Holds for a single upload only. After two uploads in one test the first one's final
            // record would sit in the middle, so call this helper only where one upload has run.
            EXPECT_EQ(all[i].is_completed, i + 1 == all.size()) << i;
            EXPECT_EQ(all[i].transfer_type, Engine::TransferType::Upload);
        }
    }

    // Shared by all uploads of a test and never cleared between them; tests with several uploads
    // look at the last record.
    Recorder<Progress> progress;
};

TEST_F(Uploads, AFileUpToTenMebibytesGoesInOneByteExactFrame) {
    // Exactly the limit, the largest file that may still go in one frame.
    const auto data = Pattern(kOneFrameLimit);
    const auto result = engine->UploadAsset(kUri, data, 77, 10000);
    EXPECT_EQ(result, (Interface::TransferPair{"success", "stored 10485760 bytes"}));
    EXPECT_EQ(robot.StoredAsset(kUri), data);

    const auto frames = BinaryFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The layout is the opcode 3, the request id, the URI length, the URI, the data length and the
    // data, with each number in four little-endian bytes. Writing the URI length as one byte and
    // three zeros works while kUri is shorter than 256 bytes.
    Bytes expected{3, 77, 0, 0, 0, static_cast<std::uint8_t>(kUri.size()), 0, 0, 0};
    expected.insert(expected.end(), kUri.begin(), kUri.end());
    expected.insert(expected.end(), {0x00, 0x00, 0xA0, 0x00});  // 10485760, little-endian
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_TRUE(frames[0] == expected);
    EXPECT_TRUE(robot.Envelopes("begin_upload_asset").empty());

    const auto p = progress.Items();
    // One record at the start and one at the end; a single frame has no steps between to report.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].status, "uploading");
    EXPECT_EQ(p[0].total_chunks, 1);
    EXPECT_EQ(p[1].status, "completed");
    EXPECT_EQ(p[1].transferred_bytes, kOneFrameLimit);
    EXPECT_EQ(p[1].progress_percentage, 100.0f);
    EXPECT_EQ(p[1].request_id, 77);
    ExpectSaneProgress();
}

TEST_F(Uploads, ALargerFileGoesInChunksThatTheServerChecksAndAssembles) {
    // One byte over the limit gives 11 chunks: ten of 1 MiB and a last one of a single byte.
    const auto data = Pattern(kOneFrameLimit + 1);
    const auto result = engine->UploadAsset(kUri, data, 500, 10000);
    EXPECT_EQ(result, (Interface::TransferPair{"success", "Upload completed successfully"}));
    EXPECT_EQ(robot.StoredAsset(kUri), data);  // every CRC and the MD5 held

    const auto begin = robot.Envelopes("begin_upload_asset");
    ASSERT_EQ(begin.size(), 1u);
    // The dumps are compared as text. nlohmann::json keeps its keys sorted, so the order written
    // here does not matter, but an extra or missing field or a number sent as a string fails the
    // test.
    EXPECT_EQ(begin[0].dump(), nlohmann::json({{"op", "begin_upload_asset"},
                                               {"uri", kUri},
                                               {"md5", Engine::Md5Hex(data)},
                                               {"file_size", kOneFrameLimit + 1},
                                               {"request_id", 500}})
                                   .dump());
    const auto chunks = robot.UploadChunks();
    ASSERT_EQ(chunks.size(), 11u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].index, static_cast<std::int32_t>(i));
        // Ids count up from the caller's 500: begin takes 500, the chunks take 501 to 511 and
        // complete takes 512. A caller that runs uploads side by side has to leave room between
        // its ids.
        EXPECT_EQ(chunks[i].requestId, 501 + static_cast<std::int32_t>(i));  // each chunk its own id
        EXPECT_TRUE(chunks[i].crcValid);
        EXPECT_EQ(chunks[i].size, i < 10 ? static_cast<std::size_t>(kMiB) : 1u);
    }
    const auto complete = robot.Envelopes("complete_upload_asset");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["request_id"], 512);
    EXPECT_EQ(complete[0]["session_id"], chunks[0].sessionId);

    const auto p = progress.Items();
    ASSERT_EQ(p.size(), 1u + 11u + 1u);  // started, each chunk, completed
    EXPECT_EQ(p[0].total_chunks, 11);
    // Record 0 is the start, so record n comes after n chunks: record 10 stands at 10 MiB.
    EXPECT_EQ(p[10].transferred_bytes, 10 * kMiB);
    EXPECT_EQ(p[11].transferred_bytes, kOneFrameLimit + 1);  // the short last chunk
    EXPECT_EQ(p.back().status, "completed");
    // Progress keeps the caller's id although every chunk went out under its own.
    for (const auto& r : p) EXPECT_EQ(r.request_id, 500);
    ExpectSaneProgress();
}

TEST_F(Uploads, AFailedUploadResumesWithTheChunksTheServerDoesNotHold) {
    // 13 MiB, which is 13 chunks with the indexes 0 to 12.
    const auto data = Pattern(kOneFrameLimit + 3 * kMiB);
    robot.FailUploadChunk(3);
    EXPECT_EQ(engine->UploadAsset(kUri, data, 100, 10000),
              (Interface::TransferPair{"error", "chunk 3 refused"}));
    const auto failed = progress.Items().back();
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.error_message, "chunk 3 refused");
    // Chunks 0, 1 and 2 were taken; the refused chunk 3 does not count.
    EXPECT_EQ(failed.transferred_bytes, 3 * kMiB);
    EXPECT_FALSE(robot.StoredAsset(kUri).has_value());

    // The same URI and content with a new request id. The client sends only what the begin reply
    // does not list as received.
    EXPECT_EQ(engine->UploadAsset(kUri, data, 200, 10000).first, "success");
    EXPECT_EQ(robot.StoredAsset(kUri), data);
    const auto chunks = robot.UploadChunks();
    // The first attempt ended with the refused chunk 3, so it sent four; the second sent the ten
    // from 3 to 12.
    ASSERT_EQ(chunks.size(), 4u + 10u);  // 0 to 3, then 3 to 12
    for (std::size_t i = 4; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].index, static_cast<std::int32_t>(i - 1));
        // Ids follow the number of chunks sent, not their index: chunk 3 is the first of this
        // attempt and gets 201.
        EXPECT_EQ(chunks[i].requestId, 201 + static_cast<std::int32_t>(i - 4));
    }
    // 200 for begin, 201 to 210 for the ten chunks, then 211.
    EXPECT_EQ(robot.Envelopes("complete_upload_asset").back()["request_id"], 211);
}

TEST_F(Uploads, WhenTheServerHoldsEveryChunkNoneIsSentAndCompleteFollows) {
    const auto data = Pattern(kOneFrameLimit + 10);
    // The list has 14 entries out of order: 9 appears twice, and -1 and 99 lie outside the file.
    // What remains is each of the 11 chunks once, so received must be 11; counting entries instead
    // would give 14.
    robot.OnOp("begin_upload_asset",
               Begin({{"session_id", "s1"},
                      {"chunk_size", 0},
                      {"received_chunks", {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, -1, 99}}}));
    robot.OnOp("complete_upload_asset", [](const nlohmann::json& m, const std::string&, int) {
        return Send(Reply("complete_upload_asset_response", m, {{"status", "success"}}));
    });
    ConsoleCapture console;
    EXPECT_EQ(engine->UploadAsset(kUri, data, 40, 10000).first, "success");
    EXPECT_TRUE(robot.UploadChunks().empty());
    // No chunk used up an id, so complete takes the one right after begin's 40.
    EXPECT_EQ(robot.Envelopes("complete_upload_asset").at(0)["request_id"], 41);
    // chunk_size 0 means 1 MiB; the indexes outside the file are not counted.
    EXPECT_TRUE(
        console.Contains("开始分块上传: session_id=s1, chunk_size=1048576, total_chunks=11, received=11"));
    // A chunk the server already holds still produces its progress record, so the progress reaches
    // the end as usual.
    EXPECT_EQ(progress.Count(), 1u + 11u + 1u);
    ExpectSaneProgress();
}

TEST_F(Uploads, APlanThatDoesNotCarryTheFileIsRefusedBeforeAnyChunk) {
    const auto data = Pattern(kOneFrameLimit + 1);
    struct Case {
        const char* name;
        nlohmann::json plan;
    };
    // The file has 10485761 bytes, so 1 MiB chunks fit only with a count of 11. Five would carry 5
    // MiB, and a twelfth would start at 11 MiB, past the end. A chunk size of 1 would need
    // 10485761 chunks, not two billion.
    const Case cases[] = {
        {"bytes left out", {{"chunk_size", kMiB}, {"total_chunks", 5}}},
        {"chunks beyond the end", {{"chunk_size", kMiB}, {"total_chunks", 12}}},
        {"billions of chunks", {{"chunk_size", 1}, {"total_chunks", 2000000000}}},
        {"negative count", {{"chunk_size", kMiB}, {"total_chunks", -3}}},
        {"no chunks", {{"chunk_size", kMiB}, {"total_chunks", 0}}},
    };
    for (const auto& c : cases) {
        robot.OnOp("begin_upload_asset", Begin(c.plan));
        const auto result = engine->UploadAsset(kUri, data, 1, 10000);
        EXPECT_EQ(result.first, "error") << c.name;
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(result.second.rfind("Begin upload refused: ", 0), 0u) << c.name << ": " << result.second;
        EXPECT_EQ(progress.Items().back().status, "failed") << c.name;
    }
    // Checked once after the loop: the robot's record covers all the cases together.
    EXPECT_TRUE(robot.UploadChunks().empty());
    EXPECT_TRUE(robot.Envelopes("complete_upload_asset").empty());
}

TEST_F(Uploads, AReplyThatReportsABadCrcOrMd5FailsTheUploadWhateverItsStatus) {
    const auto data = Pattern(kOneFrameLimit + 1);
    robot.OnOp("begin_upload_asset", Begin());
    // Atomic because the robot's handler reads it while the test thread changes it between the two
    // uploads.
    std::atomic<bool> crcBad{true};
    robot.OnBinary([&](const Bytes& frame, int) {
        return Send({{"op", "upload_asset_chunk_response"},
                     {"request_id", FrameRequestId(frame)},
                     {"status", "success"},
                     {"crc_valid", !crcBad.load()}});
    });
    robot.OnOp("complete_upload_asset", [](const nlohmann::json& m, const std::string&, int) {
        return Send(
            Reply("complete_upload_asset_response", m, {{"status", "success"}, {"md5_valid", false}}));
    });
    // The status says success, but crc_valid is false, and that alone ends the upload at the first
    // chunk.
    EXPECT_EQ(engine->UploadAsset(kUri, data, 1, 10000),
              (Interface::TransferPair{"error", "Chunk 0 CRC check failed"}));
    // With the chunks accepted, the second upload gets as far as complete, where md5_valid is
    // false.
    crcBad = false;
    EXPECT_EQ(engine->UploadAsset(kUri, data, 1, 10000),
              (Interface::TransferPair{"error", "MD5 check failed"}));
    EXPECT_EQ(progress.Items().back().status, "failed");
}

TEST_F(Uploads, EveryStepWithoutAReplyEndsByItsTimeOut) {
    const auto large = Pattern(kOneFrameLimit + 1);
    const auto small = Pattern(100);
    const auto silent = [](const nlohmann::json&, const std::string&, int) {
        return std::vector<Testing::SimOutgoing>{};
    };
    struct Case {
        const char* name;
        std::function<void()> script;
        // A pointer, so the cases share the two buffers instead of each copying more than 10 MiB.
        const Bytes* data;
        std::string expected;
    };
    // The order of the cases matters, because a script stays in force for the ones after it: the
    // first silences the answers to binary frames for good, and later cases build on that.
    const Case cases[] = {
        {"one frame",
         [&] { robot.OnBinary([](const Bytes&, int) { return std::vector<Testing::SimOutgoing>{}; }); },
         &small, "Upload timeout"},
        {"begin", [&] { robot.OnOp("begin_upload_asset", silent); }, &large, "Begin upload timeout"},
        {"chunk",
         [&] {
             // Only begin is scripted here; the chunk gets no answer because of the handler set by
             // the first case. With 0 and 1 held, chunk 2 is the first to be sent, which is why
             // the message names it.
             robot.OnOp("begin_upload_asset", Begin({{"received_chunks", {0, 1}}}));
         },
         &large, "Chunk 2 upload timeout"},
        {"complete",
         [&] {
             // With every chunk held, no binary frame needs an answer and the upload reaches the
             // silent complete step.
             robot.OnOp("begin_upload_asset", Begin({{"received_chunks", kAllHeld}}));
             robot.OnOp("complete_upload_asset", silent);
         },
         &large, "Complete upload timeout"},
    };
    for (const auto& c : cases) {
        c.script();
        // The time-out is per step and short, as each case has to run into it.
        EXPECT_EQ(engine->UploadAsset(kUri, *c.data, 9, 200), (Interface::TransferPair{"error", c.expected}))
            << c.name;
        const auto last = progress.Items().back();
        EXPECT_EQ(last.status, "failed") << c.name;
        EXPECT_EQ(last.error_message, c.expected) << c.name;
    }
}

TEST_F(Uploads, AnUploadStartedOnTheReceiveThreadSendsNothingAndFailsAtOnce) {
    // Inside a callback of the link no reply can be read: neither the frame nor the begin request
    // leaves, so the robot stores nothing and opens no session that nobody follows.
    const auto large = Pattern(kOneFrameLimit + 1);
    const auto small = Pattern(100);
    struct Case {
        const char* name;
        const Bytes* data;
        std::int32_t requestId;
        std::string expected;
    };
    const Case cases[] = {
        {"one frame", &small, 41, "Upload timeout"},
        {"chunked", &large, 42, "Begin upload timeout"},
    };
    ConsoleCapture console;
    for (const auto& c : cases) {
        Recorder<Interface::TransferPair> results;
        // This callback runs on the thread that reads replies. An upload that waited here would
        // block the very thread that has to deliver its answer.
        engine->OnTaskStatus = [&](const std::string&) {
            results.Add(engine->UploadAsset(kUri, *c.data, c.requestId, 60000));
        };
        robot.Publish("/sdk/task_status", {{"state", "done"}});
        ASSERT_TRUE(results.WaitForCount(1)) << c.name;  // long before the upload's time-out
        // Unset before results goes out of scope, because the callback holds a reference to it.
        engine->OnTaskStatus = nullptr;
        EXPECT_EQ(results.Items()[0], (Interface::TransferPair{"error", c.expected})) << c.name;
        const auto last = progress.Items().back();
        EXPECT_EQ(last.status, "failed") << c.name;
        EXPECT_EQ(last.error_message, c.expected) << c.name;
    }
    EXPECT_TRUE(console.Contains("was started on the perception receive thread"));

    // An upload from this thread reaches the robot: its frame is the only one the robot got, and
    // no begin request came before it.
    const auto marker = kPrefix + "marker.bin";
    // Also serves as a fence: messages keep their order on the link, so once this upload has its
    // answer, anything sent by the two before it would already be in the robot's record.
    EXPECT_EQ(engine->UploadAsset(marker, small, 900, 10000).first, "success");
    std::vector<std::int32_t> frameIds;
    for (const auto& frame : BinaryFrames()) frameIds.push_back(FrameRequestId(frame));
    EXPECT_EQ(frameIds, std::vector<std::int32_t>{900});
    EXPECT_TRUE(robot.Envelopes("begin_upload_asset").empty());
    EXPECT_FALSE(robot.StoredAsset(kUri).has_value());
}

TEST_F(Uploads, RefusalsGiveTheServersMessageOrTheFallbackText) {
    const auto large = Pattern(kOneFrameLimit + 1);
    struct Case {
        const char* name;
        const char* op;
        nlohmann::json reply;
        std::string expected;
    };
    // The second row shows that the status is compared exactly: "Success" with a capital is not
    // success, and the message that comes with it is passed on.
    const Case cases[] = {
        {"begin",
         "begin_upload_asset",
         {{"op", "begin_upload_asset_response"}, {"status", "busy"}},
         "Begin upload failed"},
        {"begin",
         "begin_upload_asset",
         {{"op", "begin_upload_asset_response"}, {"status", "Success"}, {"message", "try later"}},
         "try later"},
        {"complete",
         "complete_upload_asset",
         {{"op", "complete_upload_asset_response"}, {"status", "error"}},
         "Complete upload failed"},
    };
    for (const auto& c : cases) {
        const auto refuse = [&](const nlohmann::json& m, const std::string&, int) {
            // Works on a copy and adds the id of the request at hand; a reply without the right id
            // would not be matched and the upload would time out instead.
            auto r = c.reply;
            r["request_id"] = m["request_id"];
            return Send(r);
        };
        // To reach a refusal of complete, begin has to succeed and leave no chunk to send. For the
        // other rows begin itself refuses, and the complete handler below is not reached.
        robot.OnOp("begin_upload_asset", std::string(c.op) == "begin_upload_asset"
                                             ? Testing::OpHandler(refuse)
                                             : Begin({{"received_chunks", kAllHeld}}));
        robot.OnOp("complete_upload_asset", refuse);
        EXPECT_EQ(engine->UploadAsset(kUri, large, 3, 10000), (Interface::TransferPair{"error", c.expected}))
            << c.name;
    }
    // A chunk refused without a message; its progress carries the empty message.
    robot.OnOp("begin_upload_asset", Begin());
    // The robot answers each chunk with an error that has no message, so the result falls back to
    // a text built from the chunk's index.
    robot.OnBinary([](const Bytes& frame, int) {
        return Send({{"op", "upload_asset_chunk_response"},
                     {"request_id", FrameRequestId(frame)},
                     {"status", "error"}});
    });
    EXPECT_EQ(engine->UploadAsset(kUri, large, 3, 10000),
              (Interface::TransferPair{"error", "Chunk 0 upload failed"}));
    EXPECT_EQ(progress.Items().back().error_message, "");
    // A one-frame refusal keeps the server's status text.
    robot.OnBinary([](const Bytes& frame, int) {
        return Send({{"op", "upload_asset_response"},
                     {"request_id", FrameRequestId(frame)},
                     {"status", "rejected"},
                     {"message", "disk full"}});
    });
    // Ten bytes go in one frame, whose refusal returns the server's own status, where a chunked
    // upload returns "error".
    EXPECT_EQ(engine->UploadAsset(kUri, Pattern(10), 4, 10000),
              (Interface::TransferPair{"rejected", "disk full"}));
    EXPECT_EQ(progress.Items().back().status, "failed");
    // is_completed marks the end of the upload, not its success; status tells the two apart.
    EXPECT_TRUE(progress.Items().back().is_completed);
}

TEST_F(Uploads, AReplyForAnotherRequestIsNotTakenButReachesTheCallback) {
    Recorder<Engine::UploadAssetResponse> replies;
    engine->OnUploadAssetResponse = replies.Handler();
    robot.OnBinary([](const Bytes& frame, int) {
        const auto id = FrameRequestId(frame);
        // The reply with the next id comes first and also says success. Had the upload taken it,
        // the result would carry an empty message instead of "ok".
        nlohmann::json other = {
            {"op", "upload_asset_response"}, {"request_id", id + 1}, {"status", "success"}};
        nlohmann::json mine = {
            {"op", "upload_asset_response"}, {"request_id", id}, {"status", "success"}, {"message", "ok"}};
        return std::vector<Testing::SimOutgoing>{{other.dump(), 0ms}, {mine.dump(), 50ms}};
    });
    EXPECT_EQ(engine->UploadAsset(kUri, Pattern(10), 60, 10000), (Interface::TransferPair{"success", "ok"}));
    ASSERT_TRUE(replies.WaitForCount(2));
    // 61 is the id of the other request: the callback sees both replies, in the order in which
    // they came.
    EXPECT_EQ(replies.Items()[0].request_id, 61);
    // The recorder is local, while the engine lives on until TearDown, so the callback must not
    // stay set.
    engine->OnUploadAssetResponse = nullptr;
}

TEST_F(Uploads, InputIsCheckedInOrderBeforeAnythingIsSent) {
    auto idle = std::make_shared<TestEngine>();  // never connected
    struct Case {
        std::shared_ptr<TestEngine> on;
        std::string uri;
        Bytes data;
        std::string expected;
        std::string logged;
    };
    // Each row gives the first check that its input fails. The third has both a bad URI and no
    // data and reports the data, so the data is checked before the URI's form. The last four show
    // that the prefix is case-sensitive and that a parent step, a backslash or a leading slash
    // after it is refused.
    const Case cases[] = {
        {idle, kUri, Pattern(5), "WebSocket not connected", "WebSocket未连接，无法上传资源"},
        {engine, "", Pattern(5), "URI cannot be empty", "URI不能为空"},
        {engine, "not a uri", {}, "File data cannot be empty", "文件数据不能为空"},
        {engine, "Package://orvanta_resource/data/orvanta_api/maps/x", Pattern(5), "Invalid URI format",
         "无效的URI格式，必须以 package://orvanta_resource/data/orvanta_api/ 开头: Package://"},
        {engine, kPrefix + "../../etc/passwd", Pattern(5), "Invalid URI format", "无效的URI格式"},
        {engine, kPrefix + "maps\\x", Pattern(5), "Invalid URI format", "无效的URI格式"},
        {engine, kPrefix + "/abs", Pattern(5), "Invalid URI format", "无效的URI格式"},
    };
    for (const auto& c : cases) {
        // A capture for each case, so the logged text has to come from this call and not from an
        // earlier one.
        ConsoleCapture console;
        EXPECT_EQ(c.on->UploadAsset(c.uri, c.data, 1, 1000), (Interface::TransferPair{"error", c.expected}))
            << c.uri;
        EXPECT_TRUE(console.Contains(c.logged)) << c.logged;
    }
    EXPECT_EQ(engine->UploadAudioStream(kPrefix + "audio/../x.pcm", Pattern(5), 1),
              (Interface::TransferPair{"error", "Invalid URI format"}));
    EXPECT_EQ(engine->UploadAudioStream(kPrefix + "audio/x.pcm", {}, 1),
              (Interface::TransferPair{"error", "Audio data cannot be empty"}));
    // The ping is a fence: it follows the refused calls on the same link, so once it has arrived,
    // any frame they had sent would have arrived too.
    engine->SendPing();
    ASSERT_TRUE(robot.WaitForOp("ping").is_object());
    EXPECT_TRUE(BinaryFrames().empty());
    // A refusal at the input checks gives no progress at all, not even a failed record.
    EXPECT_EQ(progress.Count(), 0u);
}

TEST_F(Uploads, AnAudioPieceIsOneFrameOfOpcodeSevenAndReturnsAtOnce) {
    Recorder<Engine::UploadAudioStreamResponse> replies;
    engine->OnUploadAudioStreamResponse = replies.Handler();
    const auto uri = kPrefix + "audio/stream_1700000000.pcm";
    const auto audio = Pattern(3200);
    // The empty message shows that the result reports the sending, not the robot's answer, which
    // arrives later through the callback.
    EXPECT_EQ(engine->UploadAudioStream(uri, audio, 88, 1), (Interface::TransferPair{"success", ""}));
    ASSERT_TRUE(replies.WaitForCount(1));
    EXPECT_EQ(replies.Items()[0].request_id, 88);
    EXPECT_EQ(replies.Items()[0].status, "success");
    const auto pieces = robot.AudioPieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].uri, uri);
    EXPECT_EQ(pieces[0].data, audio);
    // Byte 0 is the opcode: 7 for an audio piece, where a file in one frame has 3.
    EXPECT_EQ(BinaryFrames().at(0)[0], 7);
    EXPECT_EQ(progress.Count(), 0u);
    engine->OnUploadAudioStreamResponse = nullptr;
}

TEST_F(Uploads, TwoChunkedUploadsAtOnceEachGetTheirOwnReplies) {
    // Different seeds and lengths, so a chunk or an MD5 that ended up in the other upload could
    // not go unnoticed.
    const auto a = Pattern(kOneFrameLimit + 5, 1);
    const auto b = Pattern(kOneFrameLimit + 7, 2);
    const auto uriB = kPrefix + "maps/other/map.pcd";
    // Each upload uses 13 ids: begin, 11 chunks and complete. That makes 2000 to 2012 here and
    // 1000 to 1012 below; the ranges must not overlap, since replies are told apart by id alone.
    auto later = engine->UploadAssetAsync(uriB, b, 2000, 10000);
    const auto first = engine->UploadAsset(kUri, a, 1000, 10000);
    ASSERT_TRUE(later.WaitFor(20s));
    EXPECT_EQ(first.first, "success");
    EXPECT_EQ(later.Get().first, "success");
    EXPECT_EQ(robot.StoredAsset(kUri), a);
    EXPECT_EQ(robot.StoredAsset(uriB), b);
}

// Holds every thread of the SDK's shared background pool (as hung motion queries would) until
// it goes.
class SharedPoolHeld {
public:
    // Posts one blocking job per thread. No job returns before the release, so each needs a thread
    // of its own and none is left for other work.
    SharedPoolHeld() {
        const auto threads = Core::BackgroundPool().ThreadCount();
        // Each job holds the shared state: a job just woken from its wait may still be inside the
        // event when the holder goes.
        for (std::size_t i = 0; i < threads; ++i)
            Core::BackgroundPool().Post([state = _state] {
                ++state->held;
                state->release.Wait();
            });
        // Once held equals the number of threads, all of them are blocked. Without this wait the
        // work under test could still slip in on a free thread.
        WaitUntil([&] { return _state->held == static_cast<int>(threads); });
    }
    ~SharedPoolHeld() {
        // The event stays set, so one call lets all the jobs go, including one that has yet to
        // reach its wait.
        _state->release.Set();
        WaitUntil([&] { return Core::BackgroundPool().Pending() == 0; });
    }

private:
    struct State {
        std::atomic<int> held{0};
        Core::ManualResetEvent release;
    };
    // Initialised before the constructor body runs, which copies it into the jobs.
    std::shared_ptr<State> _state = std::make_shared<State>();
};

TEST_F(Uploads, PerceptionWorkDoesNotWaitForTheSharedBackgroundPool) {
    // Declared first, so the pool stays blocked until everything below has been destroyed.
    SharedPoolHeld held;
    // An asynchronous upload runs on the engine's own workers.
    const auto data = Pattern(kOneFrameLimit + 3);
    auto upload = engine->UploadAssetAsync(kUri, data, 300, 10000);
    ASSERT_TRUE(upload.WaitFor(20s));
    EXPECT_EQ(upload.Get().first, "success");
    // A chunked fetch's digest runs on the link's digest threads.
    Engine::ChunkAssembler file(3 * kMiB, static_cast<std::int32_t>(kMiB), 3);
    const auto bytes = Pattern(3 * kMiB);
    // Place gives back something that tests false when it takes a chunk. All three have to be in
    // place before Verify computes the digest.
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_FALSE(file.Place(i, Engine::Bytes(bytes.data() + i * kMiB, static_cast<std::size_t>(kMiB))));
    // Runs on a thread outside the held pool, so the test can put a limit on its wait for the
    // digest.
    auto verified = std::async(std::launch::async, [&] { return file.Verify(Engine::Md5Hex(bytes)); });
    ASSERT_EQ(verified.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(verified.get());
}

TEST_F(Uploads, DestroyingTheEngineEndsItsRunningAndQueuedUploads) {
    robot.OnBinary([](const Bytes&, int) { return std::vector<Testing::SimOutgoing>{}; });  // never answers
    const auto data = Pattern(100);
    std::vector<Core::Task<Interface::TransferPair>> uploads;
    // With a robot that never answers, it is the end of the engine that has to finish these four.
    for (std::int32_t i = 0; i < 4; ++i) uploads.push_back(engine->UploadAssetAsync(kUri, data, 500 + i, -1));
    // Each running upload has sent its one frame, so two frames mean that two are under way.
    ASSERT_TRUE(WaitUntil([&] { return BinaryFrames().size() >= 2; }));  // two run, two wait
    engine->OnUploadProgress = nullptr;
    // The fixture's pointer is null from here on, which is why TearDown checks it.
    engine.reset();
    for (auto& u : uploads) {
        ASSERT_TRUE(u.WaitFor(10s));
        // Wait hands back the outcome for inspection, so a task that failed can be told from one
        // that returned an error pair.
        const auto result = u.Wait();
        if (result.Ok()) {
            EXPECT_EQ(result.Value().first, "error");
        }  // a queued one fails its task instead
    }
}

// A progress callback that drops the last reference to the engine, on the uploading thread, while
// the upload still has steps to go: the engine ends once the callback has returned, the upload
// ends with it (its result is whatever step it reached) and nothing runs on a destroyed engine.
TEST_F(Uploads, AProgressCallbackThatDropsTheLastReferenceEndsTheEngineAfterTheUpload) {
    const auto data = Pattern(kOneFrameLimit + 3 * kMiB);  // begin, 13 chunks, complete
    // Both ways in are needed: the async upload runs on a worker of the engine, the other on this
    // thread.
    for (const bool async : {true, false}) {
        SCOPED_TRACE(async ? "UploadAssetAsync" : "UploadAsset");
        // An engine separate from the fixture's, so that Release can drop its last reference.
        EngineHolder holder;
        auto connected = std::make_shared<RecordingListener>();
        holder.engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), connected);
        ASSERT_TRUE(connected->WaitFor(RecordingListener::Connected));
        std::atomic<int> calls{0};
        holder.engine->OnUploadProgress = [&](const Progress&) {
            // calls++ yields 1 on the second record. The first is the start and the second follows
            // chunk 0, so 12 of the 13 chunks are still to go.
            if (calls++ == 1) holder.Release();  // at the first chunk, with twelve to go
        };
        if (async) {
            std::optional<Core::Task<Interface::TransferPair>> upload;
            {
                // Started under the holder's lock, so this thread keeps no reference of its own.
                std::lock_guard lock(holder.mutex);
                upload = holder.engine->UploadAssetAsync(kUri, data, 700, 10000);
            }
            ASSERT_TRUE(upload->WaitFor(20s));
        } else {
            // A plain pointer on purpose: a shared_ptr copy here would keep the engine alive and
            // defeat the test.
            auto* engine = holder.engine.get();  // the holder's reference is the only one
            const auto result = engine->UploadAsset(kUri, data, 700, 10000);
            // Just a status is required, since the step at which the upload ends is not fixed.
            EXPECT_FALSE(result.first.empty());
        }
        ASSERT_TRUE(holder.gone->WaitFor(20s)) << "the engine was not destroyed";
        // The start record and the one that released the engine are certain; more may follow
        // before the upload ends.
        EXPECT_GE(calls.load(), 2);
    }
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
