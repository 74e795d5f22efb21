#include "orvanta/core/logger_utils.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/local_time.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"

using Quorvel::OrvantaBot::SDK::Utilities::SDKLogger;
namespace Console = Quorvel::OrvantaBot::Platform::Console;

namespace {

constexpr std::size_t kBatchLines = 100;
constexpr std::size_t kKeptBlockBytes = 64 * 1024;  // an append's buffer above this is not kept
constexpr const char* kFileName = "orvanta_bot_sdk.log";

class FileLog {
public:
    FileLog() : _baseDir(Quorvel::OrvantaBot::Platform::PersistentDataPath()) {
        _batch.reserve(kBatchLines);
        _writer = std::thread([this] {
            // A console sink may wait for this thread (a sink that flushes the file log), so its
            // console entries must never wait for the console in turn.
            Console::NeverWaitOnThisThread();
            WriterLoop();
        });
        pthread_setname_np(_writer.native_handle(), "orvanta-filelog");
    }

    void Enqueue(std::string line) {
        {
            std::lock_guard lock(_mutex);
            if (!_stopped) {
                _queue.push_back(std::move(line));
                ++_enqueued;
                // Every line sets the signal; a signal already set wakes nobody again, so a burst
                // costs the writer one wake-up.
                if (!_signal) {
                    _signal = true;
                    _wake.notify_one();
                }
                return;
            }
        }
        // The writer has been joined at exit: append at once so no line is lost.
        std::vector<std::string> one{std::move(line)};
        Notes notes;
        {
            std::lock_guard fileLock(_fileMutex);
            WriteBatch(one, notes);
        }
        Report(notes);
    }

    void Flush() {
        if (std::this_thread::get_id() == _writer.get_id()) return;  // a sink called on the writer at exit
        std::unique_lock lock(_mutex);
        const std::uint64_t target = _enqueued;
        _signal = true;
        _flushNow = true;
        _wake.notify_one();
        _written.wait(lock, [&] { return _stopped || _done >= target; });
    }

    // Writes everything queued and joins the writer. Called once, at process exit.
    void Shutdown() {
        {
            std::lock_guard lock(_mutex);
            if (_stopping) return;
            _stopping = true;
            _wake.notify_one();
        }
        if (_writer.joinable()) _writer.join();
    }

    std::filesystem::path FilePath() const { return _baseDir.empty() ? _baseDir : _baseDir / kFileName; }

private:
    // Console entries of one batch, written once the file lock is released: (error?, text).
    using Notes = std::vector<std::pair<bool, std::string>>;

    void WriterLoop() {
        for (;;) {
            std::deque<std::string> lines;
            bool stopping = false;
            {
                std::unique_lock lock(_mutex);
                const auto period = Quorvel::OrvantaBot::SDK::Core::GetSettings().loops.fileLogFlushInterval;
                _wake.wait_for(lock, period, [&] { return _signal || _stopping; });
                // Woken by a line: the lines that follow it within a short while (a status poll
                // cycle writes several, a round trip apart) join the same append, so a burst costs
                // the writer one wake-up. A flush or the exit does not wait.
                if (_signal && !_flushNow && !_stopping)
                    _wake.wait_for(lock, std::min<std::chrono::milliseconds>(period / 4, std::chrono::milliseconds(50)),
                                   [&] { return _flushNow || _stopping; });
                _flushNow = false;
                lines.swap(_queue);
                _signal = false;
                stopping = _stopping;
            }
            const std::size_t taken = lines.size();
            Notes notes;
            {
                std::lock_guard fileLock(_fileMutex);
                for (auto& line : lines) {
                    _batch.push_back(std::move(line));
                    if (_batch.size() >= kBatchLines) FlushBatch(notes);
                }
                FlushBatch(notes);
            }
            Report(notes);
            {
                std::lock_guard lock(_mutex);
                _done += taken;
                if (stopping && _queue.empty()) {
                    _stopped = true;
                    _written.notify_all();
                    return;
                }
            }
            _written.notify_all();
        }
    }

    void FlushBatch(Notes& notes) {
        if (_batch.empty()) return;
        WriteBatch(_batch, notes);
        _batch.clear();
    }

    static void Report(const Notes& notes) {
        for (const auto& [error, text] : notes) {
            if (error) SDKLogger::LOGE("LoggerUtils", text);
            else SDKLogger::LOGD("LoggerUtils", text);
        }
    }

    // Appends the lines, each whole, to the file; on failure notes one error entry and drops them.
    // Past the size limit the file becomes "<name>.1" (replacing the older one) between two lines
    // and the following lines begin a new file. The caller holds _fileMutex.
    void WriteBatch(const std::vector<std::string>& lines, Notes& notes) {
        if (_baseDir.empty()) return;
        try {
            const auto& path = FilePathRef();
            const std::uint64_t limit = Quorvel::OrvantaBot::SDK::Core::GetSettings().loops.fileLogMaxBytes;
            std::uint64_t size = OpenFile(path);
            std::string& block = _block;
            block.clear();
            for (const auto& l : lines) {
                const std::uint64_t lineBytes = l.size() + 1;
                if (limit > 0 && size + block.size() > 0 && size + block.size() + lineBytes > limit) {
                    Append(block);
                    block.clear();
                    Rotate(path);
                    size = OpenFile(path);
                }
                block.append(l).push_back('\n');
            }
            Append(block);
            if (block.capacity() > kKeptBlockBytes) std::string().swap(block);
            if (SDKLogger::debug_log_enable.load(std::memory_order_relaxed))
                notes.emplace_back(false, fmt::format("Flushed {0} log entries to {1}", lines.size(), path.string()));
        } catch (const std::exception& e) {
            CloseFile();  // the next batch opens the file anew
            notes.emplace_back(true, std::string("Failed to flush logs: ") + e.what());
        }
    }

    const std::filesystem::path& FilePathRef() {
        if (_path.empty()) _path = _baseDir / kFileName;
        return _path;
    }

    // The file kept open between batches: (re)opened for appending, its folder made first, when none
    // is open or the path no longer names the open file (renamed, removed or replaced from outside).
    // The size of the file at the path.
    std::uint64_t OpenFile(const std::filesystem::path& path) {
        struct stat atPath {};
        const bool exists = ::stat(path.c_str(), &atPath) == 0;
        if (_fd >= 0 && exists && atPath.st_dev == _dev && atPath.st_ino == _ino) return static_cast<std::uint64_t>(atPath.st_size);
        CloseFile();
        std::error_code ec;
        if (!std::filesystem::exists(_baseDir, ec)) {
            std::filesystem::create_directories(_baseDir, ec);
            if (ec) throw std::runtime_error(ec.message() + ": " + _baseDir.string());
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("Could not open '" + path.string() + "' for appending.");
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw std::runtime_error("Could not open '" + path.string() + "' for appending.");
        }
        _fd = fd;
        _dev = opened.st_dev;
        _ino = opened.st_ino;
        return static_cast<std::uint64_t>(opened.st_size);
    }

    void CloseFile() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    void Append(const std::string& block) {
        const char* data = block.data();
        std::size_t left = block.size();
        while (left > 0) {
            const ssize_t n = ::write(_fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("Could not write '" + FilePathRef().string() + "'.");
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    void Rotate(const std::filesystem::path& path) {
        CloseFile();
        auto older = path;
        older += ".1";
        std::error_code ec;
        std::filesystem::rename(path, older, ec);  // replaces an older ".1"
        if (ec) throw std::runtime_error("Could not rename '" + path.string() + "': " + ec.message());
    }

    const std::filesystem::path _baseDir;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _written;
    std::deque<std::string> _queue;
    bool _signal = false;
    bool _flushNow = false;  // a caller of Flush waits: no gathering
    bool _stopping = false;
    bool _stopped = false;
    std::uint64_t _enqueued = 0;
    std::uint64_t _done = 0;
    std::mutex _fileMutex;  // the writer's batch and the file; no console entry is written under it
    std::vector<std::string> _batch;
    std::string _block;          // one append's text, reused from batch to batch
    std::filesystem::path _path;  // the log file's path, once known
    int _fd = -1;                // the log file, open for appending between batches
    dev_t _dev = 0;              // and which file it is
    ino_t _ino = 0;
    std::thread _writer;
};

// The log lives for the whole process and is never freed (lines may arrive during static
// destruction); the writer is stopped and joined by ExitGuard when static objects are destroyed.
FileLog& TheLog();

struct ExitGuard {
    ~ExitGuard() { TheLog().Shutdown(); }
};

FileLog& TheLog() {
    static FileLog* log = [] {
        auto* created = new FileLog();
        static ExitGuard guard;  // constructed after the log, destroyed at exit
        return created;
    }();
    return *log;
}

}  // namespace

const char* LoggerUtils::LevelTag(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "[DEBUG]";
        case LogLevel::Info: return "[INFO] ";
        case LogLevel::Warn: return "[WARN] ";
        case LogLevel::Error: return "[ERROR]";
    }
    return "[INFO] ";
}

std::string LoggerUtils::TimeStamp() { return Quorvel::OrvantaBot::SDK::Core::LocalTimeNowText(); }

void LoggerUtils::Log(std::string_view message, LogLevel level) {
    std::string line = TimeStamp();
    line.push_back(' ');
    line.append(LevelTag(level));
    line.push_back(' ');
    line.append(message);
    TheLog().Enqueue(std::move(line));
}

void LoggerUtils::Flush() { TheLog().Flush(); }

std::string LoggerUtils::LogFilePath() { return TheLog().FilePath().string(); }
