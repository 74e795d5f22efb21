#pragma once
// Calls into application code: listeners, delegates and callbacks that the application handed to
// the SDK. Whatever such code throws (a std::exception or anything else) must not end the SDK's
// thread or the process, nor keep later reports from arriving: it is caught, logged, and the SDK
// goes on.
//
//   if (auto failed = Core::Catching([&] { listener->onConnected(); }))
//       log("onConnected failed: " + *failed);                   // own log line
//
//   Core::CallApplication(TAG, "onConnected", [&] { listener->onConnected(); });
//   // logs the error entry "onConnected listener error : <what it threw>" with TAG
//
// Both run the call on the calling thread, with nothing of their own held.

#include <optional>
#include <string>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::Core {

/// The text of the exception being handled (call inside a catch block only): what() of a
/// std::exception, "unknown exception" for anything else.
std::string CurrentExceptionText();

/// Runs `call`; empty when it returned, else the text of what it threw (CurrentExceptionText).
template <class F>
std::optional<std::string> Catching(F&& call) noexcept {
    try {
        std::forward<F>(call)();
        return std::nullopt;
    } catch (...) {
        try {
            return CurrentExceptionText();
        } catch (...) {
            return std::string("unknown exception");
        }
    }
}

/// Writes the error entry "<what> listener error : <text>" with `tag` (SDKLogger). Never throws.
void LogApplicationError(const char* tag, const std::string& what, const std::string& text) noexcept;

/// Runs application code `call`; what it throws is logged (LogApplicationError) and swallowed.
/// Returns whether the call returned normally.
template <class F>
bool CallApplication(const char* tag, const std::string& what, F&& call) noexcept {
    auto failed = Catching(std::forward<F>(call));
    if (failed) LogApplicationError(tag, what, *failed);
    return !failed;
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
