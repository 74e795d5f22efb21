// The state machines on their own: the mapping of every reported field, speed rounding, the error
// and extended-error reports, the enable callbacks, the battery reports; MotionState and the SDK's
// enumerations.

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "orvanta/adapters/basic_system_state_machine.h"
#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/adapters/sport_state_machine.h"
#include "orvanta/platform/console.h"

namespace orvanta_adapters_test {
namespace {

using namespace ::Quorvel::OrvantaBot::SDK;
using API::MotionState;
using API::SportStateMachine;
using Core::BasicSystemStateMachine;
using namespace Core::Common;

// Feeds hand-built status replies straight into the sport and battery state machines and checks
// what their listeners are told. Both machines are built with a null manager, so no robot or link
// takes part. A sport update takes the status, an optional extended error and an optional error
// text; recording listeners turn the callbacks into short strings that are compared in order. The
// machines remember what they last saw, so the order of updates within a test is part of what it
// checks. The constant exists for its initializer, which hands the environment to googletest
// before the tests run; googletest then owns and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileLogEnvironment);

// --- MotionState and the enumerations ------------------------------------------------------------

TEST(MotionStateTest, AFreshSnapshotHoldsTheInitialValues) {
    const MotionState s;
    EXPECT_EQ(s.RobotEnableState(), Core::RobotEnableState::Disabled);
    EXPECT_EQ(s.CurScene(), RobotSceneType::Walking);
    EXPECT_EQ(s.ControlType(), RobotControlType::Joy_Mode);
    EXPECT_EQ(s.PostureState(), RobotPostureType::NullPosture);
    // A value-initialised std::array holds four zeros, so this pins the start position to 0, 0, 0,
    // 0 and not to unset memory.
    EXPECT_EQ(s.RobotPosition(), (std::array<double, 4>{}));
    EXPECT_EQ(s.ObstacleDirection(), (std::array<float, 4>{}));
    EXPECT_EQ(s.ChargePilePositionState(), ChargePilePositionState::NULL_CHARGE_POSITION);
    EXPECT_EQ(s.ChargePileSwitchState(), ChargePileSwitchState::Null_Charge_Pile_Switch_State);
    EXPECT_EQ(s.SceneSwitchState(), Core::RobotSceneSwitchState::Null_Switch);
    EXPECT_EQ(s.JointCalibrateState(), Core::JointCalibrationState::Null_State);
    EXPECT_EQ(s.LegShape(), RobotLegShapeType::Null_Leg_Shape);
    EXPECT_EQ(s.CurSpeed(), 0.0f);
    EXPECT_EQ(s.MaxHeight(), 0.0f);
    // The flags are joined with "or", so one that starts as true fails the line, but the message
    // doesn't tell which one it was.
    EXPECT_FALSE(s.IsEmergency() || s.AvoidObstacle() || s.UWBState() || s.BionicActionState() || s.EStopState());
    EXPECT_EQ(s.ErrorCode(), 0);
    EXPECT_EQ(s.CommunicationDuration(), 0);
}

// The update methods take an optional vector, while the snapshot holds a fixed array of four. Any
// other length is refused as a whole: nothing is cut off, padded or partly written.
TEST(MotionStateTest, OnlyArraysOfExactlyFourValuesAreStoredAndAsCopies) {
    MotionState s;
    // Three values and five values are both tried, so a check for "at least four" or "at most
    // four" alone would fail here.
    s.UpdatePosition(std::vector<double>{1, 2, 3});
    s.UpdatePosition(std::vector<double>{1, 2, 3, 4, 5});
    s.UpdatePosition(std::nullopt);
    s.UpdateObstacleDirection(std::vector<float>{1, 2, 3});
    s.UpdateObstacleDirection(std::nullopt);
    EXPECT_EQ(s.RobotPosition(), (std::array<double, 4>{}));
    EXPECT_EQ(s.ObstacleDirection(), (std::array<float, 4>{}));
    std::vector<double> position{1, 2, 3, 4};
    std::vector<float> directions{0.1f, 0.2f, 0.3f, 0.4f};
    s.UpdatePosition(position);
    s.UpdateObstacleDirection(directions);
    // The sources are changed after the update. If the snapshot referred to the caller's vectors,
    // the 99 would show up in the comparisons below.
    position[0] = 99;
    directions[0] = 99;
    EXPECT_EQ(s.RobotPosition(), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.ObstacleDirection(), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(MotionStateTest, EnumerationPropertiesStoreAnyNumberAndACopyIsItsOwn) {
    MotionState s;
    s.UpdateCurScene(static_cast<RobotSceneType>(9));  // not a scene of the SDK, stored as given
    s.UpdateEnableState(static_cast<Core::RobotEnableState>(77));
    // The copy is taken while the scene is 9. The original then moves on to Stairs, and the copy
    // must still answer 9 and 77, so the two share no storage.
    MotionState copy = s;
    s.UpdateCurScene(RobotSceneType::Stairs);
    EXPECT_EQ(static_cast<int>(copy.CurScene()), 9);
    EXPECT_EQ(static_cast<int>(copy.RobotEnableState()), 77);
    EXPECT_EQ(s.CurScene(), RobotSceneType::Stairs);
    // A number that has no name is printed as its decimal digits, so an unexpected scene still
    // gives readable text.
    EXPECT_EQ(Core::ToString(static_cast<RobotSceneType>(9)), "9");
}

// Pins the numeric values, gaps included: Nav_Mode is 2 and ASSIST_Mode is 4. Inserting or
// reordering an enumerator without an explicit number shifts the ones after it and fails here.
TEST(MotionTypesTest, NumbersAreTheSdksOwn) {
    struct Row {
        int actual;
        int expected;
        const char* name;
    };
    const Row rows[] = {
        {int(RobotControlType::Unknown_Mode), 0, "Unknown_Mode"}, {int(RobotControlType::Joy_Mode), 1, "Joy_Mode"},
        {int(RobotControlType::Nav_Mode), 2, "Nav_Mode"}, {int(RobotControlType::ASSIST_Mode), 4, "ASSIST_Mode"},
        {int(RobotSceneType::Lie_Down), 1, "Lie_Down"}, {int(RobotSceneType::Pose_Adjust), 8, "Pose_Adjust"},
        {int(RobotSceneType::Stone), 10, "Stone"}, {int(RobotSceneType::Stand_Still), 12, "Stand_Still"},
        {int(RobotSceneType::Car_Mode), 14, "Car_Mode"}, {int(RobotSceneType::FALL_Recovery), 20, "FALL_Recovery"},
        {int(RobotPostureType::NullPosture), -1, "NullPosture"}, {int(RobotPostureType::Falling), 4, "Falling"},
        {int(Core::BionicActionType::SHAKE_HAND), 2, "SHAKE_HAND"}, {int(Core::BionicActionType::BACK_FLIP), 103, "BACK_FLIP"},
        {int(Core::LightEmojiStyles::EMOJI_CHARGING), 10, "EMOJI_CHARGING"}, {int(Core::LightEmojiStyles::EMOJI_HENG), 21, "EMOJI_HENG"},
        {int(Core::RobotEnableState::Enabled), 10, "Enabled"}, {int(Core::RobotEnableState::Disabled), 13, "Disabled"},
        {int(ChargePileSwitchState::Enter_Pile_Failed), 6, "Enter_Pile_Failed"},
        {int(ChargePilePositionState::CHARGE_POSITION_Find_Failed), 4, "CHARGE_POSITION_Find_Failed"},
        {int(RobotLegShapeType::C_Shape), 2, "C_Shape"}, {int(ServiceType::System), 10, "System"},
        {int(CommandType::ClearFaults), 210, "ClearFaults"},
    };
    // The name is streamed because the values are compared as plain integers, so a failure would
    // otherwise not say which enumerator is off.
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
    EXPECT_EQ(Core::ToString(RobotControlType::Follow_Mode), "Follow_Mode");
    EXPECT_EQ(Core::ToString(Core::LightEmojiStyles::EMOJI_WINK), "EMOJI_WINK");
}

// --- SportStateMachine -----------------------------------------------------------------------------

class SportTest : public ::testing::Test {
protected:
    // Without a registered listener the machine maps nothing, so the fixture registers one before
    // each test. Googletest builds a new fixture for each test, so no stored state passes from one
    // to the next.
    void SetUp() override { sport.RegisterMotionState(listener); }
    // One cycle with `status`, no error text and no extended error.
    MotionState Cycle(const mcs::CommonStatusReply& status) {
        // The empty text means "answered, no error", while nullopt for the extended error means
        // "no answer". Each call therefore also records an "error 0 ''" at the listener.
        sport.UpdateCommonStatus(status, std::nullopt, std::string());
        // Returns a copy, so a result kept by a test isn't changed by later cycles. The snapshot
        // comes from the listener, which must be the registered one and must have been called at
        // least once.
        return *listener->Snapshot();
    }

    SportStateMachine sport{nullptr};
    std::shared_ptr<RecordingMotionListener> listener = std::make_shared<RecordingMotionListener>();
};

// Sends one field per row through a whole update and reads it back from the snapshot the listener
// got. Rows for numbers outside a table check that the previous value stays, not that a default is
// put in.
TEST_F(SportTest, EveryReportedFieldReachesTheSnapshotThroughItsTable) {
    // The getter returns int so that enumerations, flags and plain numbers fit in one table. Flags
    // that belong together are packed as bits: emergency expects 1 + 2 * 1 = 3, and a result of 1
    // or 2 would mean that just one of the two was set.
    struct Row {
        const char* what;
        std::function<void(mcs::CommonStatusReply&)> set;
        std::function<int(const MotionState&)> get;
        int expected;
    };
    // The cast lets a row send a number the enumeration doesn't have, such as 55, as a robot with
    // other firmware values could. The setter lambdas below do the same.
    auto scene = [](int v) { return [v](mcs::CommonStatusReply& s) { s.set_cur_scene(static_cast<mcs::SceneType>(v)); }; };
    auto sceneOf = [](const MotionState& m) { return int(m.CurScene()); };
    auto joy = [](int v) { return [v](mcs::CommonStatusReply& s) { s.set_joy_mode(static_cast<mcs::NavOrJoy>(v)); }; };
    auto controlOf = [](const MotionState& m) { return int(m.ControlType()); };
    auto posture = [](int v) { return [v](mcs::CommonStatusReply& s) { s.set_belie_or_stand(static_cast<mcs::BodyPostureState>(v)); }; };
    auto postureOf = [](const MotionState& m) { return int(m.PostureState()); };
    auto driver = [](int v) { return [v](mcs::CommonStatusReply& s) { s.set_driver_enable_state(static_cast<mcs::DriverEnableState>(v)); }; };
    auto enableOf = [](const MotionState& m) { return int(m.RobotEnableState()); };
    // Writes both charge values in one go. Calling the mutable accessor also makes the charge
    // status present in the reply, which is what separates these rows from the "no charge status"
    // row.
    auto pile = [](int pos, int sw) {
        return [=](mcs::CommonStatusReply& s) {
            s.mutable_charge_status()->set_position_state(static_cast<mcs::ChargePositionState>(pos));
            s.mutable_charge_status()->set_charge_switch_state(static_cast<mcs::ChargeSwitchState>(sw));
        };
    };
    // Rows run in order on one state machine: "keeps" rows see the value the row before left.
    const Row rows[] = {
        {"snow keeps the initial Walking", scene(mcs::snow), sceneOf, 2},
        {"rough gives Slope", scene(mcs::rough), sceneOf, 5},
        {"rl_walk gives RlWalk", scene(mcs::rl_walk), sceneOf, 4},
        {"pose_adjust gives Pose_Adjust", scene(mcs::pose_adjust), sceneOf, 8},
        {"stone keeps Pose_Adjust", scene(mcs::stone), sceneOf, 8},
        {"stand_still", scene(mcs::stand_still), sceneOf, 12},
        {"car_mode keeps its number", scene(mcs::car_mode), sceneOf, 14},
        {"recovery keeps its number", scene(mcs::recovery), sceneOf, 20},
        {"a value without a row keeps", scene(55), sceneOf, 20},
        {"joy_control gives Joy_Mode", joy(mcs::joy_control), controlOf, 1},
        {"nav_control gives Nav_Mode", joy(mcs::nav_control), controlOf, 2},
        {"nall_control gives Unknown_Mode", joy(mcs::nall_control), controlOf, 0},
        {"uwb_control gives Follow_Mode", joy(mcs::uwb_control), controlOf, 3},
        {"joy 9 keeps", joy(9), controlOf, 3},
        {"NULL_POSTURE keeps the initial Lie_Down", posture(mcs::NULL_POSTURE), postureOf, 1},
        {"ST_LY_SWITCHING", posture(mcs::ST_LY_SWITCHING), postureOf, 0},
        {"STANDUP", posture(mcs::STANDUP), postureOf, 2},
        {"CRAWL", posture(mcs::CRAWL), postureOf, 3},
        {"FALL_RECOVER", posture(mcs::FALL_RECOVER), postureOf, 4},
        {"enabled", driver(mcs::enabled), enableOf, 10},
        {"enabling", driver(mcs::enabling), enableOf, 11},
        {"enable_failed", driver(mcs::enable_failed), enableOf, 12},
        {"driver 7 keeps", driver(7), enableOf, 12},
        {"disabled", driver(mcs::disabled), enableOf, 13},
        {"switch state in range", [](auto& s) { s.set_cur_scene_switch_state(mcs::failed); },
         [](const MotionState& m) { return int(m.SceneSwitchState()); }, 3},
        {"switch state 4 keeps", [](auto& s) { s.set_cur_scene_switch_state(static_cast<mcs::SceneSwitchState>(4)); },
         [](const MotionState& m) { return int(m.SceneSwitchState()); }, 3},
        {"calibration", [](auto& s) { s.set_calibrate_pos_state(mcs::calibrate_success); },
         [](const MotionState& m) { return int(m.JointCalibrateState()); }, 2},
        {"leg shape", [](auto& s) { s.set_cur_leg_shape(mcs::x_shape); }, [](const MotionState& m) { return int(m.LegShape()); }, 1},
        {"leg shape 3 keeps", [](auto& s) { s.set_cur_leg_shape(static_cast<mcs::LegShape>(3)); },
         [](const MotionState& m) { return int(m.LegShape()); }, 1},
        {"pile position", pile(mcs::position_online, mcs::entering_tile),
         [](const MotionState& m) { return int(m.ChargePilePositionState()); }, 3},
        {"pile switch", pile(mcs::position_online, mcs::entering_tile),
         [](const MotionState& m) { return int(m.ChargePileSwitchState()); }, 5},
        {"pile switch entering_failed", pile(mcs::position_online, mcs::entering_failed),
         [](const MotionState& m) { return int(m.ChargePileSwitchState()); }, 6},
        {"pile position 5 keeps", pile(5, 9), [](const MotionState& m) { return int(m.ChargePilePositionState()); }, 3},
        {"pile switch 9 keeps", pile(5, 9), [](const MotionState& m) { return int(m.ChargePileSwitchState()); }, 6},
        {"no charge status keeps the pile", [](auto&) {}, [](const MotionState& m) { return int(m.ChargePileSwitchState()); }, 6},
        {"error code", [](auto& s) { s.set_error_code(-17); }, [](const MotionState& m) { return m.ErrorCode(); }, -17},
        {"emergency sets both flags", [](auto& s) { s.set_emergency(true); },
         [](const MotionState& m) { return int(m.IsEmergency()) + 2 * int(m.EStopState()); }, 3},
        {"guardian switch, not avoidance", [](auto& s) { s.set_avoidance(true); },
         [](const MotionState& m) { return int(m.AvoidObstacle()); }, 0},
        {"guardian switch", [](auto& s) { s.set_guardian_switch(true); }, [](const MotionState& m) { return int(m.AvoidObstacle()); }, 1},
        {"uwb and salute", [](auto& s) { s.set_uwb_state(true); s.set_salute_state(true); },
         [](const MotionState& m) { return int(m.UWBState()) + 2 * int(m.BionicActionState()); }, 3},
        {"net time gap", [](auto& s) { s.set_net_time_gap(123456); },
         [](const MotionState& m) { return int(m.CommunicationDuration()); }, 123456},
    };
    // Order matters. The stone row expects 8 because pose_adjust stored 8 just before it, and
    // scene 55 expects 20 because recovery stored 20. Moving, removing or inserting a row can
    // change what a later "keeps" row must expect.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh reply for each row leaves the other fields at their protobuf defaults and the
        // charge status absent, so a kept value comes from the machine's memory and not from the
        // message.
        mcs::CommonStatusReply status;
        row.set(status);
        EXPECT_EQ(row.get(Cycle(status)), row.expected);
    }
}

// Sub-messages and scalars behave differently when a reply leaves them out: protobuf can tell that
// a sub-message is absent, and the old array is kept, while an unset height simply reads as 0 and
// is stored.
TEST_F(SportTest, PositionAndGuardianRatiosAreCopiedWhenPresentAndKeptWhenAbsent) {
    mcs::CommonStatusReply s;
    auto* p = s.mutable_position();
    p->set_x(1), p->set_y(2), p->set_z(3), p->set_w(4);
    // The array order is left, front, right, rear. The four ratios differ so that a swapped pair
    // would be noticed.
    auto* g = s.mutable_guardian_velocity_decay_ratio();
    g->set_left_ratio(0.1f), g->set_front_ratio(0.2f), g->set_right_ratio(0.3f), g->set_rear_ratio(0.4f);
    s.set_cur_height(0.42f), s.set_max_height(0.6f), s.set_max_speed(1.5f);
    auto m = Cycle(s);
    EXPECT_EQ(m.RobotPosition(), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(m.ObstacleDirection(), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(m.CurHeight(), 0.42f);
    EXPECT_EQ(m.MaxHeight(), 0.6f);
    EXPECT_EQ(m.MaxSpeed(), 1.5f);
    // An empty reply has neither position nor ratios. The arrays must survive it, or one reply
    // without them would move the robot to the origin in the snapshot.
    m = Cycle(mcs::CommonStatusReply());
    EXPECT_EQ(m.RobotPosition(), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(m.ObstacleDirection(), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(m.CurHeight(), 0.0f);  // scalars are taken every cycle
}

TEST(SportRoundingTest, SpeedRoundsToTwoDecimalsHalvesToEven) {
    // 0.125, 0.375 and -0.125 are exact in binary, so they are true ties: 12.5 goes to the even 12
    // and 37.5 to the even 38. Rounding halves away from zero would give 0.13 for the first row.
    // The results are compared exactly, so each must be the float nearest to its two-decimal
    // value.
    const std::pair<float, float> rows[] = {{0.125f, 0.12f}, {0.135f, 0.14f}, {0.375f, 0.38f}, {-0.125f, -0.12f},
                                            {1.0f, 1.0f},     {0.3333f, 0.33f}, {0.0f, 0.0f}};
    for (auto [in, out] : rows) EXPECT_EQ(SportStateMachine::RoundSpeed(in), out) << in;
    // NaN compares unequal to everything, itself included, so it can't be a table row and needs
    // its own check.
    EXPECT_TRUE(std::isnan(SportStateMachine::RoundSpeed(std::numeric_limits<float>::quiet_NaN())));
}

// A text error is news once, until the text changes. The "no error" answer is not held back like
// that and is passed on in each cycle that brings it.
TEST_F(SportTest, ErrorTextIsReportedOnceAsNewAndNoErrorEveryCycle) {
    mcs::CommonStatusReply s;
    // Three different answers: none is a query that failed, empty is a robot without an error, and
    // fault is a standing error. Mixing up the first two would clear an error whenever a query
    // fails.
    const std::optional<std::string> none, empty = std::string(), fault = std::string("E_MOTOR");
    sport.UpdateCommonStatus(s, std::nullopt, empty);
    sport.UpdateCommonStatus(s, std::nullopt, empty);
    sport.UpdateCommonStatus(s, std::nullopt, fault);
    sport.UpdateCommonStatus(s, std::nullopt, fault);
    sport.UpdateCommonStatus(s, std::nullopt, none);  // the query gave no answer: nothing said
    // Still no news: the unanswered cycle before it left the stored text at E_MOTOR, so this one
    // compares equal.
    sport.UpdateCommonStatus(s, std::nullopt, fault);
    sport.UpdateCommonStatus(s, std::nullopt, empty);
    sport.UpdateCommonStatus(s, std::nullopt, fault);  // back after a cycle without it: news again
    // Eight updates give five reports: two for the empty texts, one for the first fault, none for
    // the next three updates, then one for the empty text and one for the returning fault.
    EXPECT_EQ(listener->Errors(), (std::vector<std::string>{"error 0 ''", "error 0 ''", "error -1 'E_MOTOR'", "error 0 ''",
                                                            "error -1 'E_MOTOR'"}));
    EXPECT_EQ(sport.ErrorMsg(), "E_MOTOR");
    EXPECT_EQ(listener->StateCount(), 8u);  // the state every cycle, changed or not
}

// An extended error is reported when it differs from the stored one, and a return to -1 counts as
// a change too, so the listener learns that the error has gone.
TEST_F(SportTest, ExtendedErrorsAreReportedWhenTheyChangeInHexadecimal) {
    mcs::CommonStatusReply s;
    const std::optional<std::string> none;
    // The first -1 triple equals the starting state and is silent, and so is the second 258. That
    // leaves three reports from five updates.
    for (auto ext : {Ext(-1, -1, -1), Ext(258, 3, 7), Ext(258, 3, 7), Ext(-1, -1, -1), Ext(0x7FFFFFFF, 0x1ABCD, 2)})
        sport.UpdateCommonStatus(s, ext, none);
    sport.UpdateCommonStatus(s, mcs::ErrorExtReply(), none);  // no value: skipped
    sport.UpdateCommonStatus(s, std::nullopt, none);          // no answer: skipped
    // 258 is 0x102, padded to eight digits. The sub code is padded to four, so 3 becomes 0x0003,
    // but longer values are not cut: 0x1ABCD keeps five digits and -1 shows all eight. The joint
    // index stays decimal.
    EXPECT_EQ(listener->Errors(),
              (std::vector<std::string>{"ext 0x00000102 0x0003 7", "ext 0xFFFFFFFF 0xFFFFFFFF -1", "ext 0x7FFFFFFF 0x1ABCD 2"}));
    // The two skipped updates left the stored triple alone, so the getters still answer with the
    // last real error.
    EXPECT_EQ(sport.ErrorCode(), 0x7FFFFFFF);
    EXPECT_EQ(sport.SubErrorCode(), 0x1ABCD);
    EXPECT_EQ(sport.JointIndex(), 2);
}

// The machine compares with what the current registration has been told, not with what the robot
// said earlier. Otherwise an app that subscribes during a fault would never hear of it.
TEST_F(SportTest, ANewRegistrationIsToldOfTheStandingErrors) {
    mcs::CommonStatusReply s;
    const std::optional<std::string> fault = std::string("E_HOT");
    sport.UpdateCommonStatus(s, Ext(258, 3, 7), fault);
    auto second = std::make_shared<RecordingMotionListener>();
    // Registering again replaces the first listener without an unregister call. The next update
    // tells the second listener both errors and the one after it tells none, while the first list
    // stays at its two old entries.
    sport.RegisterMotionState(second);
    sport.UpdateCommonStatus(s, Ext(258, 3, 7), fault);
    sport.UpdateCommonStatus(s, Ext(258, 3, 7), fault);
    EXPECT_EQ(second->Errors(), (std::vector<std::string>{"error -1 'E_HOT'", "ext 0x00000102 0x0003 7"}));
    EXPECT_EQ(listener->Errors(), (std::vector<std::string>{"error -1 'E_HOT'", "ext 0x00000102 0x0003 7"}));
}

// With nobody registered an update leaves no trace, not even in the stored error text and code.
// The next registration therefore starts from a fresh snapshot and meets a standing error as news.
TEST_F(SportTest, WithoutAListenerNothingIsMappedOrStoredAndEachRegistrationHasItsOwnSnapshot) {
    Cycle(mcs::CommonStatusReply());
    // Keeps hold of the first registration's snapshot, to show below that it outlives the
    // registration and is not reused for the next one.
    auto first = listener->Snapshot();
    sport.UnRegisterMotionState();
    EXPECT_EQ(sport.CurrentMotionState(), nullptr);
    mcs::CommonStatusReply s;
    s.set_cur_scene(mcs::stairs);
    // Both values would be news to a listener. The stored text stays empty and the code stays at
    // -1, which shows that they were dropped and not merely left unreported.
    sport.UpdateCommonStatus(s, Ext(258, 3, 7), std::string("E1"));
    EXPECT_EQ(sport.ErrorMsg(), "");
    EXPECT_EQ(sport.ErrorCode(), -1);
    auto again = std::make_shared<RecordingMotionListener>();
    sport.RegisterMotionState(again);
    sport.UpdateCommonStatus(mcs::CommonStatusReply(), std::nullopt, std::nullopt);
    // Compares the pointers, not the contents: the new registration must have an object of its
    // own.
    EXPECT_NE(again->Snapshot(), first);
    EXPECT_EQ(again->Snapshot()->CurScene(), RobotSceneType::Walking);  // stairs came while nobody listened
    EXPECT_EQ(first->CurScene(), RobotSceneType::Walking);               // the old snapshot stays the app's to keep
}

// An exception from the app's callback must not escape from the update or take the error reports
// of the same cycle with it.
TEST_F(SportTest, AThrowingListenerIsLoggedAndTheCycleGoesOn) {
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
    // The hook is given the name of the call and throws for the state callback alone, so the two
    // error reports can still be recorded.
    listener->hook = [](const std::string& call) {
        if (call == "state") throw std::runtime_error("app bug");
    };
    sport.UpdateCommonStatus(mcs::CommonStatusReply(), Ext(1, 2, 3), std::string("E9"));
    EXPECT_EQ(listener->Errors(), (std::vector<std::string>{"error -1 'E9'", "ext 0x00000001 0x0002 3"}));
    bool logged = false;
    // Looks through the captured entries for both the callback's name and the exception's text,
    // since the log line is the one place where the app's mistake becomes visible.
    for (const auto& e : console.Entries()) logged |= e.text.find("onMotionStateCallback listener error : app bug") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Writes the three callbacks into one list, so that their order can be checked as well as their
// number. It has no lock, as the tests call the update on their own thread.
class RecordingEnableListener : public API::IEnableStateListener {
public:
    std::vector<std::string> calls;
    void OnRobotEnabled() override { calls.push_back("enabled"); }
    void OnRobotDisable() override { calls.push_back("disabled"); }
    void OnEnableError(const std::string& code) override { calls.push_back("error " + code); }
};

TEST_F(SportTest, EnableCallbacksFollowTheDriverStateOnlyWithAListener) {
    auto enable = std::make_shared<RecordingEnableListener>();
    // Error text and extended error are left out, so a cycle here differs from the last one in the
    // driver state alone.
    auto cycle = [&](mcs::DriverEnableState d) {
        mcs::CommonStatusReply s;
        s.set_driver_enable_state(d);
        sport.UpdateCommonStatus(s, std::nullopt, std::nullopt);
    };
    cycle(mcs::enabled);  // no listener: not stored, so seen again below
    sport.RegisterEnableState(enable);
    // Five cycles give three callbacks: the first enabled is news, the second is a repeat,
    // enabling has no callback of its own, and enable_failed and disabled have one each.
    for (auto d : {mcs::enabled, mcs::enabled, mcs::enabling, mcs::enable_failed, mcs::disabled}) cycle(d);
    sport.UnRegisterEnableState();
    // A change from disabled to enabled that would be news, had the listener not been removed just
    // before.
    cycle(mcs::enabled);
    EXPECT_EQ(enable->calls, (std::vector<std::string>{"enabled", "error enable failed", "disabled"}));
}

TEST_F(SportTest, WrittenErrorStateAndEnableStateAreWhatTheNextCycleComparesWith) {
    auto enable = std::make_shared<RecordingEnableListener>();
    sport.RegisterEnableState(enable);
    mcs::CommonStatusReply s;
    s.set_driver_enable_state(mcs::enabled);
    // Uses up the first cycle after the registration, so that the reports checked below depend on
    // the written values and not on the listener being new.
    Cycle(s);  // the registration's first cycle: enabled, no text, no extended error
    sport.ErrorMsg("E_OLD");
    sport.ErrorCode(258);
    sport.SubErrorCode(3);
    sport.JointIndex(7);
    sport.EnableState(mcs::disabled);
    EXPECT_EQ(sport.ErrorMsg(), "E_OLD");
    EXPECT_EQ(sport.ErrorCode(), 258);
    EXPECT_EQ(sport.SubErrorCode(), 3);
    EXPECT_EQ(sport.JointIndex(), 7);
    EXPECT_EQ(sport.EnableState(), mcs::disabled);
    // Drops the "error 0 ''" of the first cycle. The enable listener is not cleared, which is why
    // its list below begins with the "enabled" from that cycle.
    listener->Clear();
    // The robot reports what was written: no news; then what it reported before: news.
    s.set_driver_enable_state(mcs::disabled);
    sport.UpdateCommonStatus(s, Ext(258, 3, 7), std::string("E_OLD"));
    s.set_driver_enable_state(mcs::enabled);
    // Differs from the written values in the text, the extended error and the driver state, so
    // each of the three is reported once. Without the writes, enabled would have been a repeat of
    // the first cycle.
    sport.UpdateCommonStatus(s, Ext(-1, -1, -1), std::string("E_NEW"));
    EXPECT_EQ(listener->Errors(), (std::vector<std::string>{"error -1 'E_NEW'", "ext 0xFFFFFFFF 0xFFFFFFFF -1"}));
    EXPECT_EQ(enable->calls, (std::vector<std::string>{"enabled", "enabled"}));
}

// --- BasicSystemStateMachine -----------------------------------------------------------------------

TEST(BatteryTest, ReportsChangesAndTheFirstReadingOfEveryRegistration) {
    BasicSystemStateMachine basic(nullptr);
    auto listener = std::make_shared<RecordingBatteryListener>();
    basic.UpdateBasicSystemStatus(Battery(57.9f, mcs::charging));  // nobody listens: seen, not reported
    basic.RegisterBasicSystemInfo(listener);
    basic.UpdateBasicSystemStatus(Battery(57.9f, mcs::charging));  // unchanged, but new to the listener
    basic.UpdateBasicSystemStatus(Battery(57.9f, mcs::charging));
    // 57.9 was told as 57, as the fraction is cut off and not rounded. Here both parts change, and
    // charge_finished counts as not charging, which gives "false 56".
    basic.UpdateBasicSystemStatus(Battery(56.0f, mcs::charge_finished));
    basic.UpdateBasicSystemStatus(mcs::CommonStatusReply());  // no battery information
    basic.UnRegisterBasicSystemInfo();
    basic.UpdateBasicSystemStatus(Battery(0, mcs::uncharge));
    auto second = std::make_shared<RecordingBatteryListener>();
    basic.RegisterBasicSystemInfo(second);
    basic.UpdateBasicSystemStatus(Battery(0, mcs::uncharge));  // 0 % and not charging: still told
    EXPECT_EQ(listener->Calls(), (std::vector<std::string>{"true 57", "false 56"}));
    EXPECT_EQ(second->Calls(), (std::vector<std::string>{"false 0"}));
}

// Converting a float to an integer type that can't hold it is undefined behaviour in C++, so such
// levels must be sorted out before the cast.
TEST(BatteryTest, ALevelThatIsNotAFiniteInt32IsNeverConverted) {
    BasicSystemStateMachine basic(nullptr);
    auto listener = std::make_shared<RecordingBatteryListener>();
    basic.RegisterBasicSystemInfo(listener);
    // 3e9 is finite but larger than the int32 maximum of 2147483647, so a check for NaN and
    // infinity alone would let it through to the cast.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 3e9f, -3e9f})
        basic.UpdateBasicSystemStatus(Battery(bad, mcs::charging));
    EXPECT_TRUE(listener->Calls().empty());
    basic.UpdateBasicSystemStatus(Battery(-0.9f, mcs::charging));  // truncated toward zero
    EXPECT_EQ(listener->Calls(), (std::vector<std::string>{"true 0"}));
}

TEST(BatteryTest, OnlyLevelsFromZeroToOneHundredReachTheListener) {
    // Each row follows a reported 50 %: a level that is none is skipped with a warning and leaves
    // the pair as it was, so the next 50 % is no news.
    struct Row {
        // The expected report is text in the listener's own format, or null when the level must be
        // dropped.
        float level;
        const char* heard;  // nullptr: skipped
    };
    const Row rows[] = {
        {1000000000.0f, nullptr}, {-250.0f, nullptr}, {250.0f, nullptr}, {101.0f, nullptr}, {-1.0f, nullptr},
        {std::numeric_limits<float>::quiet_NaN(), nullptr}, {0.0f, "false 0"}, {100.0f, "false 100"},
        {100.9f, "false 100"}, {-0.5f, "false 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
        BasicSystemStateMachine basic(nullptr);
        auto listener = std::make_shared<RecordingBatteryListener>();
        basic.RegisterBasicSystemInfo(listener);
        // The row's level stands between two readings of 50. If it is accepted, the second 50 is a
        // change again and gives three reports, as in 50, 0, 50. If it is skipped, the second 50
        // is a repeat and one report remains.
        basic.UpdateBasicSystemStatus(Battery(50.0f, mcs::uncharge));
        basic.UpdateBasicSystemStatus(Battery(row.level, mcs::uncharge));
        basic.UpdateBasicSystemStatus(Battery(50.0f, mcs::uncharge));
        std::vector<std::string> expected{"false 50"};
        // The range applies to the whole number after truncation: 100.9 becomes 100 and -0.5
        // becomes 0, and both are told, while 101 and -1 are dropped.
        if (row.heard) expected.insert(expected.end(), {row.heard, "false 50"});
        EXPECT_EQ(listener->Calls(), expected);
        // Checks both directions: a skipped level must leave the warning, and an accepted one must
        // not. The console capture is made anew for each row, so an earlier warning can't count.
        EXPECT_EQ(console.Contains("battery level out of range, skipped"), row.heard == nullptr);
    }
    // The integer form keeps the same range.
    BasicSystemStateMachine basic(nullptr);
    auto listener = std::make_shared<RecordingBatteryListener>();
    basic.RegisterBasicSystemInfo(listener);
    // This overload takes the level and the charging flag directly, without a status message. Of
    // the six levels just 100 lies in the range, so one report is expected.
    for (std::int32_t level : {1000000000, -250, 250, 101, -1, 100}) basic.UpdateBasicSystemStatus(level, true);
    EXPECT_EQ(listener->Calls(), (std::vector<std::string>{"true 100"}));
}

}  // namespace
}  // namespace orvanta_adapters_test
