#pragma once
// Shared pieces of the adapters' tests: recording listeners, status builders and the file-log folder.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvanta/adapters/listeners.h"
#include "orvanta/schema/messages.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace orvanta_adapters_test {

namespace API = ::Quorvel::OrvantaBot::SDK::API;
namespace mcs = ::robot::middleware::mcs;
using namespace std::chrono_literals;

/// The file log takes its folder once, at first use: every test of a process shares one.
class FileLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::Quorvel::OrvantaBot::Platform::SetPersistentDataPath(root.path() / "data"); }
    void TearDown() override { LoggerUtils::Flush(); }
    ::Quorvel::OrvantaBot::Test::TempDir root;
};

/// Records every call as a line of text; a hook may run inside each call.
class RecordingMotionListener : public API::IMotionStateListener {
public:
    std::function<void(const std::string& call)> hook;

    void onMotionStateCallback(std::shared_ptr<const API::MotionState> state) override {
        {
            std::lock_guard lock(_mutex);
            _states.push_back(*state);
            _snapshot = state;
        }
        Note("state");
    }
    void onMotionErrorCallback(std::int32_t code, const std::string& message) override {
        Note(fmt::format("error {} '{}'", code, message));
    }
    void onMotionErrorCallback(const std::string& code, const std::string& sub, std::int32_t joint) override {
        Note(fmt::format("ext {} {} {}", code, sub, joint));
    }

    std::vector<std::string> Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    /// Calls other than "state".
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (auto& c : Calls())
            if (c != "state") out.push_back(c);
        return out;
    }
    std::vector<API::MotionState> States() const {
        std::lock_guard lock(_mutex);
        return _states;
    }
    std::shared_ptr<const API::MotionState> Snapshot() const {
        std::lock_guard lock(_mutex);
        return _snapshot;
    }
    std::size_t StateCount() const {
        std::lock_guard lock(_mutex);
        return _states.size();
    }
    /// Waits until `pred(calls)` holds.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return pred(_calls); });
    }
    bool WaitStates(std::size_t n, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _states.size() >= n; });
    }
    void Clear() {
        std::lock_guard lock(_mutex);
        _calls.clear();
        _states.clear();
    }

private:
    void Note(std::string call) {
        {
            std::lock_guard lock(_mutex);
            _calls.push_back(call);
        }
        _changed.notify_all();
        if (hook) hook(call);
    }
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<std::string> _calls;
    std::vector<API::MotionState> _states;
    std::shared_ptr<const API::MotionState> _snapshot;
};

class RecordingBatteryListener : public API::IBasicSystemStateListener {
public:
    std::function<void()> hook;
    void OnBatteryInfoCallback(bool charging, std::int32_t level) override {
        {
            std::lock_guard lock(_mutex);
            _calls.push_back(fmt::format("{} {}", charging, level));
        }
        _changed.notify_all();
        if (hook) hook();
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    bool WaitCalls(std::size_t n, std::chrono::milliseconds timeout = 10s) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _calls.size() >= n; });
    }

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<std::string> _calls;
};

inline mcs::CommonStatusReply Battery(float level, mcs::AtuoCharge state) {
    mcs::CommonStatusReply s;
    s.mutable_charge_status()->mutable_battery_info()->set_level(level);
    s.mutable_charge_status()->mutable_battery_info()->set_state(state);
    return s;
}

inline mcs::ErrorExtReply Ext(int e, int s, int j) {
    mcs::ErrorExtReply r;
    r.mutable_value()->set_error_code(e);
    r.mutable_value()->set_sub_error_code(s);
    r.mutable_value()->set_joint_index(j);
    return r;
}

}  // namespace orvanta_adapters_test
