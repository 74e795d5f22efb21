#pragma once
// Shared pieces of the adapter tests over the real perception engine and the simulated perception
// computer: short timings, a fresh engine per test, recording listeners.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvanta/adapters/perception_connection_listener.h"
#include "orvanta/adapters/perception_dispatch.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/testing/sim_perception_server.h"
#include "../perception_link/perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {

namespace Adapter = SDK::Protocal::Adapter;

/// Collects values from any thread; a test waits for them.
template <class T>
using Collected = Recorder<T>;

/// The application's perception listener, recording its calls by name.
class AppListener : public SDK::API::IPerceptionConnectionStateListener {
public:
    void onPerceptionConnected() override { events.Add("connected"); }
    void onPerceptionFailed() override { events.Add("failed"); }
    void onPerceptionDisConnect() override { events.Add("disconnected"); }
    int Count(const std::string& e) const {
        const auto all = events.Items();
        return static_cast<int>(std::count(all.begin(), all.end(), e));
    }
    bool WaitFor(const std::string& e, int times = 1) const {
        for (int i = 0; i < 500 && Count(e) < times; ++i) events.WaitForCount(events.Items().size() + 1, 20ms);
        return Count(e) >= times;
    }
    Collected<std::string> events;
};

/// A fresh engine, a dispatcher over it and the simulated computer on a free port.
class LinkFixture : public ::testing::Test {
protected:
    // The link is released before the engine goes, so that no link thread is still inside the
    // engine when the test drops it.
    void TearDown() override { (void)engine->DisconnectSYSBAsync().WaitFor(10s); }

    void ConnectEngine() {
        auto l = std::make_shared<RecordingListener>();
        engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), l);
        ASSERT_TRUE(l->WaitFor(RecordingListener::Connected));
        ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    }
    /// The "call_service" envelopes of `service` the robot got, in order.
    std::vector<nlohmann::json> CallsOf(const std::string& service) const {
        std::vector<nlohmann::json> out;
        for (auto& e : robot.Envelopes("call_service"))
            if (e.value("service", "") == service) out.push_back(e);
        return out;
    }
    bool WaitForCalls(const std::string& service, std::size_t n) const {
        return robot.WaitFor([&] { return CallsOf(service).size() >= n; });
    }

    Core::ScopedSettings settings{[](Core::Settings& s) {
        FastPerception(s);
        s.loops.simulatedProgressStep = 20ms;
    }};
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0}};
    std::shared_ptr<TestEngine> engine = std::make_shared<TestEngine>();
    std::shared_ptr<Adapter::PerceptionDispatch> dispatch = std::make_shared<Adapter::PerceptionDispatch>(engine);
};

}  // namespace Quorvel::OrvantaBot::Test
