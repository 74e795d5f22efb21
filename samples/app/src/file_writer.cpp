/*
 * Runs file jobs one after another on a single background thread, in the order they were queued.
 * The public calls only put a job in the queue; the thread takes it out, does the disk work
 * without the lock and then calls the job's completion. Data goes to a ".part" file first and gets
 * its final name by a rename, so a half-written file does not appear under the target name.
 */
#include "orvanta/sample/file_writer.h"

#include <exception>
#include <fstream>
#include <system_error>

namespace Quorvel::OrvantaBot::Sample {

// The thread uses the mutex and the queue at once, so these members must be constructed before
// `_thread`.
SerialFileWriter::SerialFileWriter() : _thread([this] { Run(); }) {}

// Jobs still queued are carried out first, since Run returns only on an empty queue.
SerialFileWriter::~SerialFileWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void SerialFileWriter::Queue(Job job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void SerialFileWriter::Write(std::filesystem::path path, std::vector<std::uint8_t> data, Done done) {
    Queue({std::move(path), std::move(data), std::move(done), Kind::Whole});
}

void SerialFileWriter::Append(std::filesystem::path path, std::vector<std::uint8_t> data, bool first, Done done) {
    Queue({std::move(path), std::move(data), std::move(done), first ? Kind::AppendFirst : Kind::Append});
}

void SerialFileWriter::Commit(std::filesystem::path path, Done done) {
    Queue({std::move(path), {}, std::move(done), Kind::Commit});
}

// For "map.bin" the append kinds build up "map.bin.part", and Commit renames it to "map.bin".
bool SerialFileWriter::RunJob(const Job& job, std::string& error) {
    if (job.kind == Kind::Whole) return WriteNow(job.path, job.data, error);
    std::filesystem::path part = job.path;
    part += ".part";
    std::error_code ec;
    if (job.kind == Kind::Commit) {
        std::filesystem::rename(part, job.path, ec);
        if (ec) error = ec.message();
        return !ec;
    }
    if (job.path.has_parent_path() && !std::filesystem::exists(job.path.parent_path(), ec))
        std::filesystem::create_directories(job.path.parent_path(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // The first piece discards what an abandoned transfer left behind.
    std::ofstream out(part, std::ios::binary | (job.kind == Kind::AppendFirst ? std::ios::trunc : std::ios::app));
    out.write(reinterpret_cast<const char*>(job.data.data()), static_cast<std::streamsize>(job.data.size()));
    out.close();
    if (!out) error = "cannot write " + part.string();
    return static_cast<bool>(out);
}

// Must not be called from a completion: the job still counts as busy there, so the wait would not
// end.
void SerialFileWriter::Flush() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [&] { return _jobs.empty() && !_busy; });
}

bool SerialFileWriter::WriteNow(const std::filesystem::path& path, const std::vector<std::uint8_t>& data,
                                std::string& error) {
    std::error_code ec;
    if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ec))
        std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    std::filesystem::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(part, ec);
            error = "cannot write " + part.string();
            return false;
        }
    }
    // The inner scope has closed the stream by now, so the rename sees the full content.
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        error = ec.message();
        return false;
    }
    return true;
}

void SerialFileWriter::Run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty()) return;  // stopping with nothing left
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // Set under the lock that emptied the queue; otherwise Flush could return during the
        // write.
        _busy = true;
        lock.unlock();
        std::string error;
        bool stored = false;
        try {
            stored = RunJob(job, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (job.done) {
            // An exception leaving the thread would end the process.
            try {
                job.done(stored, error);
            } catch (...) {
            }
        }
        lock.lock();
        _busy = false;
        if (_jobs.empty()) _idle.notify_all();
    }
}

}  // namespace Quorvel::OrvantaBot::Sample
