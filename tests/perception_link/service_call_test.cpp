// Service calls: each waiting call gets the reply with its own id, or nothing at its time-out.

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "orvanta/core/cancellation.h"
#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;
using Reply = Engine::ServiceReply<Engine::SuccessMessageResult>;

// Every test starts with an open link of its own. If connecting fails in SetUp, GoogleTest skips
// the test body, so the tests need not check the link again.
class ServiceCalls : public PerceptionLinkTest {
protected:
    void SetUp() override { Connect(); }
    // The time-out is in milliseconds. A value of -1 waits without a limit, 0 does not wait at all
    // and anything lower is refused.
    std::optional<Reply> Call(const std::string& path, std::int32_t id, std::int32_t timeoutMs = 10000) {
        return engine->CallServiceSync<Reply>(path, "{}", id, timeoutMs);
    }
};

TEST_F(ServiceCalls, AWaitingCallGetsTheReplyWithItsId) {
    // The script has to be in place before the call, because the robot answers as soon as the
    // request arrives.
    robot.OnService("/sdk/nav/start_mapping", Testing::ServiceScript().Values({{"success", true}, {"message", "started"}}));
    const auto reply = Call("/sdk/nav/start_mapping", 209);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->id, "209");
    ASSERT_TRUE(reply->values.has_value());
    EXPECT_TRUE(reply->values->success);
    EXPECT_EQ(reply->values->message, "started");
    const auto sent = robot.Envelopes("call_service");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], "209");  // decimal text, not a number
}

// All the calls use id 31 and differ only in what comes back. None of these replies may end the
// wait early with a result.
TEST_F(ServiceCalls, ScriptedRepliesThatDoNotAnswerTheCallEndByTheTimeOut) {
    struct Case {
        const char* name;
        Testing::ServiceScript script;
    };
    // The late reply carries the right id. It comes 1500 ms after its request, while the two calls
    // after it are over about 900 ms after that request, so it finds none of them waiting. More
    // cases with the same id could be answered by it. The last case shows that a matching id is
    // not enough when the op is another one.
    const Case cases[] = {
        {"dropped", Testing::ServiceScript().Drop()},
        {"wrong id", Testing::ServiceScript().WrongId("999")},
        {"too late", Testing::ServiceScript().Delay(1500ms)},
        {"not JSON", Testing::ServiceScript().NotJson()},
        {"other op", Testing::ServiceScript().Raw(R"({"op":"upload_asset_chunk_response","id":"31"})")},
    };
    ConsoleCapture console;
    for (const auto& c : cases) {
        robot.OnService("/sdk/nav/load_map", c.script);
        EXPECT_FALSE(Call("/sdk/nav/load_map", 31, 300).has_value()) << c.name;
    }
    EXPECT_TRUE(console.Contains("Sync service call timeout after 300ms for /sdk/nav/load_map, ID: 31"));
}

// With a time-out of -1 only a reply or the end of the link can finish the call, and the robot
// sends no reply here.
TEST_F(ServiceCalls, ACallWithoutATimeOutEndsEmptyWhenTheLinkIsReleasedOrLost) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    // The lambdas look up the engine when they run, so each one acts on the engine made for its
    // own case and not on the one that SetUp connected.
    const Case cases[] = {
        {"released", [&] { engine->DisconnectSYSBAsync(); }},
        {"closed by the robot", [&] { robot.CloseLink(); }},
        {"dropped by the robot", [&] { robot.DropLink(); }},
    };
    robot.OnService("/sdk/nav/load_map", Testing::ServiceScript().Drop());
    for (const auto& c : cases) {
        // A fresh engine for each case.
        engine = std::make_shared<TestEngine>();
        // The old listener has already heard Connected, so waiting on it would succeed before the
        // new engine has its link.
        listener = std::make_shared<RecordingListener>();
        // Without this the waits below would be met by the advertise and call_service messages of
        // the case before.
        robot.ClearReceived();
        Connect();
        // The call blocks without a limit, so it needs a thread of its own while this one ends the
        // link.
        auto call = std::async(std::launch::async, [&] { return Call("/sdk/nav/load_map", 41, -1); });
        // The link may end only once the request has reached the robot; otherwise the case would
        // test a call made without a link.
        ASSERT_TRUE(robot.WaitForOp("call_service").is_object()) << c.name;
        c.end();
        ASSERT_EQ(call.wait_for(10s), std::future_status::ready) << c.name;
        EXPECT_FALSE(call.get().has_value()) << c.name;
    }
}

TEST_F(ServiceCalls, AConsoleSinkThatBlocksOnTheTransportsLinesDoesNotHoldTheLink) {
    robot.OnService("/sdk/nav/start_mapping", Testing::ServiceScript().Values({{"success", true}}));
    Core::ManualResetEvent release;
    std::atomic<bool> blocked{false};
    const auto sink = Platform::Console::AttachSink([&](const Platform::ConsoleEntry& e) {
        // The lines of each write and read (a slow log view, a file on a full disk).
        if (e.text.find("消息已发送") == std::string::npos && e.text.find("receive complete") == std::string::npos)
            return;
        // Set before the wait, so the test can see that the sink was entered while it is still
        // being held.
        blocked = true;
        release.WaitFor(30s);
    });
    // Runs on every way out, a failed assertion included. The event is set first so that a sink
    // still waiting can return, and the object is declared after the event and the flag, so it is
    // destroyed while both still exist.
    struct Detach {
        Core::ManualResetEvent& release;
        Platform::Console::SinkId id;
        ~Detach() {
            release.Set();
            Platform::Console::DetachSink(id);
        }
    } detach{release, sink};
    // Each call allows 5 s while the sink holds its line for up to 30 s, so a link that waited for
    // the console would fail here by time-out.
    for (std::int32_t id = 600; id < 603; ++id) {
        const auto reply = Call("/sdk/nav/start_mapping", id, 5000);
        ASSERT_TRUE(reply.has_value()) << id;
        EXPECT_EQ(reply->id, std::to_string(id));
    }
    EXPECT_TRUE(WaitUntil([&] { return blocked.load(); }));  // the sink did hold the transport's lines
}

TEST_F(ServiceCalls, ReplyShapesThatStillAnswerTheCall) {
    // A reply with the right id but no values still counts as an answer, so the caller can tell it
    // from a time-out, where there is no reply at all.
    robot.OnService("/no-values", Testing::ServiceScript().NoValues());
    const auto bare = Call("/no-values", 1);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->values.has_value());

    // Both copies reach OnServiceResponse; the call takes the first.
    std::atomic<int> seen{0};
    engine->OnServiceResponse = [&](const std::string&) { ++seen; };
    robot.OnService("/twice", Testing::ServiceScript().Duplicate(2).Values({{"success", true}}));
    // The call returns on the first copy while the second may still be on its way, hence the wait
    // for both before the callback is removed.
    ASSERT_TRUE(Call("/twice", 2).has_value());
    ASSERT_TRUE(WaitUntil([&] { return seen.load() >= 2; }));
    engine->OnServiceResponse = nullptr;  // `seen` goes before the engine

    // The reply matches but is not a T: no result, at once.
    robot.OnService("/unreadable", Testing::ServiceScript().Values({{"success", "yes"}}));
    ConsoleCapture console;
    // The call could wait for 30 s, so ending within 10 s shows that the unreadable reply finished
    // it and not the time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->CallServiceSync<Reply>("/unreadable", "{}", 3, 30000).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(console.Contains("Error parsing sync service response: "));
}

TEST_F(ServiceCalls, TimeOutZeroSendsAndReturnsAtOnce) {
    ConsoleCapture console;
    robot.OnService("/slow", Testing::ServiceScript().Delay(200ms));
    EXPECT_FALSE(Call("/slow", 4, 0).has_value());
    EXPECT_TRUE(console.Contains("Sync service call timeout after 0ms for /slow, ID: 4"));
    // The request goes out even though nobody waits for its answer. It may reach the robot after
    // the call has returned, so the test waits for it instead of looking once.
    EXPECT_TRUE(robot.WaitForOp("call_service").is_object());
    EXPECT_FALSE(Call("/slow", 5, -2).has_value());  // below -1: refused
}

TEST_F(ServiceCalls, TwentyCallersAnsweredInRandomOrderEachGetTheirOwnReply) {
    constexpr int kCallers = 20;
    // Guards the held calls and the generator, which the service handler uses.
    std::mutex m;
    std::vector<Testing::SimServiceCall> held;
    std::mt19937 shuffle{12345};
    // Collect all twenty calls, then answer them in a random order.
    robot.OnService("/sdk/query_status", [&](const Testing::SimServiceCall& call) {
        std::lock_guard lock(m);
        held.push_back(call);
        std::vector<Testing::SimOutgoing> out;
        if (held.size() < kCallers) return out;
        std::shuffle(held.begin(), held.end(), shuffle);
        // Each reply carries its own id in the message, such as "for 1007", so a caller handed
        // another one's reply is noticed.
        for (const auto& h : held) {
            nlohmann::json reply = {{"op", "service_response"}, {"service", h.service}, {"id", h.id},
                                    {"values", {{"success", true}, {"message", "for " + h.id}}}};
            out.push_back({reply.dump(), 0ms});
        }
        return out;
    });
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed as long as the vector does not grow.
    std::vector<std::optional<Reply>> results(kCallers);
    std::vector<std::thread> callers;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] { results[i] = Call("/sdk/query_status", 1000 + i); });
    for (auto& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        EXPECT_EQ(results[i]->values->message, "for " + std::to_string(1000 + i));
    }
}

TEST_F(ServiceCalls, AThrowingReplyCallbackDoesNotKeepTheReplyFromItsCall) {
    engine->OnServiceResponse = [](const std::string&) { throw std::runtime_error("application bug"); };
    ConsoleCapture console;
    // No script is set for this path here; the simulated robot answers it by default.
    const auto reply = Call("/sdk/nav/start_mapping", 6);
    EXPECT_TRUE(reply.has_value());
    EXPECT_TRUE(console.WaitFor("application bug"));  // the call may have its reply before the callback runs
}

// The thread that would read the reply is the one that would be waiting for it, so such a call
// could only run into its time-out and hold up the link for 60 s. It is refused before anything is
// sent.
TEST_F(ServiceCalls, ABlockingCallOnTheReceiveThreadFailsAtOnceAndSendsNothing) {
    std::atomic<bool> done{false};
    // Starts as true, so the final false can only come from the callback.
    std::atomic<bool> gotReply{true};
    // The result is stored before the flag is raised, so once the test sees the flag the result is
    // there to read.
    engine->OnTaskStatus = [&](const std::string&) {
        gotReply = engine->CallServiceSync<Reply>("/sdk/nav/load_map", "{}", 77, 60000).has_value();
        done = true;
    };
    ConsoleCapture console;
    robot.Publish("/sdk/task_status", {{"state", "done"}});
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_FALSE(gotReply);
    EXPECT_TRUE(console.Contains("was made on the perception receive thread"));
    // The link goes on; the robot got this later call and never the refused one before it.
    EXPECT_TRUE(Call("/sdk/nav/load_map", 78).has_value());
    std::vector<std::string> ids;
    for (const auto& e : robot.Envelopes("call_service"))
        if (e.value("service", "") == "/sdk/nav/load_map") ids.push_back(e.value("id", ""));
    EXPECT_EQ(ids, std::vector<std::string>{"78"});
    // The callback refers to locals of this test, which go before the engine does.
    engine->OnTaskStatus = nullptr;
}

TEST_F(ServiceCalls, WithoutALinkTheCallReturnsAtOnceAndSendsNothing) {
    // Takes down the link that SetUp opened, so the call fails on its connection check instead of
    // waiting for its 60 s.
    engine->Dispose(true);
    ConsoleCapture console;
    EXPECT_FALSE(Call("/sdk/nav/start_mapping", 8, 60000).has_value());
    EXPECT_TRUE(console.Contains("WebSocket not connected, unable to send sync service call."));
}

TEST_F(ServiceCalls, CapabilityRepliesAreCachedOnlyWhenSuccessful) {
    // The call with id 300 is refused, the one with id 301 succeeds.
    robot.OnService("/sdk/system/get_capabilities", [](const Testing::SimServiceCall& call) {
        // Both replies carry the same capabilities and differ only in the success flag. The call
        // itself returns a reply either way, since the id matches; success decides only about the
        // cache.
        nlohmann::json reply = {{"op", "service_response"}, {"service", call.service}, {"id", call.id},
                                {"success", call.id == "301"},
                                {"capabilities", {{"navigation", {{"supported", true}, {"status", "support"}}}}}};
        return std::vector<Testing::SimOutgoing>{{reply.dump(), 0ms}};
    });
    ConsoleCapture console;
    ASSERT_TRUE(Call("/sdk/system/get_capabilities", 300).has_value());
    ASSERT_TRUE(Call("/sdk/system/get_capabilities", 301).has_value());
    ASSERT_TRUE(console.WaitFor("能力数据已缓存"));  // routed after the call took its reply
    // Finding the line once is not enough: a cached refusal would have written it a second time,
    // so the lines are counted.
    int cached = 0;
    for (const auto& t : console.Texts(Platform::ConsoleLevel::Info)) cached += t.find("能力数据已缓存") != std::string::npos;
    EXPECT_EQ(cached, 1);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
