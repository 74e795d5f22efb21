// The perception adapter's blocking operations over the real engine, on each way the link fails
// them: not connected, no reply within the time-out, a reply that cannot be read. Each returns its
// failure value and writes its entry; none throws or hangs.

#include "perception_adapter_test_support.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Adapter::TKRobotPerceptionAdapter;
using Testing::SimOutgoing;

// Twenty rows take it, so against a silent robot the test lasts about 20 x 150 ms = 3 s if each
// waits it out once. Raising it lengthens that run in proportion.
constexpr std::int32_t kMs = 150;  // the time-out of every call that takes one

// Binds one operation to its arguments and reduces its answer, be it a bool, a result with a
// success flag, an optional or a container, to one question, so a single loop can run them.
struct BlockingRow {
    const char* name;
    std::function<bool(TKRobotPerceptionAdapter&)> failed;  // true when the failure value came back
    // Compared with the start of the message after the adapter's name, so it may stop before text
    // that varies: "Enable TTS engine (True): " leaves out the answer. With nullptr the check is
    // skipped, which does not prove that nothing was written.
    const char* entry;                                      // the entry it writes (nullptr: none)
    bool fixedTimeOut = false;                              // waits its own 30 s: not run against silence
};

// Built on the first call and shared by the three link cases. The lambdas capture nothing and get
// the adapter as an argument, so they carry no state from one test to the next.
const std::vector<BlockingRow>& Rows() {
    static const std::vector<BlockingRow> rows = {
        {"auto focus", [](auto& a) { return !a.AdapterAutoFocus(1, std::nullopt, kMs); }, "Auto focus result: focusMode=1, success=False"},
        {"focus mode", [](auto& a) { return !a.AdapterSetFocusMode(1, kMs); }, "Set focus mode result: focusMode=1, success=False"},
        {"capture", [](auto& a) { return !a.AdapterCaptureImage("jpg", "a", kMs).success; }, "Capture image: type=jpg, imageName=a"},
        {"image list", [](auto& a) { return !a.AdapterGetImageList(214, kMs).success; }, "Getting PTZ image list, ID: 214"},
        {"add location", [](auto& a) { return !a.AdapterAddLocationSync("door", 30, 200, kMs).success; },
         "Adding location sync: door, timeout: 30s, id: 200"},
        {"delete location", [](auto& a) { return !a.AdapterDeleteLocationSync("door", 201, kMs).success; },
         "Deleting location sync: door, id: 201"},
        {"locations", [](auto& a) { return a.AdapterGetAvailableLocationsSync(202, kMs).empty(); },
         "Getting available locations sync with ID: 202"},
        {"start mapping", [](auto& a) { return !a.AdapterStartMapping(209, kMs).success; }, "Starting mapping with ID: 209"},
        {"stop mapping", [](auto& a) { return !a.AdapterStopMapping("m", true, 210, kMs).success; }, "Stopping mapping: map_name=m"},
        {"load map", [](auto& a) { return !a.AdapterLoadMap("m", false, 211, kMs).success; }, "Loading map: map_name=m"},
        {"map list", [](auto& a) { return !a.AdapterGetMapList(213, kMs).success; }, "Getting map list, ID: 213"},
        {"relocalization", [](auto& a) { return !a.AdapterRelocalization(true, std::nullopt, std::nullopt, 212, kMs).success; },
         "Relocalization: auto_relocation=True"},
        {"pose", [](auto& a) { return !a.AdapterGetCurrentPoseSync(207, kMs).has_value(); }, "Getting current pose sync with ID: 207"},
        {"localization", [](auto& a) { return !a.AdapterGetLocalizationStateSync(208, kMs).has_value(); },
         "Getting localization state sync, id: 208"},
        {"create task", [](auto& a) { return !a.AdapterCreateTask("t", "s", 301, kMs).success; }, "Creating task: t, id: 301"},
        {"query task", [](auto& a) { return !a.AdapterQueryTaskStatus("t", 303, kMs).success; }, "Querying task status: t, id: 303"},
        {"all tasks", [](auto& a) { return !a.AdapterGetAllTasks(308, kMs).success; }, "Getting all tasks, id: 308"},
        {"voice", [](auto& a) { return !a.AdapterEnableVoiceService(true, 301, kMs).success; }, "Enable voice service: True, id=301"},
        {"point move", [](auto& a) { return !a.AdapterPointMove(1, 2, 3, 401, kMs).has_value(); }, nullptr},
        {"teleop", [](auto& a) { return !a.AdapterSetAssistanceTeleop(true, 218, kMs).success; }, nullptr},
        {"tts", [](auto& a) { return !a.AdapterEnableTTSEngine(true).success; }, "Enable TTS engine (True): ", true},
        {"stop tts", [](auto& a) { return !a.AdapterStopPlayingTTS().success; }, "Stop playing TTS: ", true},
    };
    return rows;
}

struct LinkFailure {
    const char* name;
    // Called at the start of the test body. It takes the base fixture because
    // AdapterLinkFailureTest is declared further down.
    std::function<void(LinkFixture&, Testing::SimPerceptionServer&)> arrange;
    // Does not cause the silence, which arrange sets up; it tells the loop to leave out rows with
    // a fixed time-out.
    bool silent;  // no reply comes at all
};

// The using-declaration makes ConnectEngine public here, so the arrange lambdas, which are not
// members, can call it.
class AdapterLinkFailureTest : public LinkFixture, public ::testing::WithParamInterface<LinkFailure> {
public:
    using LinkFixture::ConnectEngine;

protected:
    Platform::ConsoleCapture console;
    std::shared_ptr<TKRobotPerceptionAdapter> adapter = std::make_shared<TKRobotPerceptionAdapter>(dispatch);
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would be printed as
// raw bytes.
void PrintTo(const LinkFailure& f, std::ostream* os) { *os << f.name; }

// One adapter serves the rows in turn, so a failed operation must leave it usable for the next.
TEST_P(AdapterLinkFailureTest, EveryBlockingOperationAnswersItsFailureValueAndWritesItsEntry) {
    GetParam().arrange(*this, robot);
    for (const auto& row : Rows()) {
        // The two rows marked this way would add 2 x 30 s of waiting.
        if (row.fixedTimeOut && GetParam().silent) continue;
        // Otherwise an entry left by an earlier row could satisfy this one.
        console.Clear();
        EXPECT_TRUE(row.failed(*adapter)) << row.name;
        if (row.entry) {
            const auto texts = console.Texts(Platform::ConsoleLevel::Info);
            const bool written = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return t.find(std::string("TKRobotPerceptionAdapter: ") + row.entry) != std::string::npos;
            });
            EXPECT_TRUE(written) << row.name << ": no entry " << row.entry;
        }
    }
}


INSTANTIATE_TEST_SUITE_P(
    Link, AdapterLinkFailureTest,
    ::testing::Values(
        LinkFailure{"not_connected", [](LinkFixture&, Testing::SimPerceptionServer&) {}, false},
        LinkFailure{"no_reply",
                    [](LinkFixture& f, Testing::SimPerceptionServer& robot) {
                        // The cast holds because GoogleTest runs the body on a class derived from
                        // AdapterLinkFailureTest.
                        static_cast<AdapterLinkFailureTest&>(f).ConnectEngine();
                        // An empty list sends nothing back, so the call ends by its time-out.
                        robot.OnAnyService([](const Testing::SimServiceCall&) { return std::vector<SimOutgoing>{}; });
                    },
                    true},
        LinkFailure{"unreadable_reply",
                    [](LinkFixture& f, Testing::SimPerceptionServer& robot) {
                        static_cast<AdapterLinkFailureTest&>(f).ConnectEngine();
                        // A reply does arrive, but carries a plain string where a record is
                        // expected, so the rows with the fixed 30 s can run here too.
                        robot.OnAnyService([](const Testing::SimServiceCall& call) {
                            return Testing::ServiceScript().Values("not a record").Build(call);
                        });
                    },
                    false}),
    [](const ::testing::TestParamInfo<LinkFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
