#pragma once
// How the SDK runs work in the background.
//
// One model for the whole SDK: work is a Job posted to an IExecutor. Background work of the SDK
// goes to the process-wide BackgroundPool(), a fixed set of threads, so no operation can make the
// SDK spawn an unbounded number of threads; a robot that stops answering makes work wait in the
// queue, it does not add threads. Work that must keep its order (commands of one kind, deliveries of
// one stream) goes through a SerialExecutor over the pool. A thread that drives a loop of its own
// (the sample application's UI thread, a test) uses a RunLoopExecutor and drains it.
//
//   auto& pool = Core::BackgroundPool();
//   pool.Post([] { ... });                        // runs on a pool thread
//
//   Core::SerialExecutor moves(pool);             // one job at a time, in posting order
//   moves.Post([] { send(); });
//
//   Core::RunLoopExecutor ui;                     // the UI thread calls ui.RunPending() per frame
//   task.Then(ui, [](const Outcome<int>& r) { ... });
//
// Thread safety: Post may be called from any thread, also from inside a running job. Stopping a
// ThreadPool from one of its own threads marks the stop and returns; the join happens in the
// destructor or in a later Stop from another thread. A pool destroyed from one of its own jobs has
// its workers joined elsewhere (EndOwnerElsewhere), once that job has returned.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/core/job.h"

namespace Quorvel::OrvantaBot::SDK::Core {

class IExecutor {
public:
    virtual ~IExecutor() = default;
    /// Queues `job`. An executor that has been stopped drops it (destroying it, which breaks any
    /// promise it owns, so its result fails instead of hanging).
    virtual void Post(Job job) = 0;
};

/// Runs the job at once on the posting thread.
class InlineExecutor final : public IExecutor {
public:
    void Post(Job job) override;
};
InlineExecutor& Inline();

/// A fixed number of worker threads over one FIFO queue.
class ThreadPool final : public IExecutor {
public:
    /// `threads` workers (at least 1), named `name` for debuggers.
    explicit ThreadPool(std::size_t threads, std::string name = "orvanta-pool");
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Post(Job job) override;
    /// Stops taking jobs, drops the queued ones, waits for the running ones and joins the workers.
    /// Idempotent; several threads may call it at once, each returns once the workers have ended.
    /// Called on one of the pool's own threads it only marks the stop.
    void Stop();
    /// True when the calling thread is one of this pool's workers.
    bool RunsOnPool() const;
    std::size_t ThreadCount() const { return _threadCount; }
    /// Jobs waiting in the queue (not the running ones).
    std::size_t Pending() const;

private:
    // What the workers use, shared with them: a pool destroyed from one of its own jobs leaves its
    // workers a live queue to see the stop in, and their join is handed to EndOwnerElsewhere.
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> queue;
        bool stopping = false;
        int joins = 0;                   // Stops joining the workers right now
        std::condition_variable joined;  // such a join has ended
        std::vector<std::thread> workers;
        std::vector<std::thread::id> workerIds;

        bool RunsOnPoolLocked() const;
    };
    static void WorkerLoop(State& state);

    const std::size_t _threadCount;
    const std::string _name;
    const std::shared_ptr<State> _state = std::make_shared<State>();
};

/// The SDK's shared pool for background work: 16 threads, created on first use. It is stopped
/// (queued work dropped, running work awaited, threads joined) when the process exits, and never
/// destroyed: work posted after that is dropped.
ThreadPool& BackgroundPool();

/// Ends an owner that was released on one of its own threads, which cannot join themselves:
/// `end` (which destroys the owner, joining its threads) runs on a worker of BackgroundPool(), or,
/// when that pool has stopped or stops before it runs (late in process exit), on the exiting
/// thread right after the pool has ended. Never on the calling thread. Should even that last step
/// of the exit have passed, `end` is kept and never run: the process ends the threads.
void EndOwnerElsewhere(Job end);

/// Runs the jobs posted to it one at a time, in posting order, on an underlying executor. Jobs of
/// one SerialExecutor never overlap. The underlying executor must outlive it; destroying a
/// SerialExecutor drops the jobs that have not started and waits for the running one (unless
/// called from inside that job); it does not wait for a free thread of the underlying executor.
class SerialExecutor final : public IExecutor {
public:
    explicit SerialExecutor(IExecutor& underlying);
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void Post(Job job) override;
    /// Drops the jobs that have not started yet; returns how many were dropped.
    std::size_t DropPending();
    /// Jobs waiting (not counting the running one).
    std::size_t Pending() const;

    struct State;

private:
    std::shared_ptr<State> _state;
    IExecutor& _underlying;
};

/// Collects posted jobs until the owning thread runs them with RunPending (the UI thread's
/// executor, or a test's).
class RunLoopExecutor final : public IExecutor {
public:
    void Post(Job job) override;
    /// Runs every job queued before the call (and those they post, when `untilEmpty`), on the
    /// calling thread; returns how many ran.
    std::size_t RunPending(bool untilEmpty = false);
    /// Waits until a job is queued, at most `timeoutMs`; then runs what is queued. Returns how many ran.
    std::size_t RunFor(int timeoutMs);
    std::size_t Pending() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<Job> _queue;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
