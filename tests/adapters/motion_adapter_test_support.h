#pragma once
// Shared pieces of the motion adapters' tests: what an operation answered, as text, so that one
// table can hold commands, tasks and the answers of unsupported operations.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/adapters/listeners.h"
#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/core/error.h"
#include "orvanta/core/task.h"

namespace orvanta_adapters_test {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;
using ::Quorvel::OrvantaBot::SDK::Protocal::Adapter::IRobotAdapter;
using namespace std::chrono_literals;

/// A void operation's answer: "done", or "throws:<kind>".
inline std::string Ran(const std::function<void()>& op) {
    try {
        op();
        return "done";
    } catch (const Core::SdkException& e) {
        return std::string("throws:") + Core::ErrorKindName(e.error().kind);
    }
}

/// A task's answer without waiting: "EMPTY TASK", "failed:<kind>" when already failed, else "task".
template <class T>
std::string Answered(const Core::Task<T>& task) {
    if (!task.Valid()) return "EMPTY TASK";
    if (auto outcome = task.TryGet(); outcome && !outcome->Ok())
        return std::string("failed:") + Core::ErrorKindName(outcome->Err().kind);
    return "task";
}

/// The task's outcome after waiting: "ok", "failed:<kind>", or "PENDING" after `timeout`.
template <class T>
std::string Settled(const Core::Task<T>& task, std::chrono::milliseconds timeout = 10s) {
    if (!task.Valid()) return "EMPTY TASK";
    if (!task.WaitFor(timeout)) return "PENDING";
    const auto& outcome = task.Wait();
    return outcome.Ok() ? "ok" : std::string("failed:") + Core::ErrorKindName(outcome.Err().kind);
}

/// The application's connection listener, recording what it hears ("connected", "failed",
/// "disconnected") in order.
class RecordingConnectionListener : public ::Quorvel::OrvantaBot::SDK::API::IConnectionStateListener {
public:
    void onConnected() override { Add("connected"); }
    void onFailed() override { Add("failed"); }
    void onDisConnect() override { Add("disconnected"); }
    bool WaitFor(const std::string& event) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return std::find(_events.begin(), _events.end(), event) != _events.end(); });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(_mutex);
        return _events;
    }

private:
    void Add(std::string e) {
        std::lock_guard lock(_mutex);
        _events.push_back(std::move(e));
        _changed.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
};

}  // namespace orvanta_adapters_test
