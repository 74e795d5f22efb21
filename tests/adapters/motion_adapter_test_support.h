#pragma once
// Shared pieces of the motion adapters' tests: what an operation answered, as text, so that one
// table can hold commands, tasks and the answers of unsupported operations.

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace orvanta_adapters_test
