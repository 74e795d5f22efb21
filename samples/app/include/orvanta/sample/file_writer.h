#pragma once
// SerialFileWriter: the one writer of the files the sample stores (downloaded maps and images, the
// saved recording). Each file is written to "<path>.part" and renamed into place, so a reader (an
// upload) sees the old file or the whole new one, never half of it; writes run one at a time, in
// the order they were asked for, on the writer's own thread, so a link thread is never held up by
// the disk. The destructor finishes the queued writes and joins the thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quorvel::OrvantaBot::Sample {

class SerialFileWriter {
public:
    /// Called on the writer's thread: true when the file is in place; else the error's text.
    using Done = std::function<void(bool stored, const std::string& error)>;

    SerialFileWriter();
    ~SerialFileWriter();
    SerialFileWriter(const SerialFileWriter&) = delete;
    SerialFileWriter& operator=(const SerialFileWriter&) = delete;

    /// Queues the write of `data` to `path`, creating its folder when missing.
    void Write(std::filesystem::path path, std::vector<std::uint8_t> data, Done done);
    /// Queues the append of `data` to "<path>.part" (emptied first when `first`); the file at `path`
    /// is untouched until Commit.
    void Append(std::filesystem::path path, std::vector<std::uint8_t> data, bool first, Done done);
    /// Queues the rename of "<path>.part" to `path`.
    void Commit(std::filesystem::path path, Done done);
    /// Returns once every write queued before the call has finished.
    void Flush();

    /// The write itself (temp file, then rename), on the calling thread.
    static bool WriteNow(const std::filesystem::path& path, const std::vector<std::uint8_t>& data, std::string& error);

private:
    enum class Kind { Whole, Append, AppendFirst, Commit };
    struct Job {
        std::filesystem::path path;
        std::vector<std::uint8_t> data;
        Done done;
        Kind kind = Kind::Whole;
    };
    void Queue(Job job);
    static bool RunJob(const Job& job, std::string& error);
    void Run();

    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<Job> _jobs;
    bool _busy = false;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace Quorvel::OrvantaBot::Sample
