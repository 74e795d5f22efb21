/*
 * Turns the motion and device enums into text. Most overloads hold a static table of value and
 * name pairs and pass it to the shared Name lookup; the light style overload picks its text by
 * position instead. A value without an entry comes back as its decimal number, so an unexpected
 * value still gives readable output and no error.
 */
#include "orvanta/adapters/motion_types.h"

#include <utility>

namespace Quorvel::OrvantaBot::SDK::Core {
namespace {

// Takes the table by reference to an array, so N is deduced and adding a row needs no count
// elsewhere. The search is linear and the first match wins, which is cheap for tables of this
// size.
template <class E, std::size_t N>
std::string Name(E v, const std::pair<E, const char*> (&names)[N]) {
    for (const auto& [value, name] : names)
        if (value == v) return name;
    // The cast is needed because std::to_string takes numbers, not scoped enums. A value of 57
    // without a row becomes "57".
    return std::to_string(static_cast<std::int32_t>(v));
}

}  // namespace

using namespace Common;

std::string ToString(BionicActionType v) {
    using E = BionicActionType;
    // The table is static, so it is set up once and then just read; C++ makes that setup safe when
    // several threads call at the same time.
    static const std::pair<E, const char*> n[] = {{E::SHAKE_HAND, "SHAKE_HAND"}, {E::FISHTAILING, "FISHTAILING"},
                                                  {E::SAY_HELLO, "SAY_HELLO"},   {E::JUMP, "JUMP"},
                                                  {E::FRONT_JUMP, "FRONT_JUMP"}, {E::BACK_FLIP, "BACK_FLIP"}};
    return Name(v, n);
}

std::string ToString(JointCalibrationState v) {
    using E = JointCalibrationState;
    static const std::pair<E, const char*> n[] = {{E::Null_State, "Null_State"},
                                                  {E::Calibration_In_Progress, "Calibration_In_Progress"},
                                                  {E::Calibration_Success, "Calibration_Success"},
                                                  {E::Calibration_Failed, "Calibration_Failed"}};
    return Name(v, n);
}

// Here the order of the list is the mapping, unlike the pair tables: 0 gives LED_NULL, 5 gives
// EMOJI_SMILE and 21, the last, gives EMOJI_HENG. An entry inserted in the middle would shift
// every name after it, so list and enum must change together.
std::string ToString(LightEmojiStyles v) {
    static const char* const names[] = {
        "LED_NULL",        "EMOJI_CLOSE",       "EMOJI_OFF",         "EMOJI_ON",          "EMOJI_RUN",
        "EMOJI_SMILE",     "EMOJI_CRY",         "EMOJI_FOLLOW",      "EMOJI_SCARE",       "EMOJI_LOW_BATTERY",
        "EMOJI_CHARGING",  "EMOJI_LOWCHARGING", "EMOJI_CHARGE_DONE", "EMOJI_ANGRY",       "EMOJI_WINK",
        "EMOJI_TOO_CLOSE", "EMOJI_TURNING_LEFT", "EMOJI_TURNING_RIGHT", "EMOJI_ERROR",    "EMOJI_LIE_DOWN",
        "EMOJI_POOR",      "EMOJI_HENG"};
    const auto i = static_cast<std::int32_t>(v);
    // Both bounds are tested before indexing: -1 gives "-1" and 22 gives "22". The size is cast to
    // a signed type so that the comparison stays signed. The two branches meet in std::string,
    // which copies the literal.
    return i >= 0 && i < static_cast<std::int32_t>(std::size(names)) ? names[i] : std::to_string(i);
}

std::string ToString(RobotEnableState v) {
    using E = RobotEnableState;
    // The texts repeat the enumerators letter for letter, UNKNOW included, so printed output can
    // be searched for in the code. Anything that compares these strings depends on that spelling.
    static const std::pair<E, const char*> n[] = {{E::UNKNOW, "UNKNOW"},
                                                  {E::Enabled, "Enabled"},
                                                  {E::Enabling, "Enabling"},
                                                  {E::EnableFailed, "EnableFailed"},
                                                  {E::Disabled, "Disabled"}};
    return Name(v, n);
}

std::string ToString(RobotSceneSwitchState v) {
    using E = RobotSceneSwitchState;
    static const std::pair<E, const char*> n[] = {{E::Null_Switch, "Null_Switch"},
                                                  {E::Switching, "Switching"},
                                                  {E::Switch_Success, "Switch_Success"},
                                                  {E::Switch_Failed, "Switch_Failed"}};
    return Name(v, n);
}

std::string ToString(ChargePilePositionState v) {
    using E = ChargePilePositionState;
    static const std::pair<E, const char*> n[] = {{E::NULL_CHARGE_POSITION, "NULL_CHARGE_POSITION"},
                                                  {E::CHARGE_POSITION_OFF, "CHARGE_POSITION_OFF"},
                                                  {E::CHARGE_POSITION_Finding, "CHARGE_POSITION_Finding"},
                                                  {E::CHARGE_POSITION_Find_Succeeded, "CHARGE_POSITION_Find_Succeeded"},
                                                  {E::CHARGE_POSITION_Find_Failed, "CHARGE_POSITION_Find_Failed"}};
    return Name(v, n);
}

std::string ToString(ChargePileSwitchState v) {
    using E = ChargePileSwitchState;
    // Leaving and entering the pile have separate running, success and failure values, so the text
    // alone tells which of the two movements it belongs to.
    static const std::pair<E, const char*> n[] = {{E::Null_Charge_Pile_Switch_State, "Null_Charge_Pile_Switch_State"},
                                                  {E::Exit_Pile_Succeeded, "Exit_Pile_Succeeded"},
                                                  {E::Exiting_Pile, "Exiting_Pile"},
                                                  {E::Exit_Pile_Failed, "Exit_Pile_Failed"},
                                                  {E::Enter_Pile_Succeeded, "Enter_Pile_Succeeded"},
                                                  {E::Entering_Pile, "Entering_Pile"},
                                                  {E::Enter_Pile_Failed, "Enter_Pile_Failed"}};
    return Name(v, n);
}

std::string ToString(RobotControlType v) {
    using E = RobotControlType;
    // Unknown_Mode is a listed value with its own name; a number in the output means a value that
    // has no row here.
    static const std::pair<E, const char*> n[] = {{E::Unknown_Mode, "Unknown_Mode"},
                                                  {E::Joy_Mode, "Joy_Mode"},
                                                  {E::Nav_Mode, "Nav_Mode"},
                                                  {E::Follow_Mode, "Follow_Mode"},
                                                  {E::ASSIST_Mode, "ASSIST_Mode"}};
    return Name(v, n);
}

std::string ToString(RobotLegShapeType v) {
    using E = RobotLegShapeType;
    static const std::pair<E, const char*> n[] = {
        {E::Null_Leg_Shape, "Null_Leg_Shape"}, {E::X_Shape, "X_Shape"}, {E::C_Shape, "C_Shape"}};
    return Name(v, n);
}

std::string ToString(RobotPostureType v) {
    using E = RobotPostureType;
    // Lie_Down and Crawl also occur in the RobotSceneType table with the same text. Print the kind
    // of value beside the name where both may appear.
    static const std::pair<E, const char*> n[] = {{E::NullPosture, "NullPosture"}, {E::Posture_Switching, "Posture_Switching"},
                                                  {E::Lie_Down, "Lie_Down"},       {E::Stand_Up, "Stand_Up"},
                                                  {E::Crawl, "Crawl"},             {E::Falling, "Falling"}};
    return Name(v, n);
}

std::string ToString(RobotSceneType v) {
    using E = RobotSceneType;
    // The compiler does not notice a scene that lacks a row; it would simply print as its number,
    // so extend this table along with the enum.
    static const std::pair<E, const char*> n[] = {
        {E::Lie_Down, "Lie_Down"},         {E::Walking, "Walking"},           {E::Stairs, "Stairs"},
        {E::RlWalk, "RlWalk"},             {E::Slope, "Slope"},               {E::Crawl, "Crawl"},
        {E::Climb, "Climb"},               {E::Pose_Adjust, "Pose_Adjust"},   {E::Stone, "Stone"},
        {E::Demo, "Demo"},                 {E::Stand_Still, "Stand_Still"},   {E::Car_Mode, "Car_Mode"},
        {E::Backflip, "Backflip"},         {E::Biped_Rotation, "Biped_Rotation"}, {E::Biped_Walk, "Biped_Walk"},
        {E::High_Platform, "High_Platform"}, {E::High_Speed, "High_Speed"},   {E::FALL_Recovery, "FALL_Recovery"}};
    return Name(v, n);
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
