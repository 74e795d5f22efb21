// The status poll against the simulated robot through the real motion engine, with shortened
// timings: what each cycle asks, what reaches the listeners, the file-log lines, and start, stop,
// re-subscription and release from any thread, with a slow robot and with the link down.

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "orvanta/adapters/status_poll.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/console.h"
#include "orvanta/testing/sim_robot.h"

namespace orvanta_adapters_test {
namespace {

namespace SDK = ::Quorvel::OrvantaBot::SDK;
namespace Core = SDK::Core;
namespace mw = ::robot::middleware;
using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::StatusPoll;
using SDK::Protocal::Adapter::StatusPollProfile;
using SDK::Protocal::Engine::GrpcEngine;
using SDK::Protocal::Interface::IMotionProtocolEngine;

// Runs the status poll against a simulated robot on a loopback address, over the real gRPC engine.
// Each cycle reads the status, the latest error and the extended error and hands them to the two
// state machines, which call the recording listeners. The fixture starts the robot, connects the
// engine and then builds the poll; it tears down in the opposite order. The robot's handlers, the
// poll loop and the test run on different threads, so the answers are guarded by a mutex and the
// tests wait for events or call counts instead of assuming timing.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileLogEnvironment);

// The fixture learns the outcome from the result of the connect call, so the callbacks have
// nothing to do.
class NullConnectListener : public Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {}
    void onFailed() override {}
    void onDisConnect() override {}
};

// Shortens the waits so that many cycles fit into one test. Relations between the values matter:
// the heartbeat interval of 200 ms fits twice into the liveness deadline of 500 ms, and the call
// deadline of 3 s is far longer than the 200 ms for which a test watches a read that is held back.
void Fast(Core::Settings& s) {
    s.loops.statusPollInterval = 10ms;
    s.loops.statusPollStopWait = 50ms;
    s.motion.connectRetryDelay = 20ms;
    s.motion.connectAttemptTimeout = 2000ms;
    s.motion.heartbeatInterval = 200ms;
    s.motion.livenessDeadline = 500ms;
    s.motion.reconnectDelay = 50ms;
    s.motion.callDeadline = 3000ms;
}

class PollTest : public ::testing::Test {
protected:
    // The default argument keeps the fixture default-constructible, which googletest needs, while
    // a derived fixture can still choose its own log prefix.
    explicit PollTest(std::string prefix = "") : fileLogPrefix(std::move(prefix)) {}

    void SetUp() override {
        mw::ServerInfoResponse info;
        info.set_server_name("sim");
        info.set_server_version("1.0");
        robot.Motion().On("ShakeHands").Reply(info);
        // Runs on the robot's side while the test may be changing the answer, hence the lock. The
        // reply is copied out before the lock is released.
        robot.Motion().On("GetCommonStatus").Handle<mcs::NullRequest, mcs::CommonStatusReply>([this](const mcs::NullRequest&) {
            std::lock_guard lock(mutex);
            return status;
        });
        robot.Motion().On("GetLatestError").Handle<mcs::NullRequest, mcs::ErrorReply>([this](const mcs::NullRequest&) {
            std::lock_guard lock(mutex);
            mcs::ErrorReply r;
            r.set_error_code(errorText);
            return r;
        });
        robot.Motion().On("GetLatestErrorExt").Handle<mcs::NullRequest, mcs::ErrorExtReply>([this](const mcs::NullRequest&) {
            std::lock_guard lock(mutex);
            return errorExt;
        });
        robot.Start();
        // Port 0 lets the system choose a free port, so the real number can be asked for only
        // after the start. If the connect fails, the poll pointer stays null and the teardown
        // still works, as resetting a null pointer does nothing.
        ASSERT_TRUE(engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()),
                                        std::make_shared<NullConnectListener>())
                        .WaitFor(10s));
        poll = std::make_unique<StatusPoll>(pm, sport, basic,
                                            StatusPollProfile{.tag = "PollTest", .fileLogPrefix = fileLogPrefix});
    }
    void TearDown() override {
        release.Set();  // a failed assertion must not leave a listener blocked
        // The poll goes before the link, so that no loop is left reading over a connection that is
        // being closed. The engine is a single shared instance, so it is disconnected here for the
        // next test to connect anew.
        poll.reset();
        engine.Disconnect();
    }
    // The whole change is made under one lock, so a status read sees either the old answer or the
    // new one and not a mixture.
    void SetStatus(const std::function<void(mcs::CommonStatusReply&)>& change) {
        std::lock_guard lock(mutex);
        change(status);
    }
    // Text and extended error change together, but the robot is asked for them in two calls. A
    // change during a running poll can therefore fall between the two; tests that need both in one
    // cycle set them before the start.
    void SetErrors(std::string text, mcs::ErrorExtReply ext) {
        std::lock_guard lock(mutex);
        errorText = std::move(text);
        errorExt = std::move(ext);
    }
    /// The first motion-state callback signals `inside` and blocks until `release`.
    void BlockFirstStateCallback() {
        listener->hook = [this](const std::string& call) {
            // The exchange gives false to the first state callback alone, so later ones pass
            // without blocking. It is evaluated for state calls only, so an error callback can't
            // use up the one block.
            if (call == "state" && !blocked.exchange(true)) {
                inside.Set();
                release.Wait();
            }
        };
    }
    /// Waits until the robot has answered `n` more status reads (n more cycles have begun).
    bool MoreCycles(std::size_t n) {
        // The count is taken at the moment of the call. Once two more reads have arrived, a cycle
        // that began after this point has finished, so a change made just before has been through
        // a full cycle.
        return robot.Motion().WaitForCalls("GetCommonStatus", robot.Motion().Calls("GetCommonStatus").size() + n);
    }

    std::string fileLogPrefix;
    // Members are built in the order of declaration, so the short timings are in force before the
    // robot, the engine reference and the state machines are set up.
    Core::ScopedSettings fast{Fast};
    ::Quorvel::OrvantaBot::Testing::SimRobot robot{{.motionHost = "127.0.0.121", .motionPort = 0}};
    GrpcEngine& engine = GrpcEngine::Instance();
    // The engine is a singleton that the manager must not delete, hence the non-owning wrapper.
    std::shared_ptr<ProtocolManager> pm =
        std::make_shared<ProtocolManager>(ProtocolManager::NonOwning<IMotionProtocolEngine>(engine));
    std::shared_ptr<SDK::API::SportStateMachine> sport = std::make_shared<SDK::API::SportStateMachine>(pm);
    std::shared_ptr<Core::BasicSystemStateMachine> basic = std::make_shared<Core::BasicSystemStateMachine>(pm);
    std::unique_ptr<StatusPoll> poll;
    std::shared_ptr<RecordingMotionListener> listener = std::make_shared<RecordingMotionListener>();
    std::shared_ptr<RecordingBatteryListener> battery = std::make_shared<RecordingBatteryListener>();

    Core::ManualResetEvent inside, release;
    std::atomic<bool> blocked{false};
    std::mutex mutex;
    mcs::CommonStatusReply status;
    std::string errorText;
    // Minus one in all three fields stands for "no extended error" and equals the state machine's
    // starting state, so by default nothing is reported.
    mcs::ErrorExtReply errorExt = Ext(-1, -1, -1);
};

TEST_F(PollTest, EachCycleAsksStatusErrorAndExtendedErrorWithOneDummyRequest) {
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    // The extended error is the last call of a cycle, so three of them mean at least three
    // complete cycles, or nine recorded calls.
    ASSERT_TRUE(robot.Motion().WaitForCalls("GetLatestErrorExt", 3));
    poll->cancelListenMotionCommonStatus();
    std::vector<std::string> order;
    for (const auto& call : robot.Motion().Calls()) {
        // The robot also records calls that don't belong to the poll, such as the handshake, and
        // these would break the grouping in threes.
        if (call.method != "GetCommonStatus" && call.method != "GetLatestError" && call.method != "GetLatestErrorExt") continue;
        order.push_back(call.method);
        const auto request = call.RequestAs<mcs::NullRequest>();
        EXPECT_TRUE(request.dummy()) << call.method;
        EXPECT_EQ(request.from(), mcs::joy_control) << call.method;  // the engine stamps its command source
    }
    ASSERT_GE(order.size(), 9u);
    // Steps through whole groups of three. A cycle cut short by the stop leaves one or two calls
    // at the end, which the loop condition ignores.
    for (std::size_t i = 0; i + 3 <= order.size(); i += 3)
        EXPECT_EQ(std::vector<std::string>(order.begin() + i, order.begin() + i + 3),
                  (std::vector<std::string>{"GetCommonStatus", "GetLatestError", "GetLatestErrorExt"}));
}

TEST_F(PollTest, TheRobotsValuesReachTheListeners) {
    SetStatus([](mcs::CommonStatusReply& s) {
        s.set_cur_scene(mcs::rough);
        s.set_cur_speed(0.125f);
        s.set_max_speed(1.5f);
        s.set_cur_height(0.3f);
        s.set_joy_mode(mcs::nav_control);
        s.set_belie_or_stand(mcs::STANDUP);
        s.set_driver_enable_state(mcs::enabled);
        s.set_emergency(true);
        s.set_guardian_switch(true);
        s.set_net_time_gap(42);
        s.mutable_position()->set_x(1.5);
        s.mutable_position()->set_w(1);
        s.mutable_guardian_velocity_decay_ratio()->set_front_ratio(0.5f);
        s.mutable_charge_status()->set_position_state(mcs::position_finding);
        s.mutable_charge_status()->mutable_battery_info()->set_level(57.9f);
        s.mutable_charge_status()->mutable_battery_info()->set_state(mcs::charging);
    });
    // Set before the poll starts, so the first cycle already carries both errors.
    SetErrors("E_MOTOR", Ext(258, 3, 7));
    sport->RegisterMotionState(listener);
    basic->RegisterBasicSystemInfo(battery);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    // The first cycle makes three calls: the state, the error text and the extended error. Waiting
    // for three therefore means that both error reports have arrived.
    ASSERT_TRUE(listener->WaitFor([](const auto& calls) { return calls.size() >= 3; }));
    const auto s = *listener->Snapshot();
    EXPECT_EQ(s.CurScene(), SDK::Core::Common::RobotSceneType::Slope);
    EXPECT_EQ(s.CurSpeed(), 0.12f);
    EXPECT_EQ(s.MaxSpeed(), 1.5f);
    EXPECT_EQ(s.CurHeight(), 0.3f);
    EXPECT_EQ(s.ControlType(), SDK::Core::Common::RobotControlType::Nav_Mode);
    EXPECT_EQ(s.PostureState(), SDK::Core::Common::RobotPostureType::Stand_Up);
    EXPECT_EQ(s.RobotEnableState(), SDK::Core::RobotEnableState::Enabled);
    EXPECT_TRUE(s.IsEmergency() && s.EStopState() && s.AvoidObstacle());
    EXPECT_EQ(s.CommunicationDuration(), 42);
    // Only x and w were set. The position is present as a whole, so y and z arrive as 0 instead of
    // keeping an older value. The front ratio goes to the second place of the direction array in
    // the same way.
    EXPECT_EQ(s.RobotPosition(), (std::array<double, 4>{1.5, 0, 0, 1}));
    EXPECT_EQ(s.ObstacleDirection(), (std::array<float, 4>{0, 0.5f, 0, 0}));
    EXPECT_EQ(s.ChargePilePositionState(), SDK::Core::Common::ChargePilePositionState::CHARGE_POSITION_Finding);

    // A value without a row keeps the previous one; the battery pair is told only when it changes.
    SetStatus([](mcs::CommonStatusReply& s) { s.set_cur_scene(mcs::snow); });
    // First lets the robot serve the new scene, then waits for further callbacks, so that the
    // scene checked below comes from a cycle that saw snow.
    ASSERT_TRUE(MoreCycles(3));
    ASSERT_TRUE(listener->WaitStates(listener->StateCount() + 2));
    EXPECT_EQ(listener->Snapshot()->CurScene(), SDK::Core::Common::RobotSceneType::Slope);
    // 56.2 is cut to 56 and differs from the 57 told before. The many cycles in between repeated
    // 57 and made no call.
    SetStatus([](mcs::CommonStatusReply& s) { s.mutable_charge_status()->mutable_battery_info()->set_level(56.2f); });
    ASSERT_TRUE(battery->WaitCalls(2));
    poll->cancelListenMotionCommonStatus();
    EXPECT_EQ(battery->Calls(), (std::vector<std::string>{"true 57", "true 56"}));
    // The poll has read the same two errors in cycle after cycle, yet each is told once.
    EXPECT_EQ(listener->Errors(), (std::vector<std::string>{"error -1 'E_MOTOR'", "ext 0x00000102 0x0003 7"}));
}

// A prefix of its own lets the test pick out its lines from a log file that other tests write to
// as well.
class FileLogPollTest : public PollTest {
protected:
    FileLogPollTest() : PollTest("[PollFileLogTest] ") {}
};

TEST_F(FileLogPollTest, EveryCycleWritesItsSixFileLogLinesEvenWithoutASubscriber) {
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(MoreCycles(5));
    poll->cancelListenMotionCommonStatus();
    // The lines must be written out before the file is read, or the last cycles could be absent.
    LoggerUtils::Flush();
    std::vector<std::string> steps;
    const std::string marker = "[INFO]  [PollFileLogTest] listenMotionCommonStatus ";
    for (const auto& line : ::Quorvel::OrvantaBot::Test::ReadLines(LoggerUtils::LogFilePath()))
        if (auto at = line.find(marker); at != std::string::npos) steps.push_back(line.substr(at + marker.size()));
    const std::vector<std::string> cycle{"2", "4", "5", "6", "7", "end"};
    // Five more status reads mean that at least four cycles have run to their end, which makes 4 *
    // 6 = 24 lines. A last, incomplete cycle is left out by the loop below.
    ASSERT_GE(steps.size(), 4 * cycle.size());
    for (std::size_t i = 0; i + cycle.size() <= steps.size(); i += cycle.size())
        EXPECT_EQ(std::vector<std::string>(steps.begin() + i, steps.begin() + i + cycle.size()), cycle) << "cycle at " << i;
}

TEST_F(PollTest, StartAndStopFromAnyThreadLeaveNoLoopAndNoLaterCall) {
    sport->RegisterMotionState(listener);
    for (int round = 0; round < 5; ++round) {
        // The starting thread ends at once, so the loop must not depend on it. The stop comes from
        // yet another thread.
        std::thread([&] { EXPECT_TRUE(poll->listenMotionCommonStatus()); }).join();
        EXPECT_TRUE(poll->IsRunning());
        ASSERT_TRUE(listener->WaitStates(listener->StateCount() + 2));
        std::thread([&] { poll->cancelListenMotionCommonStatus(); }).join();
        EXPECT_FALSE(poll->IsRunning());
        const auto calls = listener->Calls().size();
        // Waits 100 ms, ten times the poll interval, for a call that must not come. A loop that
        // survived the stop would show up in that time.
        EXPECT_FALSE(listener->WaitFor([&](const auto& c) { return c.size() > calls; }, 100ms)) << "a call after the stop";
    }
    poll->cancelListenMotionCommonStatus();  // a second stop finds nothing
}

TEST_F(PollTest, AStartWhileRunningKeepsOneLoopOrReplacesItAsTheProfileSays) {
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(poll->listenMotionCommonStatus());  // the default profile stops the old loop and starts anew
    // A second poll on the same state machines, with a profile that leaves a running loop alone:
    // its second start returns false, while the default profile above returns true for a restart.
    StatusPoll keeping(pm, sport, basic, StatusPollProfile{.tag = "Keep", .restartLiveSource = false});
    ASSERT_TRUE(keeping.listenMotionCommonStatus());
    EXPECT_FALSE(keeping.listenMotionCommonStatus());
    keeping.cancelListenMotionCommonStatus();
    poll->cancelListenMotionCommonStatus();
    EXPECT_FALSE(poll->IsRunning());
}

TEST_F(PollTest, AStopNeverWaitsForASlowRobotAndTheNextLoopTakesOver) {
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(listener->WaitStates(1));
    // Shared with the robot's handler, which may still be waiting on the event when the test's own
    // variables are gone.
    auto answer = std::make_shared<Core::ManualResetEvent>();
    // Opens the event when the test is left, whichever way that happens. The local variable hides
    // the fixture's event of the same name, so the set call below goes to the robot's answer.
    struct Release {
        std::shared_ptr<Core::ManualResetEvent> e;
        ~Release() { e->Set(); }  // a failed assertion must not leave the robot's handler waiting
    } release{answer};
    robot.Motion().On("GetCommonStatus").Handle<mcs::NullRequest, mcs::CommonStatusReply>([answer](const mcs::NullRequest&) {
        answer->Wait();  // the robot answers only when the test lets it
        mcs::CommonStatusReply s;
        s.set_cur_scene(mcs::stairs);
        return s;
    });
    // The robot counts a call when it arrives, not when it is answered, so this returns while the
    // handler is holding the read.
    ASSERT_TRUE(MoreCycles(1));
    const auto out = robot.Motion().Calls("GetCommonStatus").size();
    poll->cancelListenMotionCommonStatus();  // returns while the robot still holds the read
    // The event is still closed after the stop has returned, which proves that the stop did not
    // wait for the robot.
    EXPECT_FALSE(answer->IsSet());
    EXPECT_FALSE(poll->IsRunning());
    ASSERT_TRUE(poll->listenMotionCommonStatus());  // waits for the read already out, sends no second one
    // Twenty poll intervals pass without a second read, so slow answers don't pile up calls when
    // the poll is stopped and started again.
    EXPECT_FALSE(robot.Motion().WaitForCalls("GetCommonStatus", out + 1, 200ms));
    answer->Set();
    // Stairs comes from the replaced handler alone, so seeing it shows that the new loop got an
    // answer and passed it on. The event stays open, so later reads are answered at once.
    ASSERT_TRUE(::Quorvel::OrvantaBot::Test::WaitUntil(
        [&] { return listener->Snapshot()->CurScene() == SDK::Core::Common::RobotSceneType::Stairs; }));
    ASSERT_TRUE(MoreCycles(2));
    poll->cancelListenMotionCommonStatus();
}

TEST_F(PollTest, WithTheLinkDownCyclesAreSkippedAndThePollStaysStoppable) {
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    // Makes sure that the poll has worked over the live link before the robot goes away.
    ASSERT_TRUE(listener->WaitStates(1));
    robot.Stop();
    // A skipped cycle calls no listener, so the warning on the console is the sign to wait for.
    ASSERT_TRUE(::Quorvel::OrvantaBot::Test::WaitUntil([&] {
        for (const auto& e : console.Entries())
            if (e.text.find("received null motion status, skipping this iteration") != std::string::npos) return true;
        return false;
    }));
    EXPECT_TRUE(poll->IsRunning());
    poll->cancelListenMotionCommonStatus();
    EXPECT_FALSE(poll->IsRunning());
}

TEST_F(PollTest, AThrowingListenerIsLoggedAndThePollGoesOn) {
    listener->hook = [](const std::string&) { throw std::runtime_error("listener bug"); };
    battery->hook = [] { throw std::logic_error("battery bug"); };
    SetStatus([](mcs::CommonStatusReply& s) {
        s.mutable_charge_status()->mutable_battery_info()->set_level(10.0f);
    });
    sport->RegisterMotionState(listener);
    basic->RegisterBasicSystemInfo(battery);
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    // The recorder counts a call although its hook throws, so five states show that the loop
    // outlived at least four exceptions.
    ASSERT_TRUE(listener->WaitStates(5));
    EXPECT_TRUE(poll->IsRunning());
    poll->cancelListenMotionCommonStatus();
    int motion = 0, batteryErrors = 0;
    for (const auto& e : console.Entries()) {
        // The comparison gives 0 or 1, so each sum counts matching lines. The pattern leaves out
        // the callback's name, so exceptions from the error callbacks count as well, and the check
        // below is a minimum.
        motion += e.text.find("listener error : listener bug") != std::string::npos;
        batteryErrors += e.text.find("OnBatteryInfoCallback listener error : battery bug") != std::string::npos;
    }
    EXPECT_GE(motion, 5);
    EXPECT_EQ(batteryErrors, 1);  // told once: the pair did not change after
}

TEST_F(PollTest, AStopFromInsideAListenerEndsThePollWithoutWaitingForItself) {
    std::atomic<bool> stopped{false};
    listener->hook = [&](const std::string& call) {
        // The callback runs on the poll's own thread, where joining the loop would wait for itself
        // forever. The exchange limits the stop to the first state call, so the loop started later
        // isn't stopped too.
        if (call == "state" && !stopped.exchange(true)) poll->cancelListenMotionCommonStatus();
    };
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    // The flag is set before the stop is called, so it doesn't prove that the stop took effect;
    // the running state is checked with it.
    ASSERT_TRUE(::Quorvel::OrvantaBot::Test::WaitUntil([&] { return stopped.load() && !poll->IsRunning(); }));
    const auto states = listener->StateCount();
    ASSERT_TRUE(poll->listenMotionCommonStatus());  // a new poll after the self-stop runs normally
    ASSERT_TRUE(listener->WaitStates(states + 2));
    poll->cancelListenMotionCommonStatus();
}

TEST_F(PollTest, ASubscribeDuringTheStopsWaitLeavesAStoppableLoop) {
    BlockFirstStateCallback();
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(inside.WaitFor(10s));
    // The stop waits for the blocked listener, so it needs a thread of its own; the async policy
    // guarantees one.
    auto stop = std::async(std::launch::async, [&] { poll->cancelListenMotionCommonStatus(); });
    // The poll stops counting as running before the stop has finished waiting. That gap is the
    // moment this test needs for its new start.
    ASSERT_TRUE(::Quorvel::OrvantaBot::Test::WaitUntil([&] { return !poll->IsRunning(); }));
    ASSERT_TRUE(poll->listenMotionCommonStatus());  // while the stop still waits for the listener
    EXPECT_TRUE(poll->IsRunning());
    release.Set();
    stop.get();
    // Counted after the old stop has returned. If that stop had also ended the new loop, no
    // further states would come and the wait would fail.
    const auto states = listener->StateCount();
    ASSERT_TRUE(listener->WaitStates(states + 2));  // the new loop runs
    poll->cancelListenMotionCommonStatus();
    EXPECT_FALSE(poll->IsRunning());
    const auto calls = listener->Calls().size();
    EXPECT_FALSE(listener->WaitFor([&](const auto& c) { return c.size() > calls; }, 100ms));
}

TEST_F(PollTest, UnsubscribingWaitsForTheRunningCallbackAndNoCallFollows) {
    BlockFirstStateCallback();
    sport->RegisterMotionState(listener);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(inside.WaitFor(10s));
    std::atomic<bool> returned{false};
    std::size_t callsAtReturn = 0;
    std::thread unsubscribe([&] {
        // Must not return while a callback is still inside the listener, because an app may
        // destroy its listener right after this call. The calls are counted at once to catch one
        // that is late.
        sport->UnRegisterMotionState();
        callsAtReturn = listener->Calls().size();
        returned = true;
    });
    release.Set();
    // The join also makes the plain counter written by the other thread visible here, so it needs
    // no atomic.
    unsubscribe.join();
    ASSERT_TRUE(returned);
    // Three more cycles give a late callback the chance to appear before the counts are compared.
    ASSERT_TRUE(MoreCycles(3));  // the poll keeps running without a listener
    EXPECT_EQ(listener->Calls().size(), callsAtReturn);
    poll->cancelListenMotionCommonStatus();
}

TEST_F(PollTest, ReleasingThePollFromAnotherThreadWhileItRuns) {
    sport->RegisterMotionState(listener);
    basic->RegisterBasicSystemInfo(battery);
    ASSERT_TRUE(poll->listenMotionCommonStatus());
    ASSERT_TRUE(listener->WaitStates(2));
    // The pointer is null from here on, so the reset in the teardown finds nothing left to
    // release.
    std::thread([&] { poll.reset(); }).join();  // the destructor stops and joins the loop
    const auto calls = listener->Calls().size();
    // The listener is still registered with the sport state machine, so silence here means that
    // the loop itself has ended.
    EXPECT_FALSE(listener->WaitFor([&](const auto& c) { return c.size() > calls; }, 100ms));
}

}  // namespace
}  // namespace orvanta_adapters_test
