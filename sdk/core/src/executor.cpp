#include "orvanta/core/executor.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::Core {

void InlineExecutor::Post(Job job) {
    if (job) job();
}

InlineExecutor& Inline() {
    static InlineExecutor executor;
    return executor;
}

ThreadPool::ThreadPool(std::size_t threads, std::string name)
    : _threadCount(std::max<std::size_t>(1, threads)), _name(std::move(name)) {
    auto& state = *_state;
    std::lock_guard lock(state.mutex);
    state.workers.reserve(_threadCount);
    for (std::size_t i = 0; i < _threadCount; ++i) {
        state.workers.emplace_back([shared = _state] { WorkerLoop(*shared); });
        state.workerIds.push_back(state.workers.back().get_id());
        pthread_setname_np(state.workers.back().native_handle(), _name.substr(0, 15).c_str());
    }
}

ThreadPool::~ThreadPool() {
    Stop();
    // Destroyed from one of its own jobs: the workers (that job's among them) see the stop and end
    // on the state they share; they are joined on another thread, once that job has returned.
    std::vector<std::thread> left;
    {
        std::lock_guard lock(_state->mutex);
        left.swap(_state->workers);
    }
    if (left.empty()) return;
    EndOwnerElsewhere([left = std::move(left)]() mutable {
        for (auto& t : left) {
            if (!t.joinable()) continue;
            if (t.get_id() == std::this_thread::get_id()) t.detach();  // cannot happen: never run on them
            else t.join();
        }
    });
}

void ThreadPool::Post(Job job) {
    // Woken under the lock: the job may end the pool as soon as a worker can take it, so nothing of
    // the pool is touched once the lock is released.
    std::lock_guard lock(_state->mutex);
    if (_state->stopping) return;  // dropped: the job is destroyed once the lock is released
    _state->queue.push_back(std::move(job));
    _state->wake.notify_one();
}

void ThreadPool::Stop() {
    // Held here: once the last lock below is released, another thread's destructor may end the pool.
    const auto keep = _state;
    auto& state = *keep;
    std::deque<Job> dropped;
    std::vector<std::thread> toJoin;
    bool onPool = false;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        dropped.swap(state.queue);
        onPool = state.RunsOnPoolLocked();
        if (!onPool && !state.workers.empty()) {
            toJoin.swap(state.workers);
            ++state.joins;
        }
    }
    state.wake.notify_all();
    dropped.clear();  // breaks the promises of dropped jobs
    if (onPool) return;
    if (toJoin.empty()) {
        // Another Stop may be joining the workers: return only once they have ended.
        std::unique_lock lock(state.mutex);
        state.joined.wait(lock, [&] { return state.joins == 0; });
        return;
    }
    for (auto& t : toJoin) {
        const auto id = t.get_id();
        t.join();
        // A joined thread's id may be given to a new thread at once: it no longer runs on the pool.
        std::lock_guard lock(state.mutex);
        std::erase(state.workerIds, id);
    }
    std::lock_guard lock(state.mutex);
    --state.joins;
    state.joined.notify_all();
}

bool ThreadPool::RunsOnPool() const {
    std::lock_guard lock(_state->mutex);
    return _state->RunsOnPoolLocked();
}

bool ThreadPool::State::RunsOnPoolLocked() const {
    const auto self = std::this_thread::get_id();
    return std::find(workerIds.begin(), workerIds.end(), self) != workerIds.end();
}

std::size_t ThreadPool::Pending() const {
    std::lock_guard lock(_state->mutex);
    return _state->queue.size();
}

void ThreadPool::WorkerLoop(State& state) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&] { return state.stopping || !state.queue.empty(); });
            if (state.stopping) return;
            job = std::move(state.queue.front());
            state.queue.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job's exception must not end the worker; jobs report failures through their results.
        }
    }
}

namespace {

// The ends that the background pool did not run: run at exit, after the pool has ended. Made (and
// its exit step registered) before the pool, so that step comes after the pool's end. Never
// destroyed, so a release later still finds it.
struct LateEnds {
    std::mutex mutex;
    std::deque<Job> ends;  // guarded by mutex; kept ones after the exit step are never run

    static LateEnds& Get() {
        static LateEnds* const late = [] {
            auto* made = new LateEnds;
            std::atexit([] { Get().RunAtExit(); });
            return made;
        }();
        return *late;
    }

    void Keep(Job end) {
        std::lock_guard lock(mutex);
        ends.push_back(std::move(end));
    }

    void RunAtExit() {
        for (;;) {
            std::deque<Job> batch;
            {
                std::lock_guard lock(mutex);
                if (ends.empty()) return;
                batch.swap(ends);
            }
            for (auto& end : batch) {
                try {
                    end();
                } catch (...) {
                }
            }
        }
    }
};

// An end posted to the background pool; dropped unrun (the pool stopped), it goes to LateEnds.
class OwnerEnd {
public:
    explicit OwnerEnd(Job end) : _end(std::move(end)) {}
    OwnerEnd(OwnerEnd&&) noexcept = default;
    OwnerEnd& operator=(OwnerEnd&&) = delete;
    ~OwnerEnd() {
        if (_end) LateEnds::Get().Keep(std::move(_end));
    }
    void operator()() { std::exchange(_end, Job())(); }

private:
    Job _end;
};

}  // namespace

ThreadPool& BackgroundPool() {
    // Never destroyed, only stopped at exit: a thread still running then (one that lets go of the
    // last reference to an owner late in the exit) may post to it, and finds it refusing work,
    // never freed. Stopped before the late ends run, since their exit step is registered first.
    static ThreadPool* const pool = [] {
        (void)LateEnds::Get();
        auto* made = new ThreadPool(16, "orvanta-bg");
        std::atexit([] { BackgroundPool().Stop(); });
        return made;
    }();
    return *pool;
}

void EndOwnerElsewhere(Job end) {
    if (!end) return;
    BackgroundPool().Post(OwnerEnd(std::move(end)));
}

struct SerialExecutor::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> queue;
    bool scheduled = false;   // a drain job is queued on the underlying executor or running
    bool closed = false;      // the executor is being destroyed
    std::thread::id runner;   // thread running a job, while one runs
    IExecutor* underlying = nullptr;
};

namespace {

// Runs one queued job of a SerialExecutor per slot of the underlying executor, then schedules
// itself again while jobs remain, so a long serial queue never holds an underlying thread for good.
// If the underlying executor drops it unrun, the serial queue is dropped with it.
class DrainJob {
public:
    using State = SerialExecutor::State;
    explicit DrainJob(std::shared_ptr<State> state) : _state(std::move(state)) {}
    DrainJob(DrainJob&& other) noexcept : _state(std::move(other._state)) {}
    DrainJob& operator=(DrainJob&&) = delete;
    ~DrainJob() {
        if (!_state) return;
        std::deque<Job> dropped;
        {
            std::lock_guard lock(_state->mutex);
            dropped.swap(_state->queue);
            _state->scheduled = false;
        }
        _state->idle.notify_all();
    }

    static void Schedule(const std::shared_ptr<State>& state) { state->underlying->Post(DrainJob(state)); }

    void operator()() {
        auto state = std::move(_state);  // ran: the destructor's drop no longer applies
        Job job;
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty() || state->closed) {
                state->scheduled = false;
                state->idle.notify_all();
                return;
            }
            job = std::move(state->queue.front());
            state->queue.pop_front();
            state->runner = std::this_thread::get_id();
        }
        try {
            job();
        } catch (...) {
            // Jobs report their failures through their own results.
        }
        job = Job();
        bool more = false;
        {
            std::lock_guard lock(state->mutex);
            state->runner = std::thread::id();
            more = !state->queue.empty() && !state->closed;
            if (!more) state->scheduled = false;
        }
        state->idle.notify_all();
        if (more) Schedule(state);
    }

private:
    std::shared_ptr<State> _state;
};

}  // namespace

SerialExecutor::SerialExecutor(IExecutor& underlying) : _state(std::make_shared<State>()), _underlying(underlying) {
    _state->underlying = &_underlying;
}

SerialExecutor::~SerialExecutor() {
    std::deque<Job> dropped;
    {
        std::unique_lock lock(_state->mutex);
        _state->closed = true;
        dropped.swap(_state->queue);
        // Wait for a running job only; a drain still queued on the underlying executor finds the
        // executor closed and ends without running anything.
        if (_state->runner != std::this_thread::get_id())
            _state->idle.wait(lock, [&] { return _state->runner == std::thread::id(); });
    }
    dropped.clear();
}

void SerialExecutor::Post(Job job) {
    bool schedule = false;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->closed) return;
        _state->queue.push_back(std::move(job));
        if (!_state->scheduled) {
            _state->scheduled = true;
            schedule = true;
        }
    }
    if (schedule) DrainJob::Schedule(_state);
}

std::size_t SerialExecutor::DropPending() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(_state->mutex);
        dropped.swap(_state->queue);
    }
    return dropped.size();
}

std::size_t SerialExecutor::Pending() const {
    std::lock_guard lock(_state->mutex);
    return _state->queue.size();
}

void RunLoopExecutor::Post(Job job) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(job));
    }
    _posted.notify_all();
}

std::size_t RunLoopExecutor::RunPending(bool untilEmpty) {
    std::size_t ran = 0;
    do {
        std::deque<Job> batch;
        {
            std::lock_guard lock(_mutex);
            batch.swap(_queue);
        }
        if (batch.empty()) break;
        for (auto& job : batch) {
            try {
                job();
            } catch (...) {
            }
            ++ran;
        }
    } while (untilEmpty);
    return ran;
}

std::size_t RunLoopExecutor::RunFor(int timeoutMs) {
    {
        std::unique_lock lock(_mutex);
        _posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !_queue.empty(); });
    }
    return RunPending();
}

std::size_t RunLoopExecutor::Pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
