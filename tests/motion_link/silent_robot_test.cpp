// GrpcEngine against a robot that stops answering some of its methods: the emergency stop, its
// resume and the move's stop still reach the robot while the hung calls are pending and every
// thread of the background pool is taken; hung calls hold no thread, so normal calls go on; and
// work still queued on the pool when an engine ends touches nothing of it; an update upload to a
// robot that stops reading or answering holds no thread and ends failed when it is given up.

#include <atomic>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_motion_server.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Test::WaitUntil;
namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
namespace snmp = robot::middleware::snmp;

mcs::CommonReply State(int state) {
    mcs::CommonReply reply;
    reply.set_state(state);
    return reply;
}

/// Takes every thread of the background pool until released (or the end of the test): other work
/// of the process that keeps the pool busy.
class PoolHeld {
public:
    PoolHeld() {
        auto& pool = Core::BackgroundPool();
        for (std::size_t i = 0; i < pool.ThreadCount(); ++i)
            pool.Post([s = _shared] {
                ++s->running;
                s->release.Wait();
            });
        EXPECT_TRUE(WaitUntil([&] { return _shared->running.load() == pool.ThreadCount(); }));
    }
    ~PoolHeld() { Release(); }
    void Release() { _shared->release.Set(); }

private:
    struct Shared {
        Core::ManualResetEvent release;
        std::atomic<std::size_t> running{0};
    };
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();  // the jobs may outlive the holder
};

/// The threads of this process.
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

class SilentRobotTest : public RobotFixture {
protected:
    SilentRobotTest() : RobotFixture("127.0.0.67") {}
    void SetUp() override {
        RobotFixture::SetUp();
        auto listener = std::make_shared<RecordingListener>();
        ASSERT_TRUE(engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), listener).WaitFor(10s));
        ASSERT_TRUE(listener->WaitConnected());
    }
    void TearDown() override { engine.Disconnect(); }

    /// The status poll's three queries at 10 Hz for 2 s, all hung by the robot; their tasks.
    std::vector<Core::Task<std::optional<mcs::CommonStatusReply>>> status;
    std::vector<Core::Task<std::optional<std::string>>> errors;
    std::vector<Core::Task<std::optional<mcs::ErrorExtReply>>> errorsExt;
    void PollAHungRobot() {
        for (const char* method : {"GetCommonStatus", "GetLatestError", "GetLatestErrorExt"}) robot.Motion().On(method).Hang();
        for (std::size_t round = 1; round <= 20; ++round) {
            status.push_back(engine.GetSystemStatusAsync(mcs::NullRequest()));
            errors.push_back(engine.GetLatestError(mcs::NullRequest()));
            errorsExt.push_back(engine.GetLatestErrorExt(mcs::NullRequest()));
            // The next round once the robot holds this one (the poll's own pace, without a fixed sleep).
            ASSERT_TRUE(robot.Motion().WaitForCalls("GetCommonStatus", round));
            ASSERT_TRUE(robot.Motion().WaitForCalls("GetLatestErrorExt", round));
        }
    }
    bool AnyPollEnded() const {
        for (const auto& t : status) if (t.Ready()) return true;
        for (const auto& t : errorsExt) if (t.Ready()) return true;
        return false;
    }

    GrpcEngine& engine = GrpcEngine::Instance();
};

TEST_F(SilentRobotTest, SafetyCommandsReachTheRobotWhileHungQueriesArePendingAndThePoolIsTaken) {
    struct Row {
        const char* rpc;
        std::function<void(GrpcEngine&)> send;
    };
    const std::vector<Row> rows = {
        {"DriverEstop", [](GrpcEngine& e) { e.DriverEStop(); }},
        {"ResumeEstop", [](GrpcEngine& e) { e.ResumeEStop(); }},
        {"DirectionMovement", [](GrpcEngine& e) { e.SendMoveMessage(mcs::rcTwist()); }},  // the move's stop
    };
    for (const auto& row : rows) robot.Motion().On(row.rpc).Reply(State(1));
    PollAHungRobot();
    PoolHeld pool;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rpc);
        row.send(engine);
        // Far below the 30 s bound that the hung queries wait for.
        EXPECT_TRUE(robot.Motion().WaitForCalls(row.rpc, 1, 5s));
    }
    EXPECT_TRUE(console.WaitFor("driver E stop result: 1"));
    EXPECT_FALSE(AnyPollEnded()) << "the safety commands went out while the hung queries were still pending";
}

TEST_F(SilentRobotTest, HungCallsHoldNoThreadAndNormalCallsGoOn) {
    robot.Motion().On("GetCommonStatus").Hang();
    robot.Motion().On("GetWifiStatus").Hang();
    mcs::RobotNameReply name;
    name.set_name("Rex");
    robot.Motion().On("GetRobotName").Reply(name);
    robot.Motion().On("SetScene").Reply(State(3));
    // Warm up: the engine's and the runtime's threads exist before counting.
    ASSERT_TRUE(engine.GetRobotName().WaitFor(10s));
    const int before = ProcessThreads();
    std::vector<Core::Task<std::optional<mcs::CommonStatusReply>>> status;
    std::vector<Core::Task<snmp::WifiStatusResponse>> wifi;
    constexpr std::size_t kHung = 150;
    for (std::size_t i = 0; i < kHung; ++i) {
        status.push_back(engine.GetSystemStatusAsync(mcs::NullRequest()));
        wifi.push_back(engine.GetWifiStatus(snmp::SnmpRequest()));
    }
    ASSERT_TRUE(robot.Motion().WaitForCalls("GetCommonStatus", kHung));
    ASSERT_TRUE(robot.Motion().WaitForCalls("GetWifiStatus", kHung));
    // More pending calls than the pool has threads, and a query and a command still complete.
    const auto answered = engine.GetRobotName();
    ASSERT_TRUE(answered.WaitFor(10s));
    EXPECT_EQ(answered.Get(), "Rex");
    mcs::SceneRequest scene;
    scene.set_scene(mcs::walking);
    engine.SetScene(scene);
    EXPECT_TRUE(console.WaitFor("set robot scene result: 3"));
    EXPECT_LT(ProcessThreads(), before + 8) << "threads before: " << before;
    for (const auto& t : status) EXPECT_FALSE(t.Ready());
    for (const auto& t : wifi) EXPECT_FALSE(t.Ready());
}

/// An upload's last status.
class UploadStatus : public Core::Motion::IOTAUpgradeStatusListener {
public:
    void onOTAUpgradeStatusChanged(Core::Motion::UpgradeStatus status, const std::string& message) override {
        std::lock_guard lock(_mutex);
        _last = {status, message};
    }
    void onOTAUpgradeProgress(float) override {}
    std::pair<Core::Motion::UpgradeStatus, std::string> Last() {
        std::lock_guard lock(_mutex);
        return _last;
    }

private:
    std::mutex _mutex;
    std::pair<Core::Motion::UpgradeStatus, std::string> _last{Core::Motion::UpgradeStatus::InProgress, "none"};
};

std::string Package(const std::filesystem::path& dir, std::size_t size) {
    const auto path = (dir / ("pkg_" + std::to_string(size) + ".bin")).string();
    std::ofstream(path, std::ios::binary) << std::string(size, 'p');
    return path;
}

/// Expects the upload to end false with the cancelled call's status, and the robot to see it cancelled.
void ExpectGivenUp(const Core::Task<bool>& upload, UploadStatus& status, ::Quorvel::OrvantaBot::Testing::SimMotionServer& robot, std::size_t call) {
    ASSERT_TRUE(upload.WaitFor(10s));
    ASSERT_TRUE(upload.Wait().Ok());
    EXPECT_FALSE(upload.Get());
    const auto last = status.Last();
    EXPECT_EQ(last.first, Core::Motion::UpgradeStatus::Failed);
    EXPECT_EQ(last.second.rfind("gRPC error during file upload: Status=Cancelled", 0), 0u) << last.second;
    EXPECT_TRUE(WaitUntil([&] { return robot.Calls("UploadOtaFile").at(call).cancelledByClient; }));
}

TEST_F(SilentRobotTest, UploadsToARobotThatStopsReadingHoldNoThreadAndEndFailedAtTheDisconnect) {
    // The robot takes the metadata and reads nothing more: 16 MiB is far beyond the flow-control
    // window, so the writes cannot complete.
    robot.Motion().On("UploadOtaFile").StopReadingAfter(1);
    mcs::RobotNameReply name;
    name.set_name("Rex");
    robot.Motion().On("GetRobotName").Reply(name);
    ASSERT_TRUE(engine.GetRobotName().WaitFor(10s));  // warm up before counting
    const int before = ProcessThreads();
    const auto path = Package(dataDir.path(), 16 * 1048576);
    // More stalled uploads than the background pool has threads.
    const std::size_t count = Core::BackgroundPool().ThreadCount() + 2;
    std::vector<Core::Task<bool>> uploads;
    std::vector<std::shared_ptr<UploadStatus>> statuses;
    for (std::size_t i = 0; i < count; ++i) {
        statuses.push_back(std::make_shared<UploadStatus>());
        uploads.push_back(engine.UploadFileAsync(path, statuses.back()));
    }
    ASSERT_TRUE(WaitUntil([&] {
        const auto calls = robot.Motion().Calls("UploadOtaFile");
        return calls.size() == count && std::all_of(calls.begin(), calls.end(), [](const auto& c) { return !c.requests.empty(); });
    }));
    const auto answered = engine.GetRobotName();
    ASSERT_TRUE(answered.WaitFor(10s)) << "the stalled uploads hold the background pool";
    EXPECT_EQ(answered.Get(), "Rex");
    EXPECT_LT(ProcessThreads(), before + 8) << "threads before: " << before;
    for (const auto& u : uploads) EXPECT_FALSE(u.Ready());
    engine.Disconnect();
    // Each upload has told its listener its end before the disconnect returned.
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(uploads[i].Ready()) << i;
        EXPECT_EQ(statuses[i]->Last().first, Core::Motion::UpgradeStatus::Failed) << i;
    }
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ExpectGivenUp(uploads[i], *statuses[i], robot.Motion(), i);
    }
}

TEST_F(SilentRobotTest, AnUploadTheRobotStopsReadingOrNeverAnswersEndsFailedWhenCancelled) {
    struct Row {
        const char* what;
        std::size_t size;
        std::size_t readMessages;  // the robot reads this many, then nothing more and never answers
    };
    const std::vector<Row> rows = {
        {"stops reading after the metadata", 16 * 1048576, 1},
        {"takes the whole package, never answers", 3 * 1048576, 4},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        SCOPED_TRACE(row.what);
        robot.Motion().On("UploadOtaFile").StopReadingAfter(row.readMessages);
        auto status = std::make_shared<UploadStatus>();
        const auto upload = engine.UploadFileAsync(Package(dataDir.path(), row.size), status);
        ASSERT_TRUE(WaitUntil([&] {
            const auto calls = robot.Motion().Calls("UploadOtaFile");
            return calls.size() == r + 1 && calls[r].requests.size() == row.readMessages;
        }));
        EXPECT_FALSE(upload.Ready());
        upload.RequestCancel();
        ExpectGivenUp(upload, *status, robot.Motion(), r);
    }
}

TEST_F(SilentRobotTest, ADisconnectFromAnUploadsListenerNeitherWaitsForItselfNorIsCalledAgain) {
    // The release waits far longer than the test for uploads to end; one made from inside the
    // upload's own listener must not wait for that upload at all.
    Core::ScopedSettings patient([](Core::Settings& s) { s.motion.disconnectTimeout = std::chrono::minutes(10); });
    robot.Motion().On("UploadOtaFile").StopReadingAfter(1);
    struct Disconnecting : UploadStatus {
        GrpcEngine* engine = nullptr;
        std::atomic<bool> released{false};
        std::atomic<int> callsAfter{0};
        void onOTAUpgradeStatusChanged(Core::Motion::UpgradeStatus status, const std::string& message) override {
            if (released) ++callsAfter;
            UploadStatus::onOTAUpgradeStatusChanged(status, message);
        }
        void onOTAUpgradeProgress(float) override {
            if (released.exchange(true)) {
                ++callsAfter;
                return;
            }
            engine->Disconnect();  // the first report: the metadata has gone out
        }
    };
    auto listener = std::make_shared<Disconnecting>();
    listener->engine = &engine;
    const auto upload = engine.UploadFileAsync(Package(dataDir.path(), 16 * 1048576), listener);
    ASSERT_TRUE(upload.WaitFor(30s)) << "the disconnect made from the listener waited for its own upload";
    ASSERT_TRUE(upload.Wait().Ok());
    EXPECT_FALSE(upload.Get());
    EXPECT_TRUE(listener->released);
    EXPECT_EQ(listener->callsAfter, 0);
    EXPECT_EQ(listener->Last().first, Core::Motion::UpgradeStatus::InProgress);  // its end was never told
}

/// An engine of the test's own (not the process-wide one), so the test can end it.
struct OwnEngine : GrpcEngine {};

TEST_F(SilentRobotTest, WorkQueuedOnThePoolWhenAnEngineEndsTouchesNothingOfIt) {
    engine.Disconnect();
    robot.Motion().On("GetRobotType").Reply(mcs::RobotTypeReply());
    robot.Motion().On("SetScene").Reply(State(1));
    auto own = std::make_unique<OwnEngine>();
    auto listener = std::make_shared<RecordingListener>();
    ASSERT_TRUE(own->ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), listener).WaitFor(10s));
    auto pool = std::make_unique<PoolHeld>();
    // Work of the engine queued behind the held pool.
    auto type = own->GetRobotType();
    auto version = own->GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest());
    own->SetScene(mcs::SceneRequest());
    own->PlaybackRoutine(mcs::DemoCtrlRequest());
    own.reset();
    pool->Release();  // the queued work now runs, after its engine has gone
    ASSERT_TRUE(type.WaitFor(10s));
    EXPECT_TRUE(type.Wait().Cancelled());
    ASSERT_TRUE(version.WaitFor(10s));
    EXPECT_TRUE(version.Wait().Cancelled());
    EXPECT_EQ(robot.Motion().Calls("GetRobotType").size(), 0u);
    // The pool has run what was queued.
    auto drained = std::make_shared<Core::ManualResetEvent>();
    Core::BackgroundPool().Post([drained] { drained->Set(); });
    EXPECT_TRUE(drained->WaitFor(10s));
}

}  // namespace
