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

namespace Quorvel::OrvantaBot::Test {

namespace Core = SDK::Core;
namespace Engine = SDK::Protocal::Engine;
namespace Adapter = SDK::Protocal::Adapter;
using namespace std::chrono_literals;

inline void FastLinks(Core::Settings& s) {
    s.perception.monitorInterval = 20ms;
    s.perception.reconnectInterval = 50ms;
    s.perception.connectTimeout = 3000ms;
    s.perception.errorRecordTimeout = 2000ms;
    s.perception.closeTimeout = 1000ms;
    s.perception.pingInterval = 60000ms;
    s.loops.simulatedProgressStep = 20ms;
}

/// An engine of its own for each test.
class OwnEngine : public Engine::WebSocketEngine {
public:
    OwnEngine() = default;
};

/// Collects values from any thread; a test waits for them.
template <class T>
class Collected {
public:
    void Add(T value) {
        std::lock_guard lock(_mutex);
        _items.push_back(std::move(value));
        _changed.notify_all();
    }
    std::vector<T> Items() const {
        std::lock_guard lock(_mutex);
        return _items;
    }
    bool WaitForCount(std::size_t n, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _items.size() >= n; });
    }
    std::function<void(const T&)> Handler() {
        return [this](const T& v) { Add(v); };
    }

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<T> _items;
};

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

/// The engine-level listener, for tests that connect the engine directly.
class LinkListener : public Core::Motion::IPerceptionConnectStateListener {
public:
    void onPerceptionConnected() override { connected.Add(1); }
    void onPerceptionFailed() override {}
    void onPerceptionDisconnected() override {}
    Collected<int> connected;
};

/// A fresh engine, a dispatcher over it and the simulated computer on a free port.
class LinkFixture : public ::testing::Test {
protected:
    void ConnectEngine() {
        auto l = std::make_shared<LinkListener>();
        engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), l);
        ASSERT_TRUE(l->connected.WaitForCount(1));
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

    Core::ScopedSettings settings{FastLinks};
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0}};
    std::shared_ptr<OwnEngine> engine = std::make_shared<OwnEngine>();
    std::shared_ptr<Adapter::PerceptionDispatch> dispatch = std::make_shared<Adapter::PerceptionDispatch>(engine);
};

}  // namespace Quorvel::OrvantaBot::Test
