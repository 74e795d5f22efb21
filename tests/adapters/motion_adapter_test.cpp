// The motion adapters over a recording fake of the motion engine: the `from` values at the
// dispatcher boundary, the remembered control mode and the hexapod's synchronisation with the
// robot's, the posture rule, the move's three values, the disable rule with a slow or cancelled
// status query, the poll's stops, and the perception computer's version query with the perception
// link down and up.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "fake_motion_engine.h"
#include "motion_adapter_test_support.h"
#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/quadruped_adapter.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/testing/sim_perception_server.h"
#include "../perception_link/perception_test_support.h"

namespace orvanta_adapters_test {
namespace {

namespace SDK = ::Quorvel::OrvantaBot::SDK;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::RobotPostureType;
using SDK::Core::Common::RobotSceneType;
using SDK::Core::Common::ServiceType;
using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::HexapodAdapter;
using SDK::Protocal::Adapter::MotionAdapterBase;
using SDK::Protocal::Adapter::QuadrupedAdapter;
using StatusTask = Task<std::optional<mcs::CommonStatusReply>>;

// Registered while static objects are initialised, since the environment must be known before the
// tests run. GoogleTest takes ownership of the object, so nothing here may delete it; the constant
// exists only to make the call happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileLogEnvironment);

/// The fake engine as a robot: the poll's status reports `reported` as its command source (a
/// SetControlMode changes it, as the robot would); a status read can be held; the fresh status of
/// the disable check and the robot's name are the test's.
class RobotFake : public FakeMotionEngine {
public:
    // Answers the poll. It does not go through the base class's method, so polling is counted in
    // _reads, and a test follows it through WaitReads.
    StatusTask GetSystemStatusAsync(mcs::NullRequest) override {
        auto s = Status();
        // The mode is taken before the wait below, so a held read still reports the mode from when
        // it began. The test of a switch made during a read depends on this order: a value read
        // after the wait would already be the new one.
        s.set_joy_mode(reported.load());
        std::unique_lock lock(_mutex);
        // Counted and announced before the wait, so WaitReads can return while this read is still
        // held. A count of n means that n reads have begun, not that n have been answered.
        ++_reads;
        _changed.notify_all();
        // Blocks the calling thread, which is the poll's, until Hold(false). With no hold in force
        // the condition is true at once and the read passes straight through.
        _changed.wait(lock, [&] { return !_hold; });
        return StatusTask::FromValue(s);
    }
    StatusTask GetSystemStatus() override {
        // Called for its record alone; the answer is discarded and the test's own is given below.
        FakeMotionEngine::GetSystemStatus();  // recorded
        std::lock_guard lock(_mutex);
        // Without a function set, the robot gives no status, which is an empty optional in a
        // successful task and not a failed one. The function runs with the mutex held, so it must
        // not call Hold, SetFresh or another locking method of this fake, or it would deadlock.
        return freshStatus ? freshStatus() : StatusTask::FromValue(std::nullopt);
    }
    Task<std::string> GetRobotName() override {
        FakeMotionEngine::GetRobotName();  // recorded
        std::lock_guard lock(_mutex);
        // The default answer is ready at once. The pool variant exists for the test that checks
        // whether queries tie up pool threads while they wait for the name.
        if (!nameOnPool) return Task<std::string>::FromValue(name);
        // As the real engine does: the answer comes on a pool thread.
        Core::Promise<std::string> answer;
        // The job gets its own copy of the name, as SetName may change the member before the job
        // runs. The copied promise settles the same task that is returned on the next line.
        Core::BackgroundPool().Post([answer, n = name]() mutable { answer.SetValue(n); });
        return answer.GetTask();
    }
    void SetControlMode(mcs::NavOrJoyRequest r) override {
        // Recorded first, then taken over as the robot's mode, so that the reads that begin
        // afterwards agree with what the adapter sent. A test that wants a disagreement has to set
        // `reported` after this call.
        FakeMotionEngine::SetControlMode(r);
        reported.store(r.control_mode());
    }

    void Hold(bool hold) {
        std::lock_guard lock(_mutex);
        // Changed under the lock and then announced, so that a read waiting above cannot miss the
        // release. Reads already waiting go on together when the hold ends.
        _hold = hold;
        _changed.notify_all();
    }
    /// Waits until `n` status reads have begun in all.
    bool WaitReads(int n) {
        // The count runs from the fake's creation, so a test that wants further reads adds to
        // Reads() first. A poll that has stopped gives false after ten seconds instead of hanging
        // the test.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _reads >= n; });
    }
    int Reads() {
        std::lock_guard lock(_mutex);
        return _reads;
    }
    // Returns the argument texts of one operation in call order, and an empty list when it was not
    // called. Comparing the whole list therefore checks the values and the number of calls
    // together.
    std::vector<std::string> Args(const std::string& op) const {
        std::vector<std::string> out;
        for (const auto& c : Calls())
            if (c.name == op) out.push_back(c.args);
        return out;
    }
    void SetName(std::string n) {
        // May be called between queries; a name already handed to a pool job stays as it was.
        std::lock_guard lock(_mutex);
        name = std::move(n);
    }
    void AnswerNameOnPool() {
        std::lock_guard lock(_mutex);
        nameOnPool = true;
    }
    void SetFresh(std::function<StatusTask()> f) {
        std::lock_guard lock(_mutex);
        freshStatus = std::move(f);
    }

    // Atomic and outside the mutex, because the poll reads it while the test's thread assigns it
    // or sends a control mode. It starts at joy_control, which agrees with the Joy_Mode a new
    // adapter starts in, so an untouched robot causes no mismatch.
    std::atomic<mcs::NavOrJoy> reported{mcs::joy_control};

private:
    // Guards the members below it. The condition variable serves both the held reads and the tests
    // that wait for a count, which is why notify_all is used: waking a single thread could wake
    // the wrong one.
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _hold = false;
    int _reads = 0;
    std::string name = "TK 12";
    bool nameOnPool = false;
    // Empty until a test sets it, which stands for a robot that does not reply to the fresh query.
    std::function<StatusTask()> freshStatus;
};

// Holds one fake robot and one dispatcher that the tests replace as they need. Adapters are built
// from whatever `pm` holds at that moment, so a replacement has to be made before the adapter is
// created.
class AdapterTest : public ::testing::Test {
protected:
    template <class A>
    std::shared_ptr<A> Make() {
        return std::make_shared<A>(pm);
    }

    // Returns the common base, so one test body can run over both families; tests that need
    // hexapod members use Make directly.
    std::shared_ptr<MotionAdapterBase> Family(bool hexapod) {
        if (hexapod) return Make<HexapodAdapter>();
        return Make<QuadrupedAdapter>();
    }
    /// A new robot and dispatcher, and an adapter of one family over them.
    std::shared_ptr<MotionAdapterBase> Fresh(bool hexapod) {
        // The robot is replaced before the dispatcher, which keeps the engine it is given.
        // Afterwards `engine` means the new robot, so its call list starts empty and expected
        // lists need not account for earlier rows.
        engine = std::make_shared<RobotFake>();
        pm = std::make_shared<ProtocolManager>(engine);
        return Family(hexapod);
    }

    // Declared ahead of the engine and the dispatcher, so the settings are in place when those are
    // built and this object is destroyed after them.
    Core::ScopedSettings fast{[](Core::Settings& s) {
        // At 5 ms between reads, a test that waits for a handful of reads takes some tens of
        // milliseconds.
        s.loops.statusPollInterval = 5ms;
        s.loops.statusPollStopWait = 50ms;
    }};
    std::shared_ptr<RobotFake> engine = std::make_shared<RobotFake>();
    std::shared_ptr<ProtocolManager> pm = std::make_shared<ProtocolManager>(engine);
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
};

// --- `from` at the dispatcher boundary -------------------------------------------------------------

TEST_F(AdapterTest, FromValuesHandedToTheEngine) {
    // One row is one command in one remembered mode, with the exact request that must reach the
    // engine. The table shows that the two families differ in which requests carry the mode at
    // all.
    struct Row {
        std::string family;
        // A refused mode leaves the starting Joy_Mode in place, so the rows with Unknown_Mode and
        // with the number 5 expect joy_control.
        RobotControlType mode;  // set first (a refused one is not stored)
        std::function<void(IRobotAdapter&)> call;
        std::string engineOp;
        std::string args;  // the request as the engine receives it
    };
    // The inner lambda copies the scene, since it is called long after the outer one has returned.
    auto scene = [](RobotSceneType s) { return [s](IRobotAdapter& a) { a.AdaptedSetScene(s); }; };
    auto charge = [](IRobotAdapter& a) { a.AdapterSetChargingState(true); };
    auto stand = [](IRobotAdapter& a) { a.AdapterSetPostureType(RobotPostureType::Stand_Up); };
    auto driver = [](IRobotAdapter& a) { a.AdapterDriverParameterSetting(mcs::set_encoder_power_50); };
    auto pile = [](IRobotAdapter& a) { a.AdapterSetChargePileCalibration(1); };
    // Some requests ignore the mode: the driver command says joy_control even in Nav_Mode for both
    // families, the quadruped's scene has no source, and its posture says joy_control in
    // Follow_Mode. The hexapod's Stand_Up takes two rows because it makes two engine calls, the
    // posture with nav_control and then the speed of 30 percent.
    const Row rows[] = {
        {"hexapod", RobotControlType::Nav_Mode, scene(RobotSceneType::RlWalk), "SetScene", R"({"scene":"rl_walk","from":"nav_control"})"},
        {"hexapod", RobotControlType::ASSIST_Mode, scene(RobotSceneType::Crawl), "SetScene", R"({"from":"assist_control"})"},
        {"hexapod", RobotControlType::Unknown_Mode, scene(RobotSceneType::Walking), "SetScene", R"({"scene":"walking","from":"joy_control"})"},
        {"hexapod", RobotControlType::Follow_Mode, charge, "SetChargingState", R"({"enable":true,"from":"uwb_control"})"},
        {"hexapod", RobotControlType::Nav_Mode, stand, "SetPostureType", R"({"state":true,"from":"nav_control"})"},
        {"hexapod", RobotControlType::Nav_Mode, stand, "adjustMoveSpeed", R"({"percent":30})"},
        {"hexapod", RobotControlType::Nav_Mode, driver, "DriverParameterSetting", R"({"cmd":"set_encoder_power_50","from":"joy_control"})"},
        {"hexapod", RobotControlType::Nav_Mode, pile, "SetChargePileCalibration", R"({"type":"manual_calibration","offset":{}})"},
        {"quadruped", RobotControlType::Nav_Mode, scene(RobotSceneType::RlWalk), "SetScene", R"({"scene":"rl_walk"})"},
        {"quadruped", RobotControlType::Nav_Mode, charge, "SetChargingState", R"({"enable":true,"from":"nav_control"})"},
        {"quadruped", RobotControlType::ASSIST_Mode, charge, "SetChargingState", R"({"enable":true,"from":"assist_control"})"},
        {"quadruped", static_cast<RobotControlType>(5), charge, "SetChargingState", R"({"enable":true,"from":"joy_control"})"},
        {"quadruped", RobotControlType::Follow_Mode, stand, "SetRobotPosture_All", R"({"posture":"stand_up","from":"joy_control"})"},
        {"quadruped", RobotControlType::Nav_Mode, driver, "DriverParameterSetting", R"({"cmd":"set_encoder_power_50","from":"joy_control"})"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.family + " " + r.engineOp + " in " + SDK::Core::ToString(r.mode));
        auto adapter = Fresh(r.family == "hexapod");
        // Set through the adapter, not on the fake, so the row also covers whether the mode is
        // accepted. No poll runs in this test, so nothing else can change the remembered mode.
        adapter->AdapterSetControlMode(r.mode);
        r.call(*adapter);
        const auto args = engine->Args(r.engineOp);
        // Stops the test unless exactly one request was sent, which also keeps the index below
        // within the list.
        ASSERT_EQ(args.size(), 1u);
        EXPECT_EQ(args[0], r.args);
    }
}

// --- control mode -----------------------------------------------------------------------------------

TEST_F(AdapterTest, ARefusedControlModeIsNotStoredAndBlocksNoLaterPosture) {
    // Nav_Mode is set first so that a refused value, if it were stored, would show as a change.
    // The values 0, 5 and -1 lie below and above the accepted modes.
    for (bool hexapod : {true, false}) {
        SCOPED_TRACE(hexapod ? "hexapod" : "quadruped");
        auto adapter = Fresh(hexapod);
        EXPECT_EQ(adapter->ControlMode(), RobotControlType::Joy_Mode);
        adapter->AdapterSetControlMode(RobotControlType::Nav_Mode);
        for (int refused : {0, 5, -1}) adapter->AdapterSetControlMode(static_cast<RobotControlType>(refused));
        EXPECT_EQ(adapter->ControlMode(), RobotControlType::Nav_Mode);
        // A single entry proves that the three refused values were not sent either.
        EXPECT_EQ(engine->Args("SetControlMode"), std::vector<std::string>{R"({"controlMode":"nav_control"})"});
        // The value 0 is logged by its name, Unknown_Mode, while 5 has no name and is logged as a
        // number.
        EXPECT_TRUE(console.Contains("invalid AdapterSetControlMode(Unknown_Mode)"));
        EXPECT_TRUE(console.Contains("invalid AdapterSetControlMode(5)"));
        adapter->AdapterSetPostureType(RobotPostureType::Stand_Up);
        // The same posture command reaches a different engine operation in each family, so the
        // name to look for depends on the family.
        EXPECT_EQ(engine->Args(hexapod ? "SetPostureType" : "SetRobotPosture_All").size(), 1u);
        // The command source is the engine's; the remembered mode stays.
        adapter->AdapterSetClientCommandSource(RobotControlType::ASSIST_Mode);
        // An unnamed source is refused too: the list below holds assist_control from the line
        // above and nothing for 9.
        adapter->AdapterSetClientCommandSource(static_cast<RobotControlType>(9));
        EXPECT_EQ(engine->Args("SetClientCommandSource"), std::vector<std::string>{"assist_control"});
        EXPECT_EQ(adapter->ControlMode(), RobotControlType::Nav_Mode);
    }
}

// The poll brings the adapter's mode into line with the robot's, in that direction only: it writes
// the local mode and logs the difference, but does not command the robot.
TEST_F(AdapterTest, HexapodPollTakesTheRobotsModeInAndSendsNothing) {
    struct Row {
        mcs::NavOrJoy reported;
        RobotControlType local;
        RobotControlType after;
        bool mismatch;
    };
    // Each row gives the robot's mode, the local mode before, the local mode after, and whether a
    // mismatch is logged. A reported nall_control and the unnamed value 9 both end in Joy_Mode;
    // equal modes change nothing and log nothing.
    const Row rows[] = {
        {mcs::nav_control, RobotControlType::Joy_Mode, RobotControlType::Nav_Mode, true},
        {mcs::nall_control, RobotControlType::Nav_Mode, RobotControlType::Joy_Mode, true},
        {mcs::assist_control, RobotControlType::ASSIST_Mode, RobotControlType::ASSIST_Mode, false},
        {mcs::uwb_control, RobotControlType::Joy_Mode, RobotControlType::Follow_Mode, true},
        {static_cast<mcs::NavOrJoy>(9), RobotControlType::Follow_Mode, RobotControlType::Joy_Mode, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(SDK::Core::ToString(r.local) + " reported " + std::to_string(r.reported));
        // Without this, the mismatch line of an earlier row could satisfy or spoil the check at
        // the end of a later one.
        console.Clear();
        engine = std::make_shared<RobotFake>();
        pm = std::make_shared<ProtocolManager>(engine);
        auto adapter = Make<HexapodAdapter>();
        adapter->AdapterSetControlMode(r.local);
        // Has to follow the line above, because the fake takes over a mode that is sent to it. For
        // the first row the robot is put at nav_control while the adapter remembers Joy_Mode.
        engine->reported = r.reported;  // the robot ends up elsewhere
        // The adapter's own command is already in the list, so the check compares with this count
        // and not with zero.
        const auto sent = engine->Args("SetControlMode").size();
        adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
        // Reads are counted as they begin. Waiting for the fourth gives the poll time to have
        // worked through earlier answers before it is stopped.
        ASSERT_TRUE(engine->WaitReads(4));
        // Stops the poll before the checks, so that the mode and the call list no longer change
        // under them.
        adapter->AdapterDisconnectMotion();
        EXPECT_EQ(adapter->ControlMode(), r.after);
        EXPECT_EQ(engine->Args("SetControlMode").size(), sent) << "the poll sent a control mode";
        EXPECT_EQ(console.Contains("Control mode mismatch detected: local=" + SDK::Core::ToString(r.local)), r.mismatch);
    }
}

// Checks a race between the user and the poll: a status that was requested before a switch carries
// the old mode, and taking it in would silently revert the user's choice.
TEST_F(AdapterTest, HexapodPollNeverUndoesTheUsersSwitchWithAStatusReadFromBefore) {
    auto adapter = Make<HexapodAdapter>();
    adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
    ASSERT_TRUE(engine->WaitReads(2));
    engine->Hold(true);
    // The count names the next read to begin. If two reads have begun, held is 3, and the third is
    // the one that picks up joy_control and then waits.
    const int held = engine->Reads() + 1;
    ASSERT_TRUE(engine->WaitReads(held));  // a read is out; it reports joy_control
    // Changes the adapter's mode and, through the fake, the robot's, while the held answer still
    // says joy_control.
    adapter->AdapterSetControlMode(RobotControlType::ASSIST_Mode);  // the robot switches
    engine->Hold(false);
    // With the held read as number 3 this waits for number 6, so the outdated answer has been
    // returned and later reads with the new mode have begun as well.
    ASSERT_TRUE(engine->WaitReads(held + 3));
    adapter->AdapterDisconnectMotion();
    EXPECT_EQ(adapter->ControlMode(), RobotControlType::ASSIST_Mode);
    // Even a short revert that the next read corrected would leave this line in the log, so its
    // absence covers the time between the reads too.
    EXPECT_FALSE(console.Contains("Control mode mismatch detected"));
    EXPECT_EQ(engine->Args("SetControlMode"), std::vector<std::string>{R"({"controlMode":"assist_control"})"});
}

// The property forms store a value and send nothing, while the stored values still steer later
// commands.
TEST_F(AdapterTest, HexapodPropertiesWriteTheModeAndTheLastStatusWithoutSending) {
    auto adapter = Make<HexapodAdapter>();
    adapter->ControlMode(RobotControlType::Nav_Mode);
    EXPECT_EQ(adapter->ControlMode(), RobotControlType::Nav_Mode);
    // The scene request names nav_control although no control mode was sent to the robot, which
    // the empty list two lines below confirms.
    adapter->AdaptedSetScene(RobotSceneType::Walking);  // the written mode is the command source
    EXPECT_EQ(engine->Args("SetScene"), std::vector<std::string>{R"({"scene":"walking","from":"nav_control"})"});
    EXPECT_TRUE(engine->Args("SetControlMode").empty());

    mcs::CommonStatusReply status;
    // The scene is stairs because a disable is refused there, and because the name can be
    // recognised in the warning.
    status.set_cur_scene(mcs::stairs);
    adapter->MotionStatus(status);
    ASSERT_TRUE(adapter->MotionStatus().has_value());
    EXPECT_EQ(adapter->MotionStatus()->cur_scene(), mcs::stairs);
    // The fake gives no fresh status here, so the disable is refused and the warning falls back on
    // the stored status for the scene's name. Waiting for the task ensures that the line has been
    // written before it is looked for.
    ASSERT_TRUE(adapter->AdaptedEnableRobot(false).WaitFor(10s));  // no fresh status: the warning names the written one
    EXPECT_TRUE(console.Contains("current scene is stairs, not allow to disable robot!"));
    adapter->MotionStatus(std::nullopt);
    EXPECT_FALSE(adapter->MotionStatus().has_value());
}

// Lying down and standing up are accepted, and each also sets the speed; Crawl and Falling are
// refused, and for them neither the posture nor the speed is sent.
TEST_F(AdapterTest, HexapodPostureAlsoSetsSpeedThirtyAndNeedsAValidMode) {
    auto adapter = Make<HexapodAdapter>();
    adapter->AdapterSetPostureType(RobotPostureType::Lie_Down);
    adapter->AdapterSetPostureType(RobotPostureType::Stand_Up);
    adapter->AdapterSetPostureType(RobotPostureType::Crawl);
    adapter->AdapterSetPostureType(RobotPostureType::Falling);
    std::vector<std::string> got;
    // Args returns one operation at a time and would lose the order between the two, so the calls
    // are filtered here by hand.
    for (const auto& c : engine->Calls())
        if (c.name == "SetPostureType" || c.name == "adjustMoveSpeed") got.push_back(c.name + " " + c.args);
    // Four entries for four commands: a posture followed by its speed, twice. Lie_Down shows no
    // state field and Stand_Up shows state true, which is how the two requests differ.
    EXPECT_EQ(got, (std::vector<std::string>{R"(SetPostureType {"from":"joy_control"})", R"(adjustMoveSpeed {"percent":30})",
                                             R"(SetPostureType {"state":true,"from":"joy_control"})",
                                             R"(adjustMoveSpeed {"percent":30})"}));
    EXPECT_TRUE(console.Contains("invalid AdapterSetPostureType(Crawl)"));
    EXPECT_TRUE(console.Contains("invalid AdapterSetPostureType(Falling)"));
}

// --- moves --------------------------------------------------------------------------------------------

TEST_F(AdapterTest, AShortMoveIsRefusedBeforeSendingAndEachMoveKeepsItsValues) {
    // Fewer than three values is an error in the caller and is thrown on its thread, not hidden in
    // a task. Both the empty list and a list of two are tried.
    for (bool hexapod : {true, false}) {
        auto adapter = Fresh(hexapod);
        EXPECT_EQ(Ran([&] { adapter->AdaptMoveCommand({}); }), "throws:InvalidArgument");
        EXPECT_EQ(Ran([&] { adapter->AdaptMoveCommand({1.f, 2.f}); }), "throws:InvalidArgument");
        // The three values land in order in linear x, linear y and angular z, so the -1 here
        // becomes the turn.
        adapter->AdaptMoveCommand({0.5f, 0.25f, -1.f});
        // A move of zeros is a real command and must be sent. Its values do not appear in the text
        // because fields at zero are left out, which gives two empty objects.
        adapter->AdaptMoveCommand({0.f, 0.f, 0.f});  // the release
        // Two entries for four calls, so the refused moves did not reach the engine in part
        // either.
        EXPECT_EQ(engine->Args("SendMoveMessage"),
                  (std::vector<std::string>{R"({"linear":{"x":0.5,"y":0.25},"angular":{"z":-1}})", R"({"linear":{},"angular":{}})"}));
    }
}

// --- disable --------------------------------------------------------------------------------------------

TEST_F(AdapterTest, DisableOnlyWhileLyingDown) {
    // Builds a reply with just the scene set, as that is the field the disable rule goes by.
    auto status = [](mcs::SceneType scene) {
        mcs::CommonStatusReply s;
        s.set_cur_scene(scene);
        return s;
    };
    struct Row {
        std::string name;
        std::function<StatusTask()> fresh;
        std::string outcome;
        bool sent;
    };
    // The disable command goes out when a fresh status says lie_down and in no other row. A
    // refusal is still a task that succeeds, with a warning in the log; a query that fails or is
    // cancelled passes its own error on to the caller.
    const Row rows[] = {
        {"walking", [&] { return StatusTask::FromValue(status(mcs::walking)); }, "ok", false},
        {"lying down", [&] { return StatusTask::FromValue(status(mcs::lie_down)); }, "ok", true},
        {"no reply", [] { return StatusTask::FromValue(std::nullopt); }, "ok", false},
        {"query failed", [] { return StatusTask::FromError(Core::Error::Timeout("slow robot")); }, "failed:Timeout", false},
        {"query cancelled", [] { return StatusTask::FromError(Core::Error::Cancelled()); }, "failed:Cancelled", false},
    };
    for (bool hexapod : {true, false})
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(hexapod ? "hexapod " : "quadruped ") + r.name);
            auto adapter = Fresh(hexapod);
            // Set after Fresh, which has just replaced the robot; set earlier, it would apply to
            // the one of the previous row.
            engine->SetFresh(r.fresh);
            EXPECT_EQ(Settled(adapter->AdaptedEnableRobot(false)), r.outcome);
            // The recorded "false" is the argument of the command. An empty list is the safe side
            // of the rule, expected whenever the robot's posture is unknown.
            EXPECT_EQ(engine->Args("EnableRobot"), r.sent ? std::vector<std::string>{"false"} : std::vector<std::string>{});
        }
    // With no reply and no stored status there is no scene to name, so the warning has an empty
    // place between "is" and the comma.
    EXPECT_TRUE(console.Contains("current scene is , not allow to disable robot!"));
}

// The status reply is held back by the test, so the state between the request and the reply can be
// observed. A disable that blocked its caller would not get past the call, since the reply is only
// given afterwards on this same thread.
TEST_F(AdapterTest, DisableWaitsForASlowStatusQueryWithoutHoldingTheCaller) {
    for (bool hexapod : {true, false})
        for (bool lyingDown : {true, false}) {
            SCOPED_TRACE(std::string(hexapod ? "hexapod" : "quadruped") + (lyingDown ? " lying down" : " cancelled"));
            auto adapter = Fresh(hexapod);
            Core::Promise<std::optional<mcs::CommonStatusReply>> slow;
            // The lambda copies the promise, and the copy shares its result with `slow`, so
            // settling that one below completes the task the adapter was given.
            engine->SetFresh([slow] { return slow.GetTask(); });
            auto task = adapter->AdaptedEnableRobot(false);  // returns at once
            EXPECT_FALSE(task.Ready());
            // Nothing may be sent while the posture is still unknown.
            EXPECT_TRUE(engine->Args("EnableRobot").empty());
            if (lyingDown) {
                mcs::CommonStatusReply s;
                s.set_cur_scene(mcs::lie_down);
                slow.SetValue(s);
            } else {
                // Cancelling must settle the adapter's task too; a task left open would keep its
                // caller waiting.
                slow.Cancel();
            }
            EXPECT_EQ(Settled(task), lyingDown ? "ok" : "failed:Cancelled");
            // One command after the lie_down reply, none after the cancellation.
            EXPECT_EQ(engine->Args("EnableRobot").size(), lyingDown ? 1u : 0u);
        }
    // Enabling needs no status. The adapter is built over the robot of the last round, in which
    // the cancelled disable sent nothing, so "true" is the only entry expected below.
    EXPECT_EQ(Settled(Make<HexapodAdapter>()->AdaptedEnableRobot(true)), "ok");
    EXPECT_EQ(engine->Args("EnableRobot"), std::vector<std::string>{"true"});
}

// --- the poll's life -------------------------------------------------------------------------------

TEST_F(AdapterTest, HexapodPollStopsOnUnsubscribeStopAndDisconnectQuadrupedOnlyOnDisconnect) {
    using Stop = std::function<void(MotionAdapterBase&)>;
    // Four ways that may end the poll, run against both families. The hexapod stops on each of
    // them; the quadruped goes on polling until AdapterDisconnectMotion.
    const std::pair<std::string, Stop> stops[] = {
        {"UnSubscribeMotionState", [](MotionAdapterBase& a) { a.UnSubscribeMotionState(); }},
        {"AdapterStopGetSystemStatus", [](MotionAdapterBase& a) { a.AdapterStopGetSystemStatus(); }},
        {"onDisConnect", [](MotionAdapterBase& a) { a.onDisConnect(); }},
        {"AdapterDisconnectMotion", [](MotionAdapterBase& a) { a.AdapterDisconnectMotion(); }},
    };
    for (bool hexapod : {true, false})
        for (const auto& [name, stop] : stops) {
            SCOPED_TRACE(std::string(hexapod ? "hexapod " : "quadruped ") + name);
            auto adapter = Fresh(hexapod);
            auto battery = std::make_shared<RecordingBatteryListener>();
            adapter->SubscribeBasicSystemState(battery);
            adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
            // Two reads show that the poll is really running, so that a stop below has something
            // to stop.
            ASSERT_TRUE(engine->WaitReads(2));
            stop(*adapter);
            // For example, the quadruped with onDisConnect gives false here and must still be
            // polling, while the hexapod with the same call gives true.
            const bool stops = hexapod || name == "AdapterDisconnectMotion";
            EXPECT_EQ(adapter->IsPolling(), !stops);
            if (stops) {
                // Taken right after the stop has returned. A poll that lingered on would raise the
                // count before the comparison below, and the second disconnect also shows that
                // stopping twice does no harm.
                const int reads = engine->Reads();
                // Once stopped, the poll reads nothing more.
                adapter->AdapterDisconnectMotion();
                EXPECT_EQ(engine->Reads(), reads);
            } else {
                // Two more reads than now, because one alone might have been under way when the
                // stop was called.
                ASSERT_TRUE(engine->WaitReads(engine->Reads() + 2));  // still reading
                adapter->AdapterDisconnectMotion();
                EXPECT_FALSE(adapter->IsPolling());
            }
            // Every round has gone through AdapterDisconnectMotion by this point, so the stored
            // status must be gone, even the one left by the poll that had to be stopped
            // separately.
            EXPECT_FALSE(adapter->MotionStatus().has_value());
            EXPECT_FALSE(adapter->PollBasicSystemInfo());
        }
}

// The second subscription finds the poll running, logs that and starts no other. One disconnect is
// then enough to end polling.
TEST_F(AdapterTest, SubscribingTwiceKeepsOnePoll) {
    auto adapter = Make<HexapodAdapter>();
    adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
    adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
    EXPECT_TRUE(console.Contains("SubscribeMotionState - Listener thread is already running"));
    EXPECT_TRUE(adapter->IsPolling());
    adapter->AdapterDisconnectMotion();
    EXPECT_FALSE(adapter->IsPolling());
}

TEST_F(AdapterTest, CallersReadTheModeAndTheLastStatusWhileThePollWritesThem) {
    // Under ThreadSanitizer: the poll takes the robot's mode in and stores each status while the
    // caller's commands read both.
    for (bool hexapod : {true, false}) {
        SCOPED_TRACE(hexapod ? "hexapod" : "quadruped");
        auto adapter = Fresh(hexapod);
        adapter->SubscribeMotionState(std::make_shared<RecordingMotionListener>());
        // The loop is bounded by the poll's progress, not by a number of rounds, so the caller's
        // commands really overlap with about twelve status reads, however fast the machine is.
        const int until = engine->Reads() + 12;
        for (int i = 0; engine->Reads() < until; ++i) {
            // Even rounds report uwb_control and odd ones nav_control, so the poll keeps finding a
            // new mode to store while this thread reads it.
            engine->reported = i % 2 ? mcs::nav_control : mcs::uwb_control;  // the robot's own switches
            adapter->AdaptedSetScene(RobotSceneType::Walking);
            adapter->AdapterSetChargingState(i % 2 == 0);
            (void)adapter->ControlMode();
            (void)adapter->MotionStatus();
            // Now and then, at rounds 0, 50, 100 and so on, the caller writes the mode as well, so
            // that two writers meet and not only a writer and a reader.
            if (i % 50 == 0) adapter->AdapterSetControlMode(RobotControlType::ASSIST_Mode);
            std::this_thread::yield();
        }
        adapter->AdapterDisconnectMotion();
        EXPECT_FALSE(adapter->IsPolling());
        // Shows that the loop body ran; without a single command the test would have exercised
        // nothing.
        EXPECT_FALSE(engine->Args("SetChargingState").empty());
    }
}

// --- connection callbacks (nothing in the SDK connects through an adapter; built all the same) --------

bool Eventually(const std::function<bool()>& condition) {
    // The limit uses the steady clock, which changes to the system time do not move. The condition
    // is tested before the limit, so it is tried at least once, and one that already holds returns
    // without sleeping.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The callbacks are called here by the test itself, in the engine's place, because the fake's
// connect does not report back. The probe handshake decides what the application hears.
TEST_F(AdapterTest, ConnectionCallbacksOfBothFamilies) {
    struct Row {
        bool hexapod;
        bool verified;       // the probe handshake names a server version
        std::string told;    // what the application's listener hears
        bool polls;          // the poll runs afterwards
        std::size_t shakes;  // handshakes sent (the probe, then the SDK's own after a success)
    };
    // The hexapod starts its poll even when the probe fails; the quadruped does not poll in either
    // case. After a successful probe the quadruped sends a second handshake, hence the 2 in the
    // third row.
    const Row rows[] = {
        {true, true, "connected", true, 1},
        {true, false, "failed", true, 1},
        {false, true, "connected", false, 2},
        {false, false, "failed", false, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.hexapod ? "hexapod" : "quadruped") + (r.verified ? " verified" : " not verified"));
        auto adapter = Fresh(r.hexapod);
        auto app = std::make_shared<RecordingConnectionListener>();
        adapter->AdapterConnectMotion("127.0.0.9", "50051", app);
        EXPECT_EQ(engine->Args("ConnectAsync"), std::vector<std::string>{"127.0.0.9 50051 listener"});
        // Has to be set before onConnected, which sends the probe; set later, the probe could
        // already have succeeded.
        if (!r.verified) engine->SetMode("ShakeHands", FakeMotionEngine::Mode::FailedTask);
        adapter->onConnected();
        ASSERT_TRUE(app->WaitFor(r.told));
        if (r.polls) {
            EXPECT_TRUE(Eventually([&] { return adapter->IsPolling(); }));
        }
        // The second handshake may come after the application has been told, so the test waits for
        // at least the expected number and then requires exactly that number.
        ASSERT_TRUE(Eventually([&] { return engine->Args("ShakeHands").size() >= r.shakes; }));
        const auto shakes = engine->Args("ShakeHands");
        ASSERT_EQ(shakes.size(), r.shakes);
        // The first handshake must be the probe, recognised by its client name and its version
        // text, and not the handshake sent after a success.
        EXPECT_NE(shakes[0].find(MotionAdapterBase::PROBE_CLIENT_NAME), std::string::npos);
        EXPECT_NE(shakes[0].find("test_connection_version"), std::string::npos);
        adapter->onDisConnect();
        // Checked without waiting, so the application has to be told before onDisConnect returns.
        EXPECT_EQ(app->Events().back(), "disconnected");
        EXPECT_FALSE(adapter->IsPolling()) << "the hexapod stops its poll; the quadruped never started one";
        // A reported failure is handled by the hexapod, while the quadruped throws NotImplemented.
        EXPECT_EQ(Ran([&] { adapter->onFailed(); }), r.hexapod ? "done" : "throws:NotImplemented");
        adapter->AdapterDisconnectMotion();
    }
    EXPECT_TRUE(console.Contains("robot connect failed!"));
    EXPECT_TRUE(console.Contains("handshake failed, connection verification failed"));
    // The hexapod also connects to the engine's default host.
    auto hexapod = Make<HexapodAdapter>();
    // This form passes no host or port, so the recorded text is the listener's marker alone.
    hexapod->AdapterConnectMotion(std::make_shared<RecordingConnectionListener>());
    EXPECT_EQ(engine->Args("ConnectAsync").back(), "listener");
}

// The engine's hold on its listener must not prolong the adapter's life, or an adapter dropped by
// the application would live on as long as the engine does.
TEST_F(AdapterTest, TheEnginesConnectionListenerLetsTheAdapterGo) {
    // The engine keeps what it was handed; the adapter still ends with its last owner.
    struct Keeper : RobotFake {
        // Keeps a strong reference on purpose, the strictest case for the adapter, and then
        // records the connect as usual.
        Task<void> ConnectAsync(std::string h, std::string p, std::shared_ptr<Core::Motion::IMotionConnectStateListener> l) override {
            kept = l;
            return RobotFake::ConnectAsync(std::move(h), std::move(p), l);
        }
        std::shared_ptr<Core::Motion::IMotionConnectStateListener> kept;
    };
    auto keeper = std::make_shared<Keeper>();
    pm = std::make_shared<ProtocolManager>(keeper);
    auto adapter = Make<HexapodAdapter>();
    std::weak_ptr<HexapodAdapter> weak = adapter;
    // The application gives no listener, yet the engine must receive one: the adapter hands over
    // its own object in any case, which the next check confirms.
    adapter->AdapterConnectMotion("127.0.0.9", "50051", nullptr);
    ASSERT_TRUE(keeper->kept);
    adapter.reset();
    // The engine still holds its listener at this point, so the adapter can only have ended if
    // that object does not own it.
    EXPECT_TRUE(weak.expired());
    keeper->kept->onDisConnect();  // reaches nothing, harms nothing
}

TEST_F(AdapterTest, CameraAndPerceptionOperationsBeyondTheContract) {
    // The quadruped refuses them; the hexapod forwards them (here to a dispatcher without a
    // perception engine, which sends nothing and fails nothing).
    auto quadruped = Make<QuadrupedAdapter>();
    // Wrapped as functions so that each call runs inside Ran, which turns the thrown error into
    // text that can be compared.
    const std::function<void()> refused[] = {
        [&] { quadruped->AdapterSetPtzPosition(1, 2, 3, 4); },
        [&] { quadruped->AdapterMovePtzContinues(1, 2, 3); },
        [&] { quadruped->AdapterConnectPerception(nullptr); },
        [&] { quadruped->AdapterConnectPerception("127.0.0.1", "9090", nullptr); },
        [&] { quadruped->AdapterDisconnectPerception(); },
    };
    for (const auto& op : refused) EXPECT_EQ(Ran(op), "throws:NotImplemented");
    // Built over the fixture's dispatcher, which has a motion engine and no perception engine. The
    // calls must come back normally all the same.
    auto hexapod = Make<HexapodAdapter>();
    hexapod->RobotName("TK 3");
    EXPECT_EQ(hexapod->RobotName(), "TK 3");
    EXPECT_EQ(Ran([&] { hexapod->AdapterSetPtzPosition(1, 2, 3, 4); }), "done");
    EXPECT_EQ(Ran([&] { hexapod->AdapterMovePtzContinues(1, 2, 3); }), "done");
    EXPECT_EQ(Ran([&] { hexapod->AdapterDisconnectPerception(); }), "done");
}

// --- identity, unsupported answers, no dispatcher ------------------------------------------------------

TEST_F(AdapterTest, RobotTypeQueryAnswersUnknownOnFailure) {
    auto adapter = Make<QuadrupedAdapter>();
    // A type without a member is logged by its number, like the facade's lines.
    const std::pair<Core::Common::RobotType, std::string> reported[] = {
        {Core::Common::RobotType::VN, "VN"}, {static_cast<Core::Common::RobotType>(9), "9"}};
    for (const auto& [type, text] : reported) {
        // Changed between queries on the same adapter, so the second answer also shows that the
        // first was not kept and repeated.
        engine->reportedType = type;
        auto ok = adapter->AdapterGetRobotType();
        ASSERT_TRUE(ok.WaitFor(10s));
        EXPECT_EQ(ok.Wait().Value(), type);
        EXPECT_TRUE(console.Contains("QuadrupedAdapter: Got robot type from robot: " + text + "]")) << text;
    }
    engine->SetMode("GetRobotType", FakeMotionEngine::Mode::FailedTask);
    auto failed = adapter->AdapterGetRobotType();
    ASSERT_TRUE(failed.WaitFor(10s));
    EXPECT_EQ(failed.Wait().Value(), Core::Common::RobotType::Unknown);
    // The text of the engine's error has to survive in the log, because the task itself no longer
    // carries it.
    EXPECT_TRUE(console.Contains("Failed to get robot type: fake failure"));
}

// An adapter built with a null dispatcher must stay usable: plain commands do nothing, and queries
// return a task that is already settled with an error, so a caller waiting on it is not stuck.
TEST_F(AdapterTest, WithoutADispatcherNothingIsSentAndNoTaskIsEmpty) {
    for (bool hexapod : {true, false}) {
        std::shared_ptr<MotionAdapterBase> adapter;
        if (hexapod) adapter = std::make_shared<HexapodAdapter>(nullptr);
        else adapter = std::make_shared<QuadrupedAdapter>(nullptr);
        adapter->AdaptSpeedCommand(10);
        adapter->AdapterSetChargingState(true);
        // This query answers directly, not through a task, so the missing dispatcher shows as an
        // empty optional.
        EXPECT_FALSE(adapter->AdapterGetJointsStatus().has_value());
        EXPECT_EQ(Answered(adapter->AdapterGetSystemStatus()), "failed:NotConnected");
        EXPECT_EQ(Answered(adapter->ShakeHands()), "failed:NotConnected");
        EXPECT_EQ(Answered(adapter->AdapterGetWifiStatus()), "failed:NotConnected");
        // The version query is the exception: it succeeds without a dispatcher, where the status
        // queries above fail with NotConnected.
        EXPECT_EQ(Settled(adapter->AdapterGetSYSBVersionInfo()), "ok");
        adapter->AdapterDisconnectMotion();
    }
}

// These operations add no rule of their own, so the fake's fixed answers, such as 57 for the
// battery and E42 for the error, must come through unchanged.
TEST_F(AdapterTest, PlainForwardsHandBackTheEnginesAnswers) {
    auto adapter = Make<HexapodAdapter>();
    EXPECT_EQ(adapter->AdapterGetBatteryLevel().Wait().Value(), 57);
    EXPECT_TRUE(adapter->AdapterGetChargingStatus().Wait().Value());
    EXPECT_EQ(adapter->AdapterGetLatestError().Wait().Value(), std::optional<std::string>("E42"));
    EXPECT_TRUE(adapter->AdapterGetEStopState(mw::common::Empty()).Wait().Value()->is_estop());
    EXPECT_TRUE(adapter->AdapterSetFlashLight(1, true).Wait().Value());
    adapter->AdapterRobotSystemOTA("/tmp/pkg.tgz", nullptr);
    // The record says "null" for the missing callback, so the adapter did not put one of its own
    // in its place.
    EXPECT_EQ(engine->Args("UploadFileAsync"), std::vector<std::string>{"/tmp/pkg.tgz null"});
    std::stop_source stop;
    EXPECT_EQ(Settled(adapter->AdapterSubscribeDualBatteryStatus(500, [](const auto&) {}, stop.get_token())), "ok");
    // Interval, callback and stop token must all arrive; losing the token would leave the caller
    // no way to end the subscription through it.
    EXPECT_EQ(engine->Args("SubscribeDualBatteryStatus"), std::vector<std::string>{"500 callback token"});
    // Makes this one query fail, to show that an engine's error passes through the adapter as it
    // is.
    engine->SetMode("GetJointsActivePVQ", FakeMotionEngine::Mode::FailedTask);
    EXPECT_EQ(Settled(adapter->AdapterGetJointsActivePVQ()), "failed:Timeout");
}

// --- the perception computer's version ---------------------------------------------------------------

class VersionTest : public AdapterTest {
protected:
    // Brings the perception link up before a test asks for versions. It returns void because
    // ASSERT_TRUE can only be used in such a function.
    void Connect() {
        auto l = std::make_shared<::Quorvel::OrvantaBot::Test::RecordingListener>();
        // The robot was created with port 0, for which the system picks a free port, so the actual
        // one has to be asked for here. Success is learned from the listener, not from the
        // returned task.
        perception->ConnectAsync(robot.Host(), std::to_string(robot.Port()), l);
        ASSERT_TRUE(l->WaitFor(::Quorvel::OrvantaBot::Test::RecordingListener::Connected));
    }
    // Lists the services the robot was asked for since its record was last cleared, in order. A
    // request without a service name shows as an empty text instead of throwing.
    std::vector<std::string> AskedPaths() const {
        std::vector<std::string> out;
        for (auto& e : robot.Envelopes("call_service")) out.push_back(e.value("service", ""));
        return out;
    }

    // Declared ahead of the test engine, so that its settings apply when the engine is built.
    Core::ScopedSettings perceptionFast{::Quorvel::OrvantaBot::Test::FastPerception};
    ::Quorvel::OrvantaBot::Testing::SimPerceptionServer robot{{"127.0.0.123", 0}};
    std::shared_ptr<::Quorvel::OrvantaBot::Test::TestEngine> perception =
        std::make_shared<::Quorvel::OrvantaBot::Test::TestEngine>();
};

TEST_F(VersionTest, LinkDownGivesEmptyTextWithoutAskingTheName) {
    // The dispatcher has a perception engine here, but Connect was not called, so this is the case
    // of a link that is down and not of a missing engine.
    pm = std::make_shared<ProtocolManager>(engine, perception);
    for (bool hexapod : {true, false}) {
        auto adapter = Family(hexapod);
        auto version = adapter->AdapterGetRobotSystemVersion(ServiceType::Perception);
        ASSERT_TRUE(version.WaitFor(10s));
        // No link is not an error: the task succeeds with an empty version.
        EXPECT_EQ(version.Wait().Value(), "");
    }
    // The robot's name serves only to build the service path, so it should not be asked for when
    // there is no link to ask over.
    EXPECT_TRUE(engine->Args("GetRobotName").empty());
    // Service kinds other than Perception that have no version to give also answer an empty text
    // in a successful task.
    for (auto other : {ServiceType::Media, ServiceType::Telemetry, ServiceType::System})
        EXPECT_EQ(Make<QuadrupedAdapter>()->AdapterGetRobotSystemVersion(other).Wait().Value(), "");
}

// The robot's name is turned into the first part of the service path, and the version is cut out
// of the project name in the reply.
TEST_F(VersionTest, LinkUpAsksTheNamespaceOfTheRobotsName) {
    Connect();
    pm = std::make_shared<ProtocolManager>(engine, perception);
    struct Row {
        bool hexapod;
        std::string name;
        std::string path;  // "" : nothing asked
        std::string version;
    };
    // "TK 12" becomes TK20_12, and "BF 12" becomes BF_12. An empty name falls back on VN_001 for
    // the quadruped and VN_009 for the hexapod. Names with a slash, and "unit-7", fit no accepted
    // form, so no request is made.
    const Row rows[] = {
        {false, "TK 12", "/TK20_12/system/get_robot_info", "1.4.2"},
        {true, "TK 12", "/TK20_12/system/get_robot_info", "1.4.2"},
        {false, "BF 12", "/BF_12/system/get_robot_info", "1.4.2"},
        {false, "", "/VN_001/system/get_robot_info", "1.4.2"},
        {true, "", "/VN_009/system/get_robot_info", "1.4.2"},
        {true, "../x", "", ""},
        {false, "a/b", "", ""},
        {true, "unit-7", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE((r.hexapod ? "hexapod '" : "quadruped '") + r.name + "'");
        // The link is shared by all rows, so earlier requests have to be dropped for AskedPaths to
        // show this row's alone.
        robot.ClearReceived();
        // The reply is set up only for the path the row expects. For version 1.4.2 the project
        // name is orvanta_perception_v1.4.2, from which the adapter has to return the part after
        // the v.
        if (!r.path.empty())
            robot.OnService(r.path, ::Quorvel::OrvantaBot::Testing::ServiceScript().Values(
                                        {{"result", true}, {"current_project", "orvanta_perception_v" + r.version}}));
        engine->SetName(r.name);
        console.Clear();
        auto adapter = Family(r.hexapod);
        auto version = adapter->AdapterGetSYSBVersionInfo();
        ASSERT_TRUE(version.WaitFor(10s));
        // Also holds for the refused names: they give a successful task with an empty version and
        // a line in the log.
        ASSERT_TRUE(version.Wait().Ok());
        EXPECT_EQ(version.Wait().Value(), r.version);
        if (r.path.empty()) {
            EXPECT_TRUE(AskedPaths().empty());
            EXPECT_TRUE(console.Contains("robot name is not a valid namespace"));
        } else {
            // Exactly one request, so the adapter did not try other namespaces first.
            EXPECT_EQ(AskedPaths(), std::vector<std::string>{r.path});
        }
    }
    // A failed name query fails the task; an answer without success gives empty text.
    engine->SetName("BF 3");
    // The project name would yield a version if it were read, so the empty answer shows that the
    // result flag is checked first.
    robot.OnService("/BF_3/system/get_robot_info",
                    ::Quorvel::OrvantaBot::Testing::ServiceScript().Values({{"result", false}, {"current_project", "x_v9"}}));
    EXPECT_EQ(Make<QuadrupedAdapter>()->AdapterGetSYSBVersionInfo().Wait().Value(), "");
}

TEST_F(VersionTest, MoreQueriesAtOnceThanPoolThreadsAllComplete) {
    // The robot's name comes on a pool thread; a query that waited for it on a pool thread of its
    // own would starve the pool once every thread waits so.
    Connect();
    pm = std::make_shared<ProtocolManager>(engine, perception);
    // Makes the query depend on the pool: the name is delivered by a job that needs a free pool
    // thread.
    engine->AnswerNameOnPool();
    engine->SetName("BF 12");
    robot.OnService("/BF_12/system/get_robot_info", ::Quorvel::OrvantaBot::Testing::ServiceScript().Values(
                                                        {{"result", true}, {"current_project", "orvanta_perception_v2.0.1"}}));
    auto& pool = Core::BackgroundPool();
    // More queries than threads, so that blocking waits would fill the pool completely. With 8
    // threads there are 12 queries.
    const std::size_t queries = pool.ThreadCount() + 4;
    // Every pool thread is held while the queries start, so that their work queues up at once.
    struct Gate {
        // One mutex and one condition variable serve both sides: the jobs count themselves in
        // `held`, and the test sets `release`. The flag stays set, so a job that starts late
        // passes without waiting.
        std::mutex m;
        std::condition_variable cv;
        std::size_t held = 0;
        bool release = false;
        void Open() {
            {
                // The flag is set under the lock, as otherwise a job between its check and its
                // wait could miss the signal. The signal follows after the lock is released, so
                // the woken jobs can take it at once.
                std::lock_guard lock(m);
                release = true;
            }
            cv.notify_all();
        }
    };
    // Shared with the posted jobs, which may still be leaving their wait after the test body has
    // ended.
    auto gate = std::make_shared<Gate>();
    struct OpenAtExit {
        std::shared_ptr<Gate> gate;
        // Opens the gate on every way out of the test. A failed assertion above the normal Open
        // would otherwise leave the pool's threads blocked for the tests that follow; opening
        // twice does no harm.
        ~OpenAtExit() { gate->Open(); }
    } openAtExit{gate};
    // One job per thread. A job does not return until the gate opens, so no thread can take two of
    // them and together they occupy the whole pool.
    for (std::size_t i = 0; i < pool.ThreadCount(); ++i)
        pool.Post([gate] {
            std::unique_lock lock(gate->m);
            ++gate->held;
            // Wakes the test, which waits on the same condition variable for the count to be
            // complete.
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->release; });
        });
    {
        std::unique_lock lock(gate->m);
        // The queries must not start before every thread is held, or a free thread could serve
        // them one by one and the starvation would not be provoked.
        ASSERT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->held == pool.ThreadCount(); }));
    }
    // Keeps the adapters alive until their versions have arrived, so the test does not depend on
    // what a query does when its adapter is gone.
    std::vector<std::shared_ptr<MotionAdapterBase>> adapters;
    std::vector<Task<std::string>> versions;
    for (std::size_t i = 0; i < queries; ++i) {
        if (i % 2) adapters.push_back(Make<HexapodAdapter>());
        else adapters.push_back(Make<QuadrupedAdapter>());
        // Has to return while no pool thread is free. A call that waited for the name here would
        // hang, since the gate opens only after the loop.
        versions.push_back(adapters.back()->AdapterGetSYSBVersionInfo());
    }
    // Releases all threads together onto the queued work. The jobs that deliver the names can only
    // run if the queries do not sit on every thread waiting for them.
    gate->Open();
    for (auto& v : versions) {
        // With a starved pool nothing would ever complete, so the time limit turns a deadlock into
        // a failed test.
        ASSERT_TRUE(v.WaitFor(20s)) << "the pool starved";
        EXPECT_EQ(v.Wait().Value(), "2.0.1");
    }
}

}  // namespace
}  // namespace orvanta_adapters_test
