#pragma once
// The application console: the log with information, warning and error entries that a developer
// reads while the application runs. Here every entry goes to the process's standard error, one line
// each, and to every sink that is attached (the sample application's log view, tests).
//
// Threads: Write only queues the entry and returns; the console's own thread ("orvanta-console",
// started by the first entry) writes standard error and calls the sinks, so a slow terminal or sink
// never holds the thread that logs (a link's I/O thread, the file log's writer). Entries keep the
// order in which they were written (so each thread's entries keep their order); none is dropped.
//
// Bound: at most kQueueCapacity entries wait in the queue (besides the batch being delivered). A
// writer that finds it full waits for room, so a sink that stops for good stalls writers only once
// that many entries are pending, and memory stays bounded. Entries written on the console thread
// itself (from inside a sink) and on threads marked with NeverWaitOnThisThread never wait.
//
// At process exit the queue is delivered and the thread joined; an entry written after that is
// delivered at once on the writing thread.
//
// Sinks are called one entry at a time, never while the console holds a lock of its own. A sink may
// detach itself from inside its call. After DetachSink returns, that sink is not called again.
// Flush waits until every entry written before it has been delivered.

#include <cstddef>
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

/// Entries the queue holds before a writer waits for room.
inline constexpr std::size_t kQueueCapacity = 4096;

/// Blocks until every entry written before the call has been delivered to standard error and the
/// sinks. Returns at once on the console thread (from inside a sink).
void Flush();

/// Entries written on the calling thread never wait for room in the queue: for threads that a sink
/// may itself wait for (the file log's writer, whose flush a sink may call).
void NeverWaitOnThisThread();

/// Standard error output on or off (default on; $ORVANTA_CONSOLE_QUIET=1 turns it off).
void SetStandardErrorEcho(bool enabled);

}  // namespace Console

/// Collects every console entry written while it lives (tests). The constructor, Clear and the
/// accessors first wait until the entries written before them have been delivered (Console::Flush),
/// so a capture holds the entries written between its start (or Clear) and the accessor's call.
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
