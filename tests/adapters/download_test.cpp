// The perception adapter over the real engine and the simulated perception computer: connection
// events, small and chunked downloads with their progress, and every way a chunked download ends.

#include <climits>
#include <map>
#include <random>
#include <thread>

#include "perception_adapter_test_support.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Adapter::TKRobotPerceptionAdapter;
using Testing::SimFrames::Chunk;
using Testing::SimOutgoing;
using Progress = Engine::AssetTransferProgress;
using Fetched = Engine::FetchAssetResponse;

// Prefix of the asset URIs in these tests. PutAsset and AdapterFetchAsset get the same prefix, so
// the simulated robot finds a file under the very URI the adapter asks for.
constexpr const char* kRoot = "package://orvanta_resource/data/orvanta_api/";

// The sequence of std::mt19937 is fixed by the standard, so a seed gives the same bytes on every
// run. Each draw yields one byte, its low eight bits. The tests use different seeds so that one
// file delivered in place of another fails the comparison.
std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

/// Serves one file in chunks through the robot's op handlers, as a test scripts it.
struct ChunkServer : std::enable_shared_from_this<ChunkServer> {
    // The handlers read file, chunkSize, md5 and answer without a lock, so a test sets them before
    // Install. The object has to be owned by a shared_ptr, because Install calls shared_from_this.
    std::vector<std::uint8_t> file;
    // With 256, the 2000-byte files used below make 8 chunks: seven full ones and a last one of
    // 208 bytes.
    std::int32_t chunkSize = 256;
    std::optional<std::string> md5;                          // default: the file's
    // Decides what goes back for one chunk request, given the finished frame. Returning an empty
    // vector keeps the robot silent, and returning the frame twice sends a duplicate. The default
    // passes the frame on unchanged.
    std::function<std::vector<SimOutgoing>(std::int32_t rid, std::int32_t index, std::vector<std::uint8_t> frame)> answer =
        [](std::int32_t, std::int32_t, std::vector<std::uint8_t> frame) { return std::vector<SimOutgoing>{{std::move(frame)}}; };
    // Atomic because the robot's I/O thread increments it while the test thread polls it.
    std::atomic<int> chunkRequests{0};

    // Rounds up, so a partly filled last chunk counts: (2000 + 255) / 256 = 8. An empty file gives
    // 255 / 256 = 0 chunks.
    std::int32_t Total() const { return static_cast<std::int32_t>((file.size() + chunkSize - 1) / chunkSize); }
    // Expects i between 0 and Total() - 1. The end is cut at the file size: for 2000 bytes and i =
    // 7, from is 1792 and to is min(2000, 2048) = 2000, which leaves 208 bytes.
    std::vector<std::uint8_t> Piece(std::int32_t i) const {
        const auto from = static_cast<std::size_t>(i) * chunkSize;
        const auto to = std::min(file.size(), from + chunkSize);
        return {file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    // The checksum is taken over the intact piece here, before answer sees the frame, so a script
    // that changes a byte afterwards produces a real mismatch. The 0 and the empty text mark
    // success; the refused chunk in a later test sends 1 and a message instead.
    std::vector<std::uint8_t> Frame(std::int32_t rid, std::int32_t i) const {
        const auto piece = Piece(i);
        return Chunk(rid, i, Total(), 0, "", Testing::SimFrames::Crc32(piece), piece);
    }
    /// The handlers keep the server alive: the robot's I/O thread may still run one after the test
    /// has moved on.
    void Install(Testing::SimPerceptionServer& robot) {
        robot.OnOp("fetch_asset", [self = shared_from_this(), this](const nlohmann::json& m, const std::string&, int) {
            // Carries the plan and no file data, so the adapter has to ask for the pieces. An
            // unset md5 sends the file's real digest, while one set to the empty string is sent as
            // it stands; the "no digest" row depends on that difference.
            nlohmann::json meta = {{"op", "fetch_asset_meta_response"},
                                   {"request_id", m.value("request_id", 0)},
                                   {"requires_chunked", true},
                                   {"file_size", file.size()},
                                   {"recommended_chunk_size", chunkSize},
                                   {"total_chunks", Total()},
                                   {"md5", md5.value_or(Testing::SimFrames::Md5(file))},
                                   {"session_id", "session-" + std::to_string(m.value("request_id", 0))}};
            return std::vector<SimOutgoing>{{meta.dump()}};
        });
        robot.OnOp("fetch_asset_chunk", [self = shared_from_this(), this](const nlohmann::json& m, const std::string&, int) {
            // Counted before answer runs, so requests that a script leaves unanswered are counted
            // too.
            ++chunkRequests;
            const auto rid = m.value("request_id", 0);
            const auto index = m.value("chunk_index", 0);
            // The frame carries the id of the chunk request itself, not that of the download it
            // belongs to.
            return answer(rid, index, Frame(rid, index));
        });
    }
};

// Gives each test an adapter already connected to the simulated robot, with recorders for the
// files and progress records it hands out. What the tests use but is not declared here, such as
// robot, dispatch and engine, comes from LinkFixture.
class DownloadTest : public LinkFixture {
protected:
    // The callbacks are registered before connecting, so no event can arrive ahead of its
    // recorder. Waiting for the "advertise" message as well means the client's opening traffic has
    // reached the robot before a test scripts anything. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        adapter->AdapterRegisterFetchAssetResponseCallback(fetched.Handler());
        adapter->AdapterRegisterDownloadProgressCallback(progress.Handler());
        adapter->AdapterConnectPerception(robot.Host(), std::to_string(robot.Port()), app);
        ASSERT_TRUE(app->WaitFor("connected"));
        ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    }
    // Returns a copy, so later records do not change it. Downloads that run side by side share one
    // recorder, which is why the records are picked out by request id.
    std::vector<Progress> ProgressOf(std::int32_t id) const {
        std::vector<Progress> out;
        for (const auto& p : progress.Items())
            if (p.request_id == id) out.push_back(p);
        return out;
    }
    /// Waits until `condition` holds (checked every few milliseconds), at most 10 s.
    static bool Eventually(const std::function<bool()>& condition) {
        // 2000 rounds of 5 ms make the 10 s; the time spent in the condition itself comes on top.
        for (int i = 0; i < 2000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(5ms);
        }
        // One more look after the last pause, so a condition that became true during it still
        // counts.
        return condition();
    }
    // Counts console entries, not occurrences: an entry that holds the fragment twice adds one.
    // Entries from before the last Clear are not included.
    int ConsoleCount(const std::string& fragment) const {
        int n = 0;
        for (const auto& e : console.Entries()) n += e.text.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the capture declared first outlives the adapter
    // and is still in place for anything logged during its release.
    Platform::ConsoleCapture console;
    std::shared_ptr<AppListener> app = std::make_shared<AppListener>();
    Collected<Fetched> fetched;
    Collected<Progress> progress;
    // Released before the recorders above go: its release waits for a callback still running.
    std::shared_ptr<TKRobotPerceptionAdapter> adapter = std::make_shared<TKRobotPerceptionAdapter>(dispatch);
};

TEST_F(DownloadTest, SmallAndChunkedFilesReachOneCallbackWithTheirProgress) {
    const auto small = Bytes(500, 1);
    const auto large = Bytes(2000, 2);  // 8 chunks of 256 bytes
    // The limit of 1000 lies between the two sizes: the 500-byte file comes in one frame, the
    // 2000-byte file in chunks.
    robot.Assets({.uploadChunkSize = 1048576, .oneFrameFetchLimit = 1000, .fetchChunkSize = 256});
    robot.PutAsset(std::string(kRoot) + "maps/small.bin", small);
    robot.PutAsset(std::string(kRoot) + "maps/large.bin", large);

    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/small.bin", 50);
    ASSERT_TRUE(fetched.WaitForCount(1));
    // Requested only after the first file has arrived, which fixes the order of the two answers
    // checked below.
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/large.bin", 100);
    ASSERT_TRUE(fetched.WaitForCount(2));
    const auto files = fetched.Items();
    EXPECT_EQ(files[0].request_id, 50);
    EXPECT_EQ(files[0].data, std::optional(small));
    EXPECT_EQ(files[1].request_id, 100);
    EXPECT_EQ(files[1].opcode, 4);
    EXPECT_EQ(files[1].status, 0);
    EXPECT_EQ(files[1].data, std::optional(large));
    // Both simulations have ended; neither reported a step after its file.
    ASSERT_TRUE(Eventually([&] { return ConsoleCount("SimulateSmallFileProgress 3333") >= 2; }));

    // Simulated steps until the file came (the 0 % one at least), then only completion records.
    const auto smallRecords = ProgressOf(50);
    // Three is the least possible: the simulated 0 % step and two completion records.
    ASSERT_GE(smallRecords.size(), 3u);
    EXPECT_EQ(smallRecords[0].progress_percentage, 0.0f);
    EXPECT_FALSE(smallRecords[0].is_completed);
    // Starts at 1 because record 0 was just shown to be unfinished.
    std::size_t firstDone = 1;
    while (firstDone < smallRecords.size() && !smallRecords[firstDone].is_completed) ++firstDone;
    // This also fails if the loop ran off the end without finding a completed record. In the
    // shortest case firstDone is 1 and the size is 3, so 3 <= 3 holds.
    ASSERT_LE(firstDone + 2, smallRecords.size());  // the adapter's record and the link's
    for (std::size_t i = firstDone; i < smallRecords.size(); ++i) {
        EXPECT_TRUE(smallRecords[i].is_completed) << "nothing goes back after the file: record " << i;
        EXPECT_EQ(smallRecords[i].total_bytes, 500);
    }

    // Simulated steps (the 0 % one at least; a slow machine may see more before the meta reply),
    // then the session start, 8 chunks and the verified record, and no simulated step after them.
    auto records = ProgressOf(100);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].progress_percentage, 0.0f);
    // Simulated steps report a single chunk while the real session reports 8, so total_chunks
    // tells them apart.
    std::size_t simulated = 0;
    while (simulated < records.size() && records[simulated].total_chunks == 1) ++simulated;
    ASSERT_GE(simulated, 1u);
    // With the simulated steps gone, index 0 is the session start and index i + 1 belongs to the
    // chunk that completed as number i + 1.
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(simulated));
    ASSERT_EQ(records.size(), 1u + 8u + 1u);
    EXPECT_EQ(records[0].total_chunks, 8);
    EXPECT_EQ(records[0].total_bytes, 2000);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(records[1 + i].completed_chunks, i + 1);
        // The sum is capped at the file size: seven chunks make 1792 bytes, and the eighth gives
        // min(2000, 2048) = 2000.
        EXPECT_EQ(records[1 + i].transferred_bytes, std::min(2000, 256 * (i + 1)));
    }
    EXPECT_TRUE(records.back().is_completed);
    EXPECT_EQ(records.back().status, "completed");
    // Progress belongs to the download's own id. The ids 101 to 108 exist just for the chunk
    // requests and must not reach the application.
    for (const auto& p : progress.Items()) EXPECT_FALSE(p.request_id > 100 && p.request_id <= 108) << p.request_id;
    // The chunks were asked for with ids R + 1 + i.
    std::vector<int> ids;
    for (const auto& e : robot.Envelopes("fetch_asset_chunk")) ids.push_back(e.value("request_id", 0));
    // Comparing the whole list checks the order and the number of requests as well as the ids: one
    // request per chunk, lowest index first.
    EXPECT_EQ(ids, (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108}));
}

TEST_F(DownloadTest, ChunksOutOfOrderAndRepeatedAreAssembledAndCountedOnce) {
    auto server = std::make_shared<ChunkServer>();
    server->file = Bytes(2000, 3);
    server->answer = [](std::int32_t, std::int32_t index, std::vector<std::uint8_t> frame) {
        // Later chunks first, every one twice.
        const auto delay = std::chrono::milliseconds(10 * (8 - index));
        // Index 0 waits 80 ms and index 7 only 10 ms, so the chunks arrive roughly back to front.
        // Sixteen frames are sent for eight chunks.
        return std::vector<SimOutgoing>{{frame, delay}, {frame, delay}};
    };
    server->Install(robot);
    adapter->AdapterDownloadMap("office", 200);
    ASSERT_TRUE(fetched.WaitForCount(1));
    EXPECT_EQ(fetched.Items()[0].data, std::optional(server->file));
    std::vector<int> counts;
    // The filter drops the simulated steps (one chunk), the session start (no chunk completed yet)
    // and the final record (another status). What remains is one record per newly stored chunk, so
    // a repeated frame that was counted would show as an extra number.
    for (const auto& p : ProgressOf(200))
        if (p.status == "downloading" && p.total_chunks == 8 && p.completed_chunks > 0) counts.push_back(p.completed_chunks);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The application names just the map; the adapter builds the path of its point cloud file from
    // that name.
    EXPECT_NE(robot.Envelopes("fetch_asset").at(0).value("uri", "").find("maps/office/map.pcd"), std::string::npos);
}

// One way to spoil a download. The script changes a fresh server before it is installed, and
// reason is a fragment searched for in the error message, not the whole text.
struct EndingRow {
    const char* name;
    std::function<void(ChunkServer&)> script;
    const char* reason;  // in the failed response's text
};

TEST_F(DownloadTest, AChunkedDownloadThatGoesWrongEndsWithOneFailure) {
    const std::vector<EndingRow> rows = {
        {"corrupted chunk",
         [](ChunkServer& s) {
             s.answer = [](std::int32_t, std::int32_t index, std::vector<std::uint8_t> frame) {
                 // The frame already holds the checksum of the intact piece, so flipping its last
                 // byte now makes the two disagree.
                 if (index == 2) frame.back() ^= 0xFF;
                 return std::vector<SimOutgoing>{{frame}};
             };
         },
         "CRC32 mismatch"},
        {"refused chunk",
         [](ChunkServer& s) {
             s.answer = [](std::int32_t rid, std::int32_t index, std::vector<std::uint8_t> frame) {
                 // Replaces the good frame with a refusal: a non-zero status, a text and no
                 // payload. The text has to come through to the application's error message.
                 if (index == 2) frame = Chunk(rid, index, 8, 1, "chunk not available", 0, {});
                 return std::vector<SimOutgoing>{{frame}};
             };
         },
         "chunk not available"},
        {"digest mismatch", [](ChunkServer& s) { s.md5 = "00000000000000000000000000000000"; }, "MD5 verification failed"},
        {"no digest", [](ChunkServer& s) { s.md5 = ""; }, "MD5 verification failed"},
    };
    // Rises by 100 per row, so the chunk ids of different rows cannot meet: 1001 to 1008, then
    // 1101 to 1108.
    std::int32_t id = 1000;
    for (const auto& row : rows) {
        auto server = std::make_shared<ChunkServer>();
        server->file = Bytes(2000, 4);
        row.script(*server);
        server->Install(robot);
        // The recorder keeps the answers of earlier rows, so each row compares against the count
        // it started with.
        const auto before = fetched.Items().size();
        // The last of 8 chunks has the id R + 1 + 7, which is 1008 in the first row. The count is
        // taken before the fetch so that the later wait can see it grow.
        const auto handled = ConsoleCount("Received chunk: request_id=" + std::to_string(id + 8));
        adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", id);
        ASSERT_TRUE(fetched.WaitForCount(before + 1)) << row.name;
        // Every chunk reply has been handled: still one answer.
        ASSERT_TRUE(Eventually([&] { return ConsoleCount("Received chunk: request_id=" + std::to_string(id + 8)) > handled; }))
            << row.name;
        const auto answers = fetched.Items();
        ASSERT_EQ(answers.size(), before + 1) << row.name;
        EXPECT_EQ(answers.back().request_id, id) << row.name;
        EXPECT_EQ(answers.back().status, 1) << row.name;
        // A failed download hands over no partial data, even though good chunks had arrived.
        EXPECT_FALSE(answers.back().data.has_value()) << row.name;
        EXPECT_NE(answers.back().error_message.find(row.reason), std::string::npos)
            << row.name << ": " << answers.back().error_message;
        id += 100;
    }
}

TEST_F(DownloadTest, ALostLinkOrASilentRobotEndsTheDownload) {
    auto server = std::make_shared<ChunkServer>();
    server->file = Bytes(2000, 5);
    // No chunk request gets a reply, so the download stays open until something else ends it.
    server->answer = [](std::int32_t, std::int32_t, std::vector<std::uint8_t>) { return std::vector<SimOutgoing>{}; };
    server->Install(robot);
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", 300);
    // All eight requests have to be at the robot before the link drops; otherwise the drop could
    // strike before the download had started. It also shows that the adapter does not wait for one
    // chunk before asking for the next.
    ASSERT_TRUE(Eventually([&] { return server->chunkRequests.load() == 8; }));
    robot.DropLink();
    ASSERT_TRUE(fetched.WaitForCount(1));
    EXPECT_EQ(fetched.Items()[0].status, 1);
    EXPECT_EQ(fetched.Items()[0].error_message, "WebSocket disconnected");
    EXPECT_TRUE(app->WaitFor("disconnected"));
    // Nothing in the test connects again, so the second "connected" comes from an automatic
    // reconnect. The next fetch needs that link.
    ASSERT_TRUE(app->WaitFor("connected", 2));

    // Shortened only now, so that the lost link and not the timeout ended the first download. The
    // setting holds until the end of the test, and its value appears in the expected message.
    Core::ScopedSettings quick([](Core::Settings& s) { s.loops.downloadStallTimeout = 200ms; });
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", 400);
    ASSERT_TRUE(fetched.WaitForCount(2));
    EXPECT_EQ(fetched.Items()[1].request_id, 400);
    EXPECT_EQ(fetched.Items()[1].error_message, "No chunk arrived for 200 ms");
}

TEST_F(DownloadTest, AMetaReplyOverlappingAnActiveDownloadIsRefused) {
    auto server = std::make_shared<ChunkServer>();
    server->file = Bytes(2000, 6);
    server->answer = [](std::int32_t, std::int32_t, std::vector<std::uint8_t> frame) {
        // The delay keeps download 500 active while the meta reply for 505 comes in.
        return std::vector<SimOutgoing>{{frame, 300ms}};
    };
    server->Install(robot);
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", 500);  // chunks 501 to 508
    // This download would need the ids 506 to 513, of which 506 to 508 are already in use by the
    // first. Replies could then no longer be matched to one download.
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", 505);
    ASSERT_TRUE(fetched.WaitForCount(2));
    const auto answers = fetched.Items();
    // The refusal needs no chunk and so arrives first, while the other download is still waiting
    // for its delayed frames.
    EXPECT_EQ(answers[0].request_id, 505);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_NE(answers[0].error_message.find("overlap the download of request 500"), std::string::npos);
    EXPECT_EQ(answers[1].request_id, 500);
    // The refused request must leave the running download whole.
    EXPECT_EQ(answers[1].data, std::optional(server->file));
}

TEST_F(DownloadTest, ChunkIdsThatWouldPassTheLargestIdAreRefused) {
    auto server = std::make_shared<ChunkServer>();
    server->file = Bytes(2000, 10);
    server->Install(robot);
    const std::int32_t id = INT32_MAX - 3;  // chunks would need the ids up to INT32_MAX + 5
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", id);
    ASSERT_TRUE(fetched.WaitForCount(1));
    EXPECT_EQ(fetched.Items()[0].request_id, id);
    EXPECT_EQ(fetched.Items()[0].status, 1);
    EXPECT_NE(fetched.Items()[0].error_message.find("would pass"), std::string::npos);
    // The plan is rejected before the first chunk is requested, not once the ids run out.
    EXPECT_EQ(server->chunkRequests.load(), 0);
}

TEST_F(DownloadTest, AFinishedDownloadsIdReusedLaterStillGetsItsProgress) {
    auto server = std::make_shared<ChunkServer>();
    // 600 bytes make 3 chunks, so the first download uses the chunk ids 601 to 603.
    server->file = Bytes(600, 7);
    server->Install(robot);
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/x.bin", 600);
    ASSERT_TRUE(fetched.WaitForCount(1));

    // The same id again, now for a small file.
    robot.OnOp("fetch_asset", nullptr);
    // Removing both scripted handlers lets the robot serve the file put in next by its own asset
    // handling.
    robot.OnOp("fetch_asset_chunk", nullptr);
    robot.PutAsset(std::string(kRoot) + "maps/small.bin", Bytes(100, 8));
    // Marks where the second use of the id begins, so records of the first download cannot satisfy
    // the check below.
    const auto before = ProgressOf(600).size();
    adapter->AdapterDownloadImage("none", 601);  // unrelated, within the old chunk ids: its failure passes too
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/small.bin", 600);
    // Three answers: the first file, the failure of 601 and the small file.
    ASSERT_TRUE(fetched.WaitForCount(3));
    const auto later = ProgressOf(600);
    ASSERT_GT(later.size(), before);
    // Looks for a finished record of 100 bytes among the new ones; leftovers of the first download
    // would carry 600.
    bool smallFileRecord = false;
    for (std::size_t i = before; i < later.size(); ++i)
        smallFileRecord |= later[i].is_completed && later[i].total_bytes == 100;
    EXPECT_TRUE(smallFileRecord);
}

// A kind of throw for both callbacks. The rows cover a std::exception and a plain int, because a
// handler that catches std::exception alone would let the int through.
struct ThrowRow {
    const char* name;
    std::function<void()> raise;
};

TEST_F(DownloadTest, CallbacksThatThrowLoseNoFile) {
    const std::vector<ThrowRow> rows = {
        {"standard error", [] { throw std::runtime_error("display broke"); }},
        {"other object", [] { throw 42; }},
    };
    const auto small = Bytes(500, 11);
    const auto large = Bytes(2000, 12);  // 8 chunks of 256 bytes
    robot.Assets({.uploadChunkSize = 1048576, .oneFrameFetchLimit = 1000, .fetchChunkSize = 256});
    robot.PutAsset(std::string(kRoot) + "maps/small.bin", small);
    robot.PutAsset(std::string(kRoot) + "maps/large.bin", large);
    // Shared with the callbacks, which stay registered should the test end early.
    auto thrown = std::make_shared<std::atomic<int>>(0);
    // Each row uses id and id + 100, with chunks from id + 101 on, and the next row starts 1000
    // higher.
    std::int32_t id = 2000;
    for (const auto& row : rows) {
        // Both callbacks throw at every call: the progress one before each file arrives, the fetch one
        // with it.
        ASSERT_TRUE(adapter->AdapterRegisterDownloadProgressCallback([thrown, raise = row.raise](const Progress&) {
            // Counted first, because raise does not return. The function is captured by value,
            // since the callback can outlive the row it came from.
            ++*thrown;
            raise();
        }));
        ASSERT_TRUE(adapter->AdapterRegisterFetchAssetResponseCallback([this, raise = row.raise](const Fetched& f) {
            // Stored before the throw; otherwise the test could not see the file that was
            // delivered.
            fetched.Add(f);
            raise();
        }));
        // The log counts below then belong to this row alone.
        console.Clear();
        const auto before = fetched.Items().size();
        const auto throwsBefore = thrown->load();
        adapter->AdapterFetchAsset(std::string(kRoot) + "maps/small.bin", id);
        adapter->AdapterFetchAsset(std::string(kRoot) + "maps/large.bin", id + 100);
        ASSERT_TRUE(fetched.WaitForCount(before + 2)) << row.name;
        // Both fetches are under way at once and may finish in either order, so the answers are
        // looked up by id, not by position.
        std::map<std::int32_t, Fetched> files;
        for (const auto& f : fetched.Items()) files[f.request_id] = f;
        EXPECT_EQ(files[id].data, std::optional(small)) << row.name;
        EXPECT_EQ(files[id + 100].status, 0) << row.name;
        EXPECT_EQ(files[id + 100].data, std::optional(large)) << row.name;
        EXPECT_GT(thrown->load(), throwsBefore) << row.name;
        // Logged once the callback has thrown, after it handed the file over.
        EXPECT_TRUE(Eventually([&] { return ConsoleCount("Download progress callback failed") >= 1; })) << row.name;
        // Two files were handed over, so two failures are expected.
        EXPECT_TRUE(Eventually([&] { return ConsoleCount("FetchAssetResponse callback failed") >= 2; })) << row.name;
        id += 1000;
    }
}

TEST_F(DownloadTest, MetaRepliesNoFetchWaitsForOrTooLargeForADownloadRequestNoChunks) {
    // Three replies for fetches nobody made, each announcing 256 MiB in 1 MiB chunks.
    constexpr std::int32_t kChunks = 256;
    // Sent straight from the robot, without a request from the adapter.
    for (const std::int32_t id : {3000, 4000, 5000}) {
        robot.SendText(nlohmann::json{{"op", "fetch_asset_meta_response"},
                                      {"request_id", id},
                                      {"requires_chunked", true},
                                      {"file_size", std::int64_t{kChunks} << 20},
                                      {"recommended_chunk_size", 1 << 20},
                                      {"total_chunks", kChunks},
                                      {"md5", std::string(32, '0')},
                                      {"session_id", "unasked-" + std::to_string(id)}}
                           .dump());
    }
    // A fetch the robot answers with a plan beyond what one download may hold: one failure.
    robot.Assets({.uploadChunkSize = 1048576, .oneFrameFetchLimit = 1000, .fetchChunkSize = 256});
    // One byte more than the bound of 1999 set below, so the refusal is tested right at the limit.
    robot.PutAsset(std::string(kRoot) + "maps/large.bin", Bytes(2000, 13));
    robot.PutAsset(std::string(kRoot) + "maps/small.bin", Bytes(100, 14));
    {
        Core::ScopedSettings bound([](Core::Settings& s) { s.perception.maxDownloadBytes = 1999; });
        adapter->AdapterFetchAsset(std::string(kRoot) + "maps/large.bin", 6000);
        // Waits inside the block, so the lowered bound is still in force when the meta reply is
        // judged. The normal setting returns at the closing brace.
        ASSERT_TRUE(fetched.WaitForCount(1));
    }
    // The robot reads this fetch after every chunk request the replies above could have caused.
    adapter->AdapterFetchAsset(std::string(kRoot) + "maps/small.bin", 7000);
    ASSERT_TRUE(fetched.WaitForCount(2));
    const auto answers = fetched.Items();
    // Exactly two: the three unasked replies must not surface as answers, not even as failures.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].request_id, 6000);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_FALSE(answers[0].data.has_value());
    EXPECT_EQ(answers[1].request_id, 7000);
    EXPECT_EQ(answers[1].status, 0);
    EXPECT_TRUE(robot.Envelopes("fetch_asset_chunk").empty())
        << robot.Envelopes("fetch_asset_chunk").size() << " chunks requested";
    // One line for each of the ids 3000, 4000 and 5000.
    EXPECT_EQ(ConsoleCount("no fetch is waiting for it"), 3);
}

TEST_F(DownloadTest, ANewAdapterTakesOverTheLinksTransferEventsAndAReleasedOneIsFreed) {
    Collected<Progress> newer;
    Collected<Fetched> newerFiles;
    // Built on the same dispatcher as the fixture's adapter, so both compete for the same transfer
    // events.
    auto second = std::make_shared<TKRobotPerceptionAdapter>(dispatch);
    second->AdapterRegisterDownloadProgressCallback(newer.Handler());
    second->AdapterRegisterFetchAssetResponseCallback(newerFiles.Handler());
    robot.PutAsset(std::string(kRoot) + "maps/small.bin", Bytes(100, 9));
    second->AdapterDownloadImage("x", 700);  // fails at the robot, answered as a failed whole asset
    ASSERT_TRUE(newerFiles.WaitForCount(1));
    second->AdapterFetchAsset(std::string(kRoot) + "maps/small.bin", 701);
    ASSERT_TRUE(newerFiles.WaitForCount(2));
    // Progress records may still come in after the file, hence the wait before the older recorder
    // is checked for silence.
    ASSERT_TRUE(Eventually([&] { return newer.Items().size() >= 2; }));
    EXPECT_TRUE(progress.Items().empty()) << "the older adapter's progress handler still acts";
    EXPECT_TRUE(fetched.Items().empty());

    // The weak pointer expires at once only if reset drops the last owner. That shows that neither
    // the dispatcher nor the engine keeps the adapter alive through the handlers it registered.
    std::weak_ptr<TKRobotPerceptionAdapter> weak = adapter;
    adapter.reset();
    EXPECT_TRUE(weak.expired());
    std::weak_ptr<TKRobotPerceptionAdapter> weakSecond = second;
    second.reset();
    EXPECT_TRUE(weakSecond.expired());
    // The engine still holds the handlers; events after the release reach nobody and harm nothing.
    robot.DropLink();
    // Nothing is asserted afterwards; the test passes if handlers whose adapters are gone can be
    // called without trouble.
    dispatch->FetchAsset(std::string(kRoot) + "maps/small.bin", 702);
}

TEST_F(DownloadTest, EachStartsProgressHandlersLeaveTheEngineWithItsDispatcher) {
    // Every start builds its own dispatcher and adapter over the one engine; what they added to the
    // engine's progress slots goes with them, so the starts do not pile handlers up.
    engine->OnUploadProgress = nullptr;
    // Empties what the fixture's own adapter had put into the slots, so a filled slot below is the
    // work of this round.
    engine->OnDownloadProgress = nullptr;
    for (int start = 0; start < 3; ++start) {
        auto own = std::make_shared<Adapter::PerceptionDispatch>(engine);
        auto next = std::make_shared<TKRobotPerceptionAdapter>(own);
        ASSERT_TRUE(next->AdapterRegisterUploadProgressCallback([](const Progress&) {}));
        // Checked while both objects live; without it, the empty slots after the release would
        // prove nothing.
        ASSERT_TRUE(engine->OnDownloadProgress) << "start " << start;
        ASSERT_TRUE(engine->OnUploadProgress) << "start " << start;
        next.reset();
        // The slots are examined after both the adapter and its dispatcher are gone, since the
        // handlers are bound to the dispatcher's life.
        own.reset();
        EXPECT_FALSE(engine->OnDownloadProgress) << "start " << start;
        EXPECT_FALSE(engine->OnUploadProgress) << "start " << start;
    }
}

TEST_F(DownloadTest, ConnectionEventsReachTheApplicationsListener) {
    robot.DropLink();
    ASSERT_TRUE(app->WaitFor("disconnected"));
    ASSERT_TRUE(app->WaitFor("connected", 2));
    // Drops the lines of the lost link, so the entries searched below stem from the explicit
    // disconnect.
    console.Clear();
    adapter->AdapterDisconnectPerception();
    // One for the dropped link and one for this call. The count is read without waiting, so the
    // listener must have been told before the call returned.
    EXPECT_EQ(app->Count("disconnected"), 2);
    const auto texts = console.Texts(Platform::ConsoleLevel::Info);
    const auto relay = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("TKRobotPerceptionAdapter: Perception host disconnected") != std::string::npos;
    });
    const auto entry = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("TKRobotPerceptionAdapter: Disconnecting from perception host") != std::string::npos;
    });
    // Both lines must exist before their positions are compared: a missing entry line would be
    // end(), and the order check would pass for nothing.
    ASSERT_NE(relay, texts.end());
    ASSERT_NE(entry, texts.end());
    // Both iterators point into texts, so the comparison is one of log order: the relayed event
    // comes before the adapter's own line about disconnecting.
    EXPECT_LT(relay, entry);
}

TEST_F(DownloadTest, TextToSpeechWithoutACallbackStillSpeaks) {
    adapter->AdapterGenerateAudioAsync("hello", nullptr, 1, 1.0f);
    // With no callback to watch, the request reaching the robot is the evidence. It is waited for
    // because the call may return earlier.
    EXPECT_TRUE(WaitForCalls("/sdk/speech/generate_audio", 1));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
