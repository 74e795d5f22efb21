#pragma once
// The application console: the log with information, warning and error entries that a developer
// reads while the application runs. Here every entry goes to the process's standard error, one line
// each, and to every sink that is attached (the sample application's log view, tests).
//
// Thread safety: Write may be called from any thread; sinks are called on the writing thread, one
// entry at a time, never while the console holds a lock of its own. A sink may detach itself from
// inside its call. After DetachSink returns, that sink is not called again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::Platform {

enum class ConsoleLevel { Info, Warning, Error };

struct ConsoleEntry {
    ConsoleLevel level;
    std::string text;
};

namespace Console {

void Write(ConsoleLevel level, const std::string& text);
inline void Log(const std::string& text) { Write(ConsoleLevel::Info, text); }
inline void LogWarning(const std::string& text) { Write(ConsoleLevel::Warning, text); }
inline void LogError(const std::string& text) { Write(ConsoleLevel::Error, text); }

using Sink = std::function<void(const ConsoleEntry&)>;
using SinkId = std::uint64_t;
SinkId AttachSink(Sink sink);
void DetachSink(SinkId id);

/// Standard error output on or off (default on; $ORVANTA_CONSOLE_QUIET=1 turns it off).
void SetStandardErrorEcho(bool enabled);

}  // namespace Console

/// Collects every console entry written while it lives (tests).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<ConsoleEntry> Entries() const;
    /// Texts of the entries of one level, in order.
    std::vector<std::string> Texts(ConsoleLevel level) const;
    /// True when some entry's text contains `fragment`.
    bool Contains(const std::string& fragment) const;
    /// Waits until an entry containing `fragment` has been written, at most `timeoutMs`.
    bool WaitFor(const std::string& fragment, int timeoutMs = 10000) const;
    void Clear();

private:
    struct State;
    std::shared_ptr<State> _state;
    Console::SinkId _id;
};

}  // namespace Quorvel::OrvantaBot::Platform
