// Camera, navigation, mapping, localization, task, speech, capability and robot-information
// operations: the exact envelope of each, and every reply shape turned into its result.

#include <atomic>
#include <chrono>
#include <clocale>

#include "orvanta/platform/console.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using nlohmann::json;
using Platform::ConsoleCapture;

// Whole seconds on the system clock, the base both for judging a "sec" field in Normalise and for
// stamping the waypoint of the "via poses" case.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Replaces what varies with the clock by markers, after checking it: "sec" near now -> 0, a text
// time stamp "<seconds>.<ms>" -> "<ts>", a nanosecond count at 100 ns resolution -> "<ns>".
void Normalise(json& j) {
    // Works in place and depth first: arrays are walked here and objects below, so a clock field
    // is found at any depth, for instance in the header of a waypoint inside a list.
    if (j.is_array()) {
        for (auto& e : j) Normalise(e);
        return;
    }
    // Numbers, strings, booleans and null end the recursion, which lets the loop below hand over
    // every value it has no marker for without testing its type.
    if (!j.is_object()) return;
    for (auto& [key, value] : j.items()) {
        // The window of two minutes on either side tolerates a slow run. A "sec" outside it stays
        // as sent, so a wrong time such as an hour ago shows up as a mismatch in the caller's
        // comparison.
        if (key == "sec" && value.is_number_integer() &&
            std::llabs(value.get<std::int64_t>() - NowSeconds()) < 120) {
            value = 0;
        } else if (key == "stamp" && value.is_string()) {
            // The time stamp must span the whole string: a text with anything left after it keeps
            // its value and fails the comparison. A "stamp" that is an object with sec and nanosec
            // does not enter this branch but is descended into below.
            std::size_t at = 0;
            if (SkipTimestamp(value.get<std::string>(), at) && at == value.get<std::string>().size())
                value = "<ts>";
        } else if (key == "timestamp" && value.is_string() && value.get<std::string>().size() >= 19 &&
                   value.get<std::string>().ends_with("00")) {
            // A present-day count of nanoseconds since 1970 has 19 digits, and a multiple of 100
            // ends in "00", which is what the length and suffix tests look for. A "timestamp"
            // given as an object goes to the last branch instead, where its "sec" is handled.
            value = "<ns>";
        } else {
            Normalise(value);
        }
    }
}

// Gives each test a connected engine and an empty list of received messages. Tests that need an
// engine without a link create their own beside this one.
class Operations : public PerceptionLinkTest {
protected:
    void SetUp() override {
        Connect();
        // Whatever the robot received while connecting is dropped, so that a test's first look at
        // the list finds only what the test itself caused.
        robot.ClearReceived();
    }
    void TearDown() override { engine->Dispose(true); }

    // The call the robot got last: (service, args normalised, id).
    std::tuple<std::string, json, std::string> LastCall() {
        // Callers clear the received messages before they trigger an operation; otherwise a call
        // from an earlier table row could be taken for the new one.
        auto call = robot.WaitForOp("call_service");
        if (!call.is_object()) return {"<none>", nullptr, ""};
        auto args = call["args"];
        Normalise(args);
        return {call["service"], args, call["id"]};
    }
};

// Runs a table of operations that do not wait for a reply and compares service, arguments and id
// of each request. Where a row's call passes no id, the expected one is the operation's default,
// for example 5 for all focus requests.
TEST_F(Operations, EveryOperationThatReturnsAtOnceSendsItsExactCall) {
    // The pose and travel parameters are captured by reference in the table's lambdas, so they
    // have to stay unchanged until the loop at the end has run.
    Engine::PoseData pose;
    pose.position = Engine::PositionData{1, 2, 3};
    pose.orientation = Engine::OrientationData{0, 0, 0, 1};
    Engine::TravelParams travel;
    travel.speed_mode.value = Engine::SpeedMode::HIGH_SPEED_MODE;
    travel.obstacle_params.obstacle_avoidance_padding = {0.1f, 0.2f, 0.3f, 0.4f};
    // Taken from the engine's own serialiser, so a float such as 0.1f compares equal however it is
    // written out. The cases that use it therefore check where the travel parameters sit in the
    // request, not the spelling of their fields.
    const json travelJson = json::parse(Engine::Json::ToJson(travel));
    // The frame of this pose was never set, and the request must still carry the key with a null
    // value; leaving the key out would fail the comparison.
    const json poseJson = {{"position", {{"x", 1}, {"y", 2}, {"z", 3}}},
                           {"orientation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}},
                           {"frame_id", nullptr}};
    // Both NavigateToXYZ and CreatePose have to lead to this pose. Its header stamp is one text,
    // unlike the waypoint below, whose stamp is an object with sec and nanosec.
    const json xyzPose = {{"header", {{"stamp", "<ts>"}, {"frame_id", "map"}}},
                          {"pose",
                           {{"position", {{"x", 1}, {"y", 2}, {"z", 0}}},
                            {"orientation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}}}}};
    // What a current time looks like after Normalise: the seconds become 0, while nanosec is not
    // touched and so must really be sent as 0. The status request has this object as its entire
    // arguments.
    const json stamp = {{"sec", 0}, {"nanosec", 0}};
    const json waypoint = {{"header", {{"stamp", stamp}, {"frame_id", "map"}}},
                           {"pose",
                            {{"position", {{"x", 1}, {"y", 2}, {"z", 3}}},
                             {"orientation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}}}}};

    struct Case {
        const char* name;
        // The operation is stored, not run, while the table is built. The loop can thus clear the
        // robot's list right before each one.
        std::function<void()> call;
        std::string service;
        // nlohmann compares numbers by value, so an expected 1 matches a sent 1.0, and the order
        // of keys does not matter. Fractions such as 1.5 and 0.25 are exact in binary, so float
        // and double agree on them.
        json args;
        std::string id;
    };
    // In these nested braces a list whose elements are all pairs starting with a string becomes a
    // JSON object, and other lists become arrays. That is why {waypoint} stands for an array with
    // one element.
    const std::vector<Case> cases = {
        {"ptz position",
         [&] { engine->SetPtzPosition(1.5f, -2, 0.25f, 100, true); },
         "/cam/PTZ_CAM/set_ptzf_position",
         {{"timestamp", stamp},
          {"relative", true},
          {"ptzf_position",
           {{"pan", 1.5},
            {"tilt", -2},
            {"zoom", 0.25},
            {"focus", 100},
            {"distance", 0},
            {"fore_ground_focus", false}}}},
         "1"},
        {"ptz preset",
         [&] { engine->SetPtzPreset(4); },
         "/cam/PTZ_CAM/set_preset",
         {{"timestamp", stamp}, {"preset_id", 4}},
         "2"},
        {"ptz light", [&] { engine->SetPtzLight(false); }, "/cam/PTZ_CAM/light_cmd", {{"data", false}}, "3"},
        {"ptz status", [&] { engine->GetPtzStatus(); }, "/cam/PTZ_CAM/get_status", stamp, "4"},
        {"auto focus, mode 2, default box",
         [&] { engine->AutoFocusAsync(2, std::nullopt); },
         "/cam/PTZ_CAM/auto_focus",
         {{"focus_mode", 2},
          {"pixel_bbox", {{"x_min", 320}, {"y_min", 240}, {"x_max", 480}, {"y_max", 360}}}},
         "5"},
        {"auto focus, mode 1 ignores the box",
         [&] {
             // A box is passed on purpose: in mode 1 the request must carry zeros in its place. In
             // mode 2 without a box, the row above expects the default, x 320 to 480 and y 240 to
             // 360, which is 160 by 120 pixels around (400, 300).
             engine->AutoFocusAsync(1, Engine::PixelBoundingBox{10, 10, 20, 20});
         },
         "/cam/PTZ_CAM/auto_focus",
         {{"focus_mode", 1}, {"pixel_bbox", {{"x_min", 0}, {"y_min", 0}, {"x_max", 0}, {"y_max", 0}}}},
         "5"},
        {"focus mode",
         [&] { engine->SetFocusModeAsync(3); },
         "/cam/PTZ_CAM/set_focus_mode",
         {{"focus_mode", 3}},
         "5"},
        {"custom",
         [&] { engine->CallCustomService("/my/own", Engine::TaskControlArgs{"t1"}, 9); },
         "/my/own",
         {{"task_id", "t1"}},
         "9"},
        {"add location",
         [&] { engine->AddLocation("dock", 30, 200); },
         "/sdk/nav/add_location",
         {{"location_name", "dock"}, {"timeout", 30}},
         "200"},
        {"add location with pose",
         [&] { engine->AddLocation("dock", pose, 31, 220); },
         "/sdk/nav/add_location",
         {{"location_name", "dock"}, {"timeout", 31}, {"use_virtual_pose", true}, {"virtual_pose", poseJson}},
         "220"},
        {"delete location",
         [&] { engine->DeleteLocation("dock", 201); },
         "/sdk/nav/delete_location",
         {{"location_name", "dock"}},
         "201"},
        {"locations", [&] { engine->GetAvailableLocations(202); }, "/sdk/nav/get_available_locations",
         json::object(), "202"},
        {"to location",
         [&] { engine->NavigateToLocation("dock", 60, 203); },
         "/sdk/nav/navigate_to_location",
         {{"location_name", "dock"}, {"timeout", 60}},
         "203"},
        {"to location with params",
         [&] { engine->NavigateToLocation("dock", travel, 61, 223); },
         "/sdk/nav/navigate_to_location",
         {{"location_name", "dock"}, {"timeout", 61}, {"travel_params", travelJson}},
         "223"},
        {"to xyz",
         [&] { engine->NavigateToXYZ(1, 2, 0, 60, "map", 205); },
         "/sdk/nav/navigate_to_position",
         {{"target_pose", xyzPose}, {"timeout", 60}},
         "205"},
        {"to position with params",
         [&] { engine->NavigateToPosition(engine->CreatePose(1, 2, 0), travel, 62, 224); },
         "/sdk/nav/navigate_to_position",
         {{"target_pose", xyzPose}, {"timeout", 62}, {"travel_params", travelJson}},
         "224"},
        {"cancel current",
         [&] { engine->CancelNavigation(std::nullopt, 206); },
         "/sdk/nav/cancel_navigation",
         {{"task_id", ""}},
         "206"},
        {"cmd_vel destination",
         [&] { engine->SetNavigationMode("/cmd_vel_nav", 216); },
         "/nav/set_cmd_vel_destination",
         {{"destination_topic", "/cmd_vel_nav"}},
         "216"},
        {"narrow detection",
         [&] { engine->EnableNarrowPassageDetection(true, 217); },
         "/nav/narrow_detect",
         {{"enable_narrow_detect", true}},
         "217"},
        {"via poses",
         [&] {
             Engine::PoseStampedData w{{{0, 0}, "map"}, {{1, 2, 3}, {0, 0, 0, 1}}};
             // The current second falls inside the window of Normalise and comes out as 0, as in
             // the expected waypoint.
             w.header.stamp.sec = static_cast<std::int32_t>(NowSeconds());
             engine->NavigationViaPoses(travel, Engine::ExecType::STRICTTRACK, {w}, 215);
         },
         "/sdk/nav/navigation_via_poses",
         {{"travel_params", travelJson}, {"exec_type", 2}, {"exec_waypoints", {waypoint}}},
         "215"},
        {"via poses, simple",
         [&] {
             // Each waypoint is seven numbers, position x, y, z and then orientation x, y, z, w,
             // so 1, 2, 3, 0, 0, 0, 1 equals the full waypoint above. The engine adds the "map"
             // frame itself, sends exec_type 1 and leaves travel_params out.
             engine->NavigationViaPosesSimple({{1, 2, 3, 0, 0, 0, 1}, {1, 2, 3, 0, 0, 0, 1}});
         },
         "/sdk/nav/navigation_via_poses",
         {{"exec_type", 1}, {"exec_waypoints", {waypoint, waypoint}}},
         "215"},
        {"current pose", [&] { engine->GetCurrentPose(207); }, "/sdk/nav/get_current_pose", json::object(),
         "207"},
        {"localization state", [&] { engine->GetLocalizationState(208); }, "/sdk/nav/get_localization_state",
         json::object(), "208"},
        {"capabilities", [&] { engine->RefreshCapabilities(); }, "/sdk/system/get_capabilities",
         json::object(), "300"},
        {"module support",
         [&] { engine->CheckModuleSupport("voice"); },
         "/sdk/system/check_module_support",
         {{"module_name", "voice"}},
         "301"},
    };
    for (const auto& c : cases) {
        // Has to come before the call, because LastCall would otherwise be satisfied by the
        // request of the previous row.
        robot.ClearReceived();
        c.call();
        const auto [service, args, id] = LastCall();
        // EXPECT rather than ASSERT, so one wrong envelope does not hide the rows after it; the
        // row's name in the message tells which operation failed.
        EXPECT_EQ(service, c.service) << c.name;
        EXPECT_EQ(args, c.args) << c.name << ": " << args.dump();
        EXPECT_EQ(id, c.id) << c.name;
    }
}

// Looks at the raw text, since parsing would lose the blank after the colon in {"data": true}. The
// count of 2 asks for a match from the light call and one from the speech call.
TEST_F(Operations, TheSwitchArgumentsAreWrittenAsTheSpeechAndLightServicesReadThem) {
    engine->SetPtzLight(true);
    engine->StopPlayingTTS(403, 0);
    ASSERT_TRUE(
        WaitForTexts([](const std::string& t) { return t.find("\"args\":{\"data\": true}") != t.npos; }, 2));
}

TEST_F(Operations, SpeedCommandsArePublishedWithAPointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string behind the returned pointer, so the name is
    // copied before the locale is changed.
    const std::string saved = previous ? previous : "C";
    // If the locale is not installed, setlocale returns null and changes nothing; the test then
    // runs under the current locale. With it, locale-aware formatting would write 0.5 as 0,5,
    // which is not a JSON number.
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma, where the machine has the locale
    engine->MovePtzContinues(0.5f, 0, -1.25f, 0);
    // The locale belongs to the whole process. It is restored before the first ASSERT, which could
    // leave the function early and pass the German locale on to other tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(robot.WaitForOp("publish").is_object());
    // One snapshot is kept in a local, so that the iterator found below and the end it is compared
    // with belong to the same list.
    const auto texts = robot.Texts();
    const auto publish = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("\"op\":\"publish\"") != t.npos;
    });
    ASSERT_NE(publish, texts.end());
    // Compared as text rather than as parsed JSON, which also pins the number format: 0.5 and
    // -1.25 with a point, and a plain 0 without decimals.
    EXPECT_TRUE(MatchesEnvelope(
        *publish,
        R"({"op":"publish","topic":"/cam/PTZ_CAM/ptzf_cmd_vel","msg":{"pan":0.5,"tilt":0,"zoom":-1.25,"focus":0},"timestamp":"<ts>"})"))
        << *publish;

    ConsoleCapture console;
    // This setter takes the empty name, which puts the engine in the state where a stop command
    // has no topic to go to. SetRobotName below answers the same empty text with an error message
    // instead.
    engine->RobotName("");
    engine->StopPtz();
    EXPECT_TRUE(console.Contains("Robot name is unknown, unable to publish PTZ command."));
    engine->SetRobotName("");
    EXPECT_TRUE(console.Contains("Invalid robot name provided."));
    engine->SetRobotName("bot7");
    EXPECT_EQ(engine->RobotName(), "bot7");

    // This engine was never connected, so the missing link is what stops the command here, not the
    // missing name as above.
    auto idle = std::make_shared<TestEngine>();
    ConsoleCapture down;
    idle->StopPtz("x");
    const auto lines = down.Texts(Platform::ConsoleLevel::Error);
    ASSERT_FALSE(lines.empty());
    // The link error must be the first error line. The "Sending" line is looked for at any level,
    // as it is expected even though nothing can be sent.
    EXPECT_NE(lines[0].find("WebSocket not connected, unable to publish PTZ command."), std::string::npos);
    EXPECT_TRUE(down.Contains("Sending PTZ stop move command"));
}

// Waiting operations: each reply shape becomes the operation's result, rendered as text.
TEST_F(Operations, EveryReplyShapeBecomesTheOperationsResult) {
    using Script = Testing::ServiceScript;
    // std::to_string turns the flag into 1 or 0, so {true, "saved"} reads "1|saved" and a failure
    // without a message reads "0|".
    const auto pair = [](const Interface::OperationPair& p) {
        return std::to_string(p.first) + "|" + p.second;
    };
    // Joins with commas and puts none before the first name: {"a", "b"} gives "a,b". An empty list
    // gives an empty text, which is also what the refused and unanswered location rows expect.
    const auto names = [](const std::vector<std::string>& v) {
        std::string out;
        for (const auto& n : v) out += (out.empty() ? "" : ",") + n;
        return out;
    };
    // Flag, names and message, for example "1|a,b|m". That row's reply also lists "../etc", "x/y",
    // ".." and "c\d": names holding a path separator or equal to ".." must be left out of the
    // result while the call still succeeds. The image list drops "/abs" in the same way.
    const auto triple = [&](const std::tuple<bool, std::vector<std::string>, std::string>& t) {
        return std::to_string(std::get<0>(t)) + "|" + names(std::get<1>(t)) + "|" + std::get<2>(t);
    };
    // Carries no frame on purpose; the pose row expects the engine to fill in "map".
    const json pose = {{"position", {{"x", 1}, {"y", 2}, {"z", 3}}},
                       {"orientation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}}};
    // Each such case waits this long in full, so it is kept short. Cases with a reply use the long
    // or default limits, where a slow machine does no harm.
    constexpr int W = 150;  // time-out of the cases that get no reply [ms]

    struct Case {
        const char* name;
        // Used twice: as the service the script is installed for, and as the service the request
        // must have gone to.
        std::string path;
        Script script;
        std::function<std::string()> call;
        // The fallback texts differ between operations and cannot be shared. A capture reply
        // without values gives an empty message, while mapping reports "No response or invalid
        // response" for the same shape, and adding a location has its own texts for success and
        // refusal.
        std::string expected;
    };
    // Focus replies need no values: "ret" alone makes auto focus succeed and "success" alone makes
    // the focus mode succeed, while a reply with no flag counts as 0. The speech services are
    // stricter: a "success" outside the values, with no values present, is still reported as a
    // failed call.
    const std::vector<Case> cases = {
        {"focus: ret alone", "/cam/PTZ_CAM/auto_focus", Script().NoValues().Top("ret", true),
         [&] { return std::to_string(engine->AutoFocus(2, std::nullopt, 5000)); }, "1"},
        {"focus: no flag", "/cam/PTZ_CAM/auto_focus", Script().NoValues(),
         [&] { return std::to_string(engine->AutoFocus(1, std::nullopt, 5000)); }, "0"},
        {"focus mode: no reply", "/cam/PTZ_CAM/set_focus_mode", Script().Drop(),
         [&] { return std::to_string(engine->SetFocusMode(1, W)); }, "0"},
        {"focus mode: success", "/cam/PTZ_CAM/set_focus_mode", Script().NoValues().Top("success", true),
         [&] { return std::to_string(engine->SetFocusMode(1, 5000)); }, "1"},
        {"capture", "/sdk/cam/capture_image", Script().Values({{"success", true}, {"message", "saved"}}),
         [&] { return pair(engine->CaptureImage("jpeg", "shot1", 213, 5000)); }, "1|saved"},
        {"capture: no values", "/sdk/cam/capture_image", Script().NoValues(),
         [&] { return pair(engine->CaptureImage("jpeg", "shot1", 213, 5000)); }, "0|"},
        {"capture: no reply", "/sdk/cam/capture_image", Script().Drop(),
         [&] { return pair(engine->CaptureImage("jpeg", "shot1", 213, W)); },
         "0|No response or invalid response"},
        {"add location", "/sdk/nav/add_location", Script().Values({{"success", true}}),
         [&] { return pair(engine->AddLocationSync("dock")); }, "1|Location added successfully"},
        {"add location: refused", "/sdk/nav/add_location", Script().Values({{"success", false}}),
         [&] { return pair(engine->AddLocationSync("dock", Engine::PoseData{})); },
         "0|Failed to add location"},
        {"add location: no reply", "/sdk/nav/add_location", Script().Drop(),
         [&] { return pair(engine->AddLocationSync("dock", 30, 200, W)); },
         "0|No response received or invalid response format"},
        {"delete location", "/sdk/nav/delete_location", Script().Values({{"success", true}}),
         [&] { return pair(engine->DeleteLocationSync("dock")); }, "1|Location deleted successfully"},
        {"delete location: message", "/sdk/nav/delete_location",
         Script().Values({{"success", false}, {"message", "in use"}}),
         [&] { return pair(engine->DeleteLocationSync("dock")); }, "0|in use"},
        {"locations", "/sdk/nav/get_available_locations",
         Script().Values({{"success", true}, {"location_names", {"a", "b"}}}),
         [&] { return names(engine->GetAvailableLocationsSync()); }, "a,b"},
        {"locations: refused", "/sdk/nav/get_available_locations",
         Script().Values({{"success", false}, {"location_names", {"a"}}}),
         [&] { return names(engine->GetAvailableLocationsSync()); }, ""},
        {"locations: no reply", "/sdk/nav/get_available_locations", Script().Drop(),
         [&] { return names(engine->GetAvailableLocationsSync(202, W)); }, ""},
        {"start mapping", "/sdk/nav/start_mapping", Script().Values({{"success", true}, {"message", "ok"}}),
         [&] { return pair(engine->StartMapping()); }, "1|ok"},
        {"start mapping: no values", "/sdk/nav/start_mapping", Script().NoValues(),
         [&] { return pair(engine->StartMapping()); }, "0|No response or invalid response"},
        {"stop mapping", "/sdk/nav/stop_mapping", Script().Values({{"success", true}}),
         [&] { return pair(engine->StopMapping("site")); }, "1|"},
        {"load map", "/sdk/nav/load_map", Script().Values({{"success", false}, {"message", "no map"}}),
         [&] { return pair(engine->LoadMap("site")); }, "0|no map"},
        {"relocalization", "/sdk/nav/set_localization", Script().Drop(),
         [&] { return pair(engine->Relocalization(true, std::nullopt, std::nullopt, 212, W)); },
         "0|No response or invalid response"},
        {"map list, no names", "/sdk/nav/get_available_maps", Script().Values({{"success", true}}),
         [&] { return triple(engine->GetMapList()); }, "1||"},
        {"map list, unusable names dropped", "/sdk/nav/get_available_maps",
         Script().Values(
             {{"success", true}, {"map_names", {"a", "../etc", "x/y", "b", "..", "c\\d"}}, {"message", "m"}}),
         [&] { return triple(engine->GetMapList()); }, "1|a,b|m"},
        {"map list: no reply", "/sdk/nav/get_available_maps", Script().Drop(),
         [&] { return triple(engine->GetMapList(213, W)); }, "0||No response or invalid response"},
        {"image list", "/sdk/cam/get_available_images",
         Script().Values({{"success", true}, {"image_names", {"i1", "/abs"}}}),
         [&] { return triple(engine->GetImageList()); }, "1|i1|"},
        {"pose", "/sdk/nav/get_current_pose", Script().Values({{"success", true}, {"location_pose", pose}}),
         [&] {
             // The result is empty when the robot refuses or when the reply's pose lacks its
             // orientation, as the next two rows show. Here z is 3, which std::to_string prints as
             // "3.000000".
             const auto p = engine->GetCurrentPoseSync();
             return p ? std::to_string(p->pose.position.z) + "|" + p->header.frame_id : "none";
         },
         "3.000000|map"},
        {"pose: refused", "/sdk/nav/get_current_pose",
         Script().Values({{"success", false}, {"location_pose", pose}}),
         [&] { return engine->GetCurrentPoseSync() ? "pose" : "none"; }, "none"},
        {"pose: no orientation", "/sdk/nav/get_current_pose",
         Script().Values({{"success", true}, {"location_pose", {{"position", pose["position"]}}}}),
         [&] { return engine->GetCurrentPoseSync() ? "pose" : "none"; }, "none"},
        {"localization state", "/sdk/nav/get_localization_state",
         Script().Values({{"success", true}, {"loc_state", 7}}),
         [&] {
             // The pair holds the success flag and then loc_state, so the reply gives 1 and 7.
             // Without a reply there is no pair at all, not one with a false flag.
             const auto s = engine->GetLocalizationStateSync();
             return s ? std::to_string(s->first) + "|" + std::to_string(s->second) : "none";
         },
         "1|7"},
        {"localization state: no reply", "/sdk/nav/get_localization_state", Script().Drop(),
         [&] { return engine->GetLocalizationStateSync(208, W) ? "state" : "none"; }, "none"},
        {"point move", "/bot_sense/point_move",
         Script().Values({{"point3d", {{"x", 1}, {"y", 2}, {"z", 3}}}, {"error_code", 5}}),
         [&] {
             // The point alone decides: it is returned although error_code is 5, and the next row
             // gets none with error_code 0 because point3d is absent.
             const auto p = engine->PointMove(4, 5, 6);
             return p ? std::to_string(p->x) : "none";
         },
         "1.000000"},
        {"point move: no point", "/bot_sense/point_move", Script().Values({{"error_code", 0}}),
         [&] { return engine->PointMove(4, 5, 6) ? "point" : "none"; }, "none"},
        {"teleop", "/nav/set_assistance_teleop", Script().Values({{"result", false}}),
         [&] { return pair(engine->SetAssistanceTeleop(true)); }, "0|Failed"},
        {"teleop: on", "/nav/set_assistance_teleop", Script().Values({{"result", true}}),
         [&] { return pair(engine->SetAssistanceTeleop(true)); }, "1|Success"},
        {"create task", "/sdk/create_task", Script().Values({{"success", true}}),
         [&] { return pair(engine->CreateTask("t1", "print(1)")); }, "1|"},
        {"stop task: no reply", "/sdk/stop_task", Script().Drop(),
         [&] { return pair(engine->StopTask("t1", 406, W)); }, "0|No response received"},
        {"task status", "/sdk/query_status",
         Script().Values({{"success", true}, {"status", "running"}, {"message", "m"}}),
         [&] {
             const auto [ok, status, message] = engine->QueryTaskStatus("t1");
             return std::to_string(ok) + "|" + status + "|" + message;
         },
         "1|running|m"},
        {"task status: no reply", "/sdk/query_status", Script().Drop(),
         [&] {
             // Without a reply the status is the word "unknown", not an empty text, so callers can
             // tell it from a status the robot sent as empty.
             const auto [ok, status, message] = engine->QueryTaskStatus("t1", 403, W);
             return std::to_string(ok) + "|" + status + "|" + message;
         },
         "0|unknown|No response received"},
        {"all tasks, none named", "/sdk/get_all_tasks",
         Script().Values({{"success", true}, {"message", "m"}}),
         [&] {
             // A reply without task_ids leaves the list unset, which differs from an empty list;
             // "absent" keeps the two apart in the rendered text.
             const auto [ok, ids, message] = engine->GetAllTasks();
             return std::to_string(ok) + "|" + (ids ? names(*ids) : "absent") + "|" + message;
         },
         "1|absent|m"},
        {"all tasks", "/sdk/get_all_tasks", Script().Values({{"success", true}, {"task_ids", {"t1", "t2"}}}),
         [&] {
             const auto [ok, ids, message] = engine->GetAllTasks();
             return std::to_string(ok) + "|" + (ids ? names(*ids) : "absent") + "|" + message;
         },
         "1|t1,t2|"},
        {"voice service", "/api/speech/forward_message",
         Script().Values({{"success", true}, {"message", "on"}}),
         [&] { return pair(engine->EnableVoiceService(true)); }, "1|on"},
        {"voice service: no values", "/api/speech/forward_message", Script().NoValues().Top("success", true),
         [&] { return pair(engine->SwitchAudioSource(1)); }, "0|Service call failed or timed out"},
        {"tts: no message", "/sdk/speech/enable_tts_engine", Script().Values({{"success", true}}),
         [&] { return pair(engine->EnableTTSEngine(true)); }, "1|"},
        {"tts: no reply", "/sdk/speech/generate_audio", Script().Drop(),
         [&] { return pair(engine->GenerateAudio("hello", 0, 1.0f, 402, W)); }, "0|No response or timeout"},
        {"robot info", "/VN_009/system/get_robot_info",
         Script().Values({{"result", true}, {"current_project", "robot_v1.2.3"}}),
         [&] { return pair(engine->GetRobotInfo()); }, "1|1.2.3"},
        {"robot info: no project", "/VN_009/system/get_robot_info", Script().Values({{"result", true}}),
         [&] { return pair(engine->GetRobotInfo()); }, "1|"},
        {"robot info: no values", "/VN_009/system/get_robot_info", Script().NoValues(),
         [&] { return pair(engine->GetRobotInfo()); }, "0|"},
    };
    for (const auto& c : cases) {
        // Several rows share a path, so each one installs its own script over the previous row's
        // before the call is made.
        robot.OnService(c.path, c.script);
        robot.ClearReceived();
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // Read after the result, when the request has long been sent. It catches an operation that
        // returns the right text although it called another service.
        EXPECT_EQ(std::get<0>(LastCall()), c.path) << c.name;
    }
}

// Return values are ignored and no reply is scripted here; only the request counts. The replies
// are the concern of the test above.
TEST_F(Operations, WaitingCallsSendTheirArgumentsAndIds) {
    struct Case {
        const char* name;
        std::function<void()> call;
        json args;
        std::string id;
    };
    // Optional arguments left out are sent as null, not dropped, as with script_content and
    // location_pose. Switches for the voice service become numbers, false being 0. Quotes and the
    // line break in the script must survive escaping. Ids 33 and 77 show that a given id replaces
    // the default.
    const std::vector<Case> cases = {
        {"execute without script",
         [&] { engine->ExecuteTask("t9", std::nullopt, 402, 5000); },
         {{"task_id", "t9"}, {"script_content", nullptr}},
         "402"},
        {"create",
         [&] { engine->CreateTask("t9", "say(\"hi\")\n", 401, 5000); },
         {{"task_id", "t9"}, {"script_content", "say(\"hi\")\n"}},
         "401"},
        {"voice off",
         [&] { engine->EnableVoiceService(false); },
         {{"type", "enable_control"}, {"value", 0}},
         "301"},
        {"recognition mode",
         [&] { engine->SetVoiceRecognitionMode(1); },
         {{"type", "voice_recognition_mode"}, {"value", 1}},
         "304"},
        {"dialog mode",
         [&] { engine->SetDialogMode(0, 33); },
         {{"type", "dialog_mode_control"}, {"value", 0}},
         "33"},
        {"speak, defaults",
         [&] { engine->GenerateAudio("hello"); },
         {{"text", "hello"}, {"sid", 0}, {"speed", 1}},
         "402"},
        {"asr off", [&] { engine->EnableASREngine(false); }, {{"data", false}}, "404"},
        {"capture",
         [&] { engine->CaptureImage("jpeg", "n1"); },
         {{"type", "jpeg"}, {"image_name", "n1"}},
         "213"},
        {"stop mapping",
         [&] { engine->StopMapping("site", false, 210, 5000); },
         {{"map_name", "site"}, {"auto_reload", false}},
         "210"},
        {"relocalization",
         [&] { engine->Relocalization(true, "dock", std::nullopt); },
         {{"auto_relocation", true}, {"location_name", "dock"}, {"location_pose", nullptr}},
         "212"},
        {"point move",
         [&] { engine->PointMove(1, 2, 3, 77); },
         {{"image_point", {{"x", 1}, {"y", 2}, {"z", 3}}}, {"timestamp", "<ns>"}},
         "77"},
        {"teleop", [&] { engine->SetAssistanceTeleop(false); }, {{"open", false}}, "218"},
    };
    for (const auto& c : cases) {
        robot.ClearReceived();
        c.call();
        const auto [service, args, id] = LastCall();
        EXPECT_EQ(args, c.args) << c.name << ": " << args.dump();
        EXPECT_EQ(id, c.id) << c.name;
    }
}

// Every focus request carries id 5. The answers of asynchronous ones that arrive while a waiting
// focus call runs are theirs: the waiting call takes its own answer, which comes last.
TEST_F(Operations, AWaitingFocusCallDoesNotTakeTheLateAnswerOfAnAsynchronousOne) {
    // asyncCalls says how many unanswered requests are under way when the waiting call starts; the
    // handler needs the same number to know which request is the waiting one.
    struct Case {
        const char* name;
        const char* path;
        int asyncCalls;
        std::function<void()> async;
        std::function<bool()> wait;
    };
    const std::vector<Case> cases = {
        {"auto focus", "/cam/PTZ_CAM/auto_focus", 1, [&] { engine->AutoFocusAsync(1, std::nullopt); },
         [&] { return engine->AutoFocus(1, std::nullopt, 5000); }},
        {"focus mode, two before", "/cam/PTZ_CAM/set_focus_mode", 2, [&] { engine->SetFocusModeAsync(2); },
         [&] { return engine->SetFocusMode(1, 5000); }},
    };
    for (const auto& c : cases) {
        // Names the row in every failure of this iteration, including those from the loop over the
        // replies.
        SCOPED_TRACE(c.name);
        // The asynchronous requests are answered false after 150 ms, the waiting one true after 400 ms.
        auto calls = std::make_shared<std::atomic<int>>(0);
        // The handler stays registered with the robot after this iteration ends, so it shares
        // ownership of the counter and holds its own copy of the count instead of referring to
        // locals.
        robot.OnService(c.path, [calls, n = c.asyncCalls](const Testing::SimServiceCall& call) {
            // Requests are told apart by arrival order, as their ids are equal. With n = 2 the
            // first and second give false, and the third, 3 > 2, is the waiting one.
            const bool waiting = ++*calls > n;
            return Testing::ServiceScript()
                .NoValues()
                .Top("result", waiting)
                .Delay(waiting ? 400ms : 150ms)
                .Build(call);
        });
        Recorder<std::string> replies;
        engine->OnServiceResponse = replies.Handler();
        for (int i = 0; i < c.asyncCalls; ++i) c.async();
        // Must follow the asynchronous calls without a pause, so that their answers at 150 ms
        // arrive while this call is still waiting for its own.
        EXPECT_TRUE(c.wait());
        EXPECT_TRUE(replies.WaitForCount(static_cast<std::size_t>(c.asyncCalls) + 1));  // every answer reaches the callback
        for (const auto& r : replies.Items()) EXPECT_EQ(json::parse(r)["id"], "5");
        // Detaches the callback before the recorder goes out of scope at the end of the iteration.
        engine->OnServiceResponse = nullptr;
    }
}

// An asynchronous focus request that is never answered holds id 5 only for its time limit.
TEST_F(Operations, AnUnansweredAsynchronousFocusRequestHoldsItsIdOnlyForAWhile) {
    // Set before the first request, so that its claim on the id lasts 100 ms. The guard covers the
    // rest of this test.
    Core::ScopedSettings shortClaim{[](Core::Settings& s) { s.perception.asyncReplyClaim = 100ms; }};
    auto calls = std::make_shared<std::atomic<int>>(0);
    robot.OnService("/cam/PTZ_CAM/auto_focus", [calls](const Testing::SimServiceCall& call) {
        // An empty list of messages means the robot stays silent, so only the time limit can
        // release the id.
        if (++*calls == 1) return std::vector<Testing::SimOutgoing>{};  // the asynchronous one: no answer
        // The 400 ms delay puts this answer well after the 100 ms claim has run out. Were the
        // claim still held, the answer would be credited to the first request and the waiting call
        // would end without one.
        return Testing::ServiceScript().NoValues().Top("result", true).Delay(400ms).Build(call);
    });
    engine->AutoFocusAsync(1, std::nullopt);
    EXPECT_TRUE(engine->AutoFocus(1, std::nullopt, 5000));
}

// The results are the same as for a missing reply, but must come without waiting for the time-out.
TEST_F(Operations, WhileTheLinkIsDownWaitingCallsAnswerAtOnce) {
    auto idle = std::make_shared<TestEngine>();
    const auto start = std::chrono::steady_clock::now();
    // The limit of 30 s is far above the 5 s allowed for all four calls together, so a single one
    // that waited out its limit would fail the last check.
    EXPECT_EQ(idle->StopTask("t", 406, 30000), (Interface::OperationPair{false, "No response received"}));
    EXPECT_FALSE(idle->AutoFocus(2, std::nullopt, 30000));
    EXPECT_EQ(idle->EnableTTSEngine(true, 401, 30000),
              (Interface::OperationPair{false, "No response or timeout"}));
    EXPECT_EQ(idle->GetRobotInfo("VN_009", 500, 30000), (std::pair<bool, std::string>{false, ""}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Pins down which "v" counts. After "_v" any text is taken, so "abc_vx" gives "x". Without the
// underscore, "projv2.0" and "v.9" still yield "2.0" and ".9", but the "v" in "dev_build" or "vv"
// is no mark. No mark, or nothing after it, gives an empty text.
TEST(ParseVersionFromProject, TakesTheTextAfterTheVersionMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"robot_v1.2.3", "1.2.3"},
        {"x_v1.0_release", "1.0_release"},
        {"projv2.0", "2.0"},
        {"dev_build", ""},
        {"robot_v", ""},
        {"", ""},
        {"v.9", ".9"},
        {"abc_vx", "x"},
        {"vv", ""},
    };
    for (const auto& [project, version] : cases)
        EXPECT_EQ(Engine::WebSocketEngine::ParseVersionFromProject(project), version) << project;
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
