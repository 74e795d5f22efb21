#pragma once
// LoggerUtils: the SDK's file log, "orvanta_bot_sdk.log" in the application's persistent data folder.
//
// Log() formats one line, "yyyy-MM-dd HH:mm:ss.fff <tag> <message>" in local time at the moment of
// the call, queues it and returns; it never waits for storage. One writer thread, owned by the
// logger, wakes on each Log() or every 200 ms (Settings::loops.fileLogFlushInterval) and appends
// the queued lines in batches of at most 100. Lines of one thread keep their order.
//
// Size bound: once appending a line would take the file past Settings::loops.fileLogMaxBytes
// (default 32 MiB), the file is renamed "orvanta_bot_sdk.log.1" (replacing the older one) and the
// line begins a new file. Lines are never split or lost across the two; a single line larger than
// the limit gets a file of its own.
//
// At process exit the writer writes every queued line and is joined; a line logged after that
// (from a static destructor) is appended at once on the calling thread, so nothing is lost.
//
// The writer's own console entries ("Flushed ... log entries", failures) are written after it has
// let go of the file, and never wait for the console, so a console sink may call Log or Flush.
//
// Thread safety: Log and Flush may be called from any thread.

#include <string>
#include <string_view>

class LoggerUtils {
public:
    enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3 };

    LoggerUtils() = delete;

    static void Log(std::string_view message, LogLevel level);

    /// Blocks until every line queued before the call has been written (or its batch failed).
    static void Flush();

    /// The seven-character tag of a level: "[DEBUG]", "[INFO] ", "[WARN] ", "[ERROR]"; any other
    /// value gives "[INFO] ".
    static const char* LevelTag(LogLevel level);
    /// The log file's path (the persistent data folder taken at first use, joined with the name).
    static std::string LogFilePath();
    /// "yyyy-MM-dd HH:mm:ss.fff" of the current local time.
    static std::string TimeStamp();
};

/// The file-log shim of a class: one LoggerUtils::Log call per operation with a fixed level and
/// the caller's message unchanged. Writers put their "[ClassName] " prefix into the message.
struct LocalFileLog {
    static void Info(std::string_view message) { LoggerUtils::Log(message, LoggerUtils::LogLevel::Info); }
    static void Warn(std::string_view message) { LoggerUtils::Log(message, LoggerUtils::LogLevel::Warn); }
    static void Error(std::string_view message) { LoggerUtils::Log(message, LoggerUtils::LogLevel::Error); }
    static void Debug(std::string_view message) { LoggerUtils::Log(message, LoggerUtils::LogLevel::Debug); }
};
