#include "orvanta/adapters/motion_conversions.h"

#include "orvanta/core/error.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter::Conversions {

namespace {

template <class K, class V, std::size_t N>
std::optional<V> Lookup(const std::pair<K, V> (&table)[N], K key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

using S = RobotSceneType;

}  // namespace

mcs::SceneType QuadrupedScene(RobotSceneType scene) {
    static constexpr std::pair<S, mcs::SceneType> kTable[] = {
        {S::Walking, mcs::walking},         {S::RlWalk, mcs::rl_walk},
        {S::Slope, mcs::rough},             {S::Crawl, mcs::snow},
        {S::Climb, mcs::slippy},            {S::Pose_Adjust, mcs::pose_adjust},
        {S::Stand_Still, mcs::stand_still}, {S::Car_Mode, mcs::car_mode},
        {S::Backflip, mcs::backflip},       {S::Biped_Rotation, mcs::biped_rotation},
        {S::Biped_Walk, mcs::biped_walk},   {S::High_Platform, mcs::high_platform},
        {S::High_Speed, mcs::high_speed},   {S::FALL_Recovery, mcs::recovery},
    };
    return Lookup(kTable, scene).value_or(mcs::null_scene);
}

mcs::SceneType HexapodScene(RobotSceneType scene) {
    static constexpr std::pair<S, mcs::SceneType> kTable[] = {
        {S::Lie_Down, mcs::lie_down}, {S::Walking, mcs::walking}, {S::Stairs, mcs::stairs},
        {S::RlWalk, mcs::rl_walk},    {S::Slope, mcs::rough},
    };
    return Lookup(kTable, scene).value_or(mcs::null_scene);
}

std::optional<mcs::NavOrJoy> CommandSource(RobotControlType mode) {
    static constexpr std::pair<RobotControlType, mcs::NavOrJoy> kTable[] = {
        {RobotControlType::Joy_Mode, mcs::joy_control},
        {RobotControlType::Nav_Mode, mcs::nav_control},
        {RobotControlType::Follow_Mode, mcs::uwb_control},
        {RobotControlType::ASSIST_Mode, mcs::assist_control},
    };
    return Lookup(kTable, mode);
}

mcs::NavOrJoy ChargingSource(RobotControlType mode) { return CommandSource(mode).value_or(mcs::joy_control); }

RobotControlType ReportedControlMode(mcs::NavOrJoy reported) {
    switch (reported) {
        case mcs::nav_control: return RobotControlType::Nav_Mode;
        case mcs::uwb_control: return RobotControlType::Follow_Mode;
        case mcs::assist_control: return RobotControlType::ASSIST_Mode;
        default: return RobotControlType::Joy_Mode;
    }
}

std::optional<mcs::PostureType> QuadrupedPosture(RobotPostureType posture) {
    switch (posture) {
        case RobotPostureType::Lie_Down: return mcs::lie_down_posture;
        case RobotPostureType::Stand_Up: return mcs::stand_up;
        case RobotPostureType::Crawl: return mcs::crawl;
        default: return std::nullopt;
    }
}

std::int32_t QuadrupedRoutine(Core::BionicActionType routine) {
    const auto n = static_cast<std::int32_t>(routine);
    return (n >= 2 && n <= 4) || (n >= 101 && n <= 103) ? n : 0;
}

std::int32_t HexapodRoutine(Core::BionicActionType routine) {
    const auto n = static_cast<std::int32_t>(routine);
    return n >= 2 && n <= 4 ? n : 0;
}

std::int32_t QuadrupedLightStyle(Core::LightEmojiStyles style) {
    const auto n = static_cast<std::int32_t>(style);
    return n >= 1 && n <= 21 ? n : 0;
}

std::int32_t HexapodLightStyle(Core::LightEmojiStyles style) {
    const auto n = static_cast<std::int32_t>(style);
    return n == 2 || (n >= 4 && n <= 8) ? n : 0;
}

mcs::rcTwist MoveTwist(const std::vector<float>& moveData) {
    if (moveData.size() < 3)
        throw Core::SdkException(Core::Error::InvalidArgument(
            "A move needs three values (forward, left, turn), got " + std::to_string(moveData.size())));
    mcs::rcTwist twist;
    twist.mutable_linear()->set_x(static_cast<double>(moveData[0]));
    twist.mutable_linear()->set_y(static_cast<double>(moveData[1]));
    twist.mutable_linear()->set_z(0.0);
    twist.mutable_angular()->set_x(0.0);
    twist.mutable_angular()->set_y(0.0);
    twist.mutable_angular()->set_z(static_cast<double>(moveData[2]));
    return twist;
}

std::optional<std::string> RobotNamespace(const std::string& robotName, const std::string& fallback) {
    if (robotName.empty()) return fallback;
    const bool tk = robotName.rfind("TK ", 0) == 0;
    std::string out;
    for (const char c : robotName) {
        if (c == ' ') out += tk ? "20_" : "_";
        else out += c;
    }
    for (const char c : out) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return std::nullopt;
    }
    return out;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter::Conversions
