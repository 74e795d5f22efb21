#pragma once
// Shared pieces of the perception-link tests: short timings, a fresh engine per test, a recording
// connection listener and helpers to compare envelopes whose time stamp varies.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/perception_records.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/testing/sim_perception_server.h"

namespace Quorvel::OrvantaBot::Test {

namespace Engine = SDK::Protocal::Engine;
namespace Interface = SDK::Protocal::Interface;
namespace Core = SDK::Core;
using namespace std::chrono_literals;

/// Timings short enough for tests; the heartbeat stays quiet unless a test turns it up.
inline void FastPerception(Core::Settings& s) {
    s.perception.monitorInterval = 20ms;
    s.perception.reconnectInterval = 50ms;
    s.perception.connectTimeout = 3000ms;
    s.perception.errorRecordTimeout = 2000ms;
    s.perception.closeTimeout = 1000ms;
    s.perception.pingInterval = 60000ms;
}

/// An engine of its own for each test (the process-wide one stays untouched).
class TestEngine : public Engine::WebSocketEngine {
public:
    TestEngine() = default;
    using WebSocketEngine::Client;
};

/// The only reference to a fresh engine, dropped by Release on whatever thread calls it (a callback
/// on one of the link's threads); `gone` is set once the engine has been destroyed. A test that
/// calls the engine under `mutex` keeps no reference of its own meanwhile.
struct EngineHolder {
    std::mutex mutex;
    std::shared_ptr<Core::ManualResetEvent> gone = std::make_shared<Core::ManualResetEvent>();
    std::shared_ptr<TestEngine> engine{new TestEngine, [gone = gone](TestEngine* e) {
                                           delete e;
                                           gone->Set();
                                       }};
    void Release() {
        std::shared_ptr<TestEngine> last;
        std::lock_guard lock(mutex);
        last = std::move(engine);
    }
};

/// Records the listener's calls in order and lets a test wait for them.
class RecordingListener : public SDK::Core::Motion::IPerceptionConnectStateListener {
public:
    enum Event { Connected, Failed, Disconnected };

    void onPerceptionConnected() override { Add(Connected); }
    void onPerceptionFailed() override { Add(Failed); }
    void onPerceptionDisconnected() override { Add(Disconnected); }

    std::vector<Event> Events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    int Count(Event e) const {
        std::lock_guard lock(_mutex);
        return static_cast<int>(std::count(_events.begin(), _events.end(), e));
    }
    /// Waits until `e` has been heard `times` times.
    bool WaitFor(Event e, int times = 1, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] {
            return std::count(_events.begin(), _events.end(), e) >= times;
        });
    }

private:
    void Add(Event e) {
        {
            std::lock_guard lock(_mutex);
            _events.push_back(e);
        }
        _changed.notify_all();
    }
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Event> _events;
};

/// Collects what a callback receives, on any thread, and lets a test wait for it.
template <class T>
class Recorder {
public:
    void Add(T value) {
        // Notified under the lock: once a waiter has seen the item, Add no longer touches the
        // recorder, which may then go.
        std::lock_guard lock(_mutex);
        _items.push_back(std::move(value));
        _changed.notify_all();
    }
    std::vector<T> Items() const {
        std::lock_guard lock(_mutex);
        return _items;
    }
    std::size_t Count() const {
        std::lock_guard lock(_mutex);
        return _items.size();
    }
    /// Waits until `count` items have arrived.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _items.size() >= count; });
    }
    /// A callback that records its argument.
    std::function<void(const T&)> Handler() {
        return [this](const T& value) { Add(value); };
    }

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<T> _items;
};

/// True when `text` is "<digits>.<3 digits>" from position `at`; moves `at` past it.
inline bool SkipTimestamp(const std::string& text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start || at >= text.size() || text[at] != '.') return false;
    ++at;
    for (int i = 0; i < 3; ++i, ++at)
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    return true;
}

/// True when `text` equals `pattern` with each "<ts>" standing for a time stamp "<seconds>.<ms>".
inline bool MatchesEnvelope(const std::string& text, const std::string& pattern) {
    std::size_t at = 0;
    std::size_t from = 0;
    while (true) {
        const auto ts = pattern.find("<ts>", from);
        const auto piece = pattern.substr(from, ts == std::string::npos ? std::string::npos : ts - from);
        if (text.compare(at, piece.size(), piece) != 0) return false;
        at += piece.size();
        if (ts == std::string::npos) return at == text.size();
        if (!SkipTimestamp(text, at)) return false;
        from = ts + 4;
    }
}

/// A link between a fresh engine and a simulated perception computer on a free port.
class PerceptionLinkTest : public ::testing::Test {
protected:
    void Connect() {
        engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
        ASSERT_TRUE(listener->WaitFor(RecordingListener::Connected));
        ASSERT_TRUE(robot.WaitForOp("advertise").is_object());  // the link's first message
    }
    /// Waits for the n-th received text that satisfies `match`.
    bool WaitForTexts(const std::function<bool(const std::string&)>& match, int count = 1) {
        return robot.WaitFor([&] {
            int n = 0;
            for (const auto& t : robot.Texts()) n += match(t) ? 1 : 0;
            return n >= count;
        });
    }

    Core::ScopedSettings settings{FastPerception};
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0}};
    std::shared_ptr<TestEngine> engine = std::make_shared<TestEngine>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

}  // namespace Quorvel::OrvantaBot::Test
