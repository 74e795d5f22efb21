#include "orvanta/platform/console.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace Quorvel::OrvantaBot::Platform {
namespace {

struct SinkSlot {
    Console::SinkId id;
    std::shared_ptr<Console::Sink> sink;
};

struct Queued {
    ConsoleEntry entry;
    bool echo;  // standard error output as it was set when the entry was written
};

// Sinks are called outside the registry lock. A detach waits until no call of that sink is running
// on another thread, so a sink is never called after DetachSink returns (a sink that detaches
// itself from inside its own call does not wait for itself).
//
// The queue has a lock of its own; the console thread takes whole batches from it and delivers them
// with no lock held, so writers only ever wait for the short queue lock (or for room, see the header).
struct Registry {
    std::mutex mutex;  // sinks, running, nextId
    std::condition_variable idle;
    std::vector<SinkSlot> sinks;
    std::atomic<std::size_t> sinkCount{0};
    std::vector<std::pair<Console::SinkId, std::thread::id>> running;
    Console::SinkId nextId = 1;
    std::atomic<bool> echo{[] {
        const char* quiet = std::getenv("ORVANTA_CONSOLE_QUIET");
        return !(quiet != nullptr && std::strcmp(quiet, "1") == 0);
    }()};

    std::mutex queueMutex;  // everything below
    std::condition_variable queued;    // wakes the console thread
    std::condition_variable progress;  // room in the queue, entries delivered, thread ended
    std::deque<Queued> queue;
    std::uint64_t written = 0;    // entries queued so far
    std::uint64_t delivered = 0;  // entries delivered so far
    bool started = false;
    bool stopping = false;
    bool stopped = false;  // the thread has delivered everything and ended: deliver inline
    std::thread::id consoleThread;
    std::thread thread;
};

Registry& TheRegistry() {
    // Never destroyed: entries may be written during static destruction.
    static auto* registry = new Registry();
    return *registry;
}

thread_local bool tNeverWait = false;

const char* LevelPrefix(ConsoleLevel level) {
    switch (level) {
        case ConsoleLevel::Warning: return "W ";
        case ConsoleLevel::Error: return "E ";
        case ConsoleLevel::Info: break;
    }
    return "I ";
}

// Writes one entry to standard error and every attached sink, on the calling thread.
void Deliver(Registry& r, const Queued& item) {
    if (item.echo) {
        std::string line = LevelPrefix(item.entry.level);
        line += item.entry.text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::vector<SinkSlot> sinks;
    {
        std::lock_guard lock(r.mutex);
        if (r.sinks.empty()) return;
        sinks = r.sinks;
    }
    const auto self = std::this_thread::get_id();
    for (const auto& slot : sinks) {
        {
            std::lock_guard lock(r.mutex);
            const bool attached = std::any_of(r.sinks.begin(), r.sinks.end(),
                                              [&](const SinkSlot& s) { return s.id == slot.id; });
            if (!attached) continue;
            r.running.emplace_back(slot.id, self);
        }
        try {
            (*slot.sink)(item.entry);
        } catch (...) {
            // A sink's failure must not reach the code that logs.
        }
        {
            std::lock_guard lock(r.mutex);
            auto it = std::find(r.running.begin(), r.running.end(), std::make_pair(slot.id, self));
            if (it != r.running.end()) r.running.erase(it);
        }
        r.idle.notify_all();
    }
}

void ConsoleLoop(Registry& r) {
    std::unique_lock lock(r.queueMutex);
    for (;;) {
        r.queued.wait(lock, [&] { return !r.queue.empty() || r.stopping; });
        if (r.queue.empty()) break;  // stopping, and everything delivered
        std::deque<Queued> batch;
        batch.swap(r.queue);
        lock.unlock();
        r.progress.notify_all();  // room again
        for (const auto& item : batch) Deliver(r, item);
        lock.lock();
        r.delivered += batch.size();
        r.progress.notify_all();
    }
    r.stopped = true;
    r.progress.notify_all();
}

// Delivers what is queued and joins the console thread when static objects are destroyed.
struct ExitDrain {
    ~ExitDrain() {
        auto& r = TheRegistry();
        {
            std::lock_guard lock(r.queueMutex);
            if (!r.started || r.stopping) return;
            r.stopping = true;
        }
        r.queued.notify_all();
        if (r.thread.joinable()) r.thread.join();
    }
};

// Starts the console thread; the caller holds queueMutex.
void StartLocked(Registry& r) {
    r.started = true;
    static ExitDrain drain;  // destroyed at exit, before the never-destroyed registry is abandoned
    r.thread = std::thread([&r] { ConsoleLoop(r); });
    r.consoleThread = r.thread.get_id();
    pthread_setname_np(r.thread.native_handle(), "orvanta-console");
}

}  // namespace

namespace Console {

void Write(ConsoleLevel level, const std::string& text) {
    auto& r = TheRegistry();
    const bool echo = r.echo.load(std::memory_order_relaxed);
    if (!echo && r.sinkCount.load(std::memory_order_acquire) == 0) return;
    Queued item{ConsoleEntry{level, text}, echo};
    {
        std::unique_lock lock(r.queueMutex);
        if (!r.stopped) {
            if (!r.started) StartLocked(r);
            const bool mayWait = !tNeverWait && std::this_thread::get_id() != r.consoleThread;
            if (mayWait)
                r.progress.wait(lock, [&] { return r.queue.size() < kQueueCapacity || r.stopped || r.stopping; });
            if (!r.stopped) {
                r.queue.push_back(std::move(item));
                ++r.written;
                lock.unlock();
                r.queued.notify_one();
                return;
            }
        }
    }
    // The console thread has ended at exit: deliver on this thread.
    Deliver(r, item);
}

void Flush() {
    auto& r = TheRegistry();
    std::unique_lock lock(r.queueMutex);
    if (!r.started || std::this_thread::get_id() == r.consoleThread) return;
    const std::uint64_t target = r.written;
    r.progress.wait(lock, [&] { return r.delivered >= target || r.stopped; });
}

void NeverWaitOnThisThread() { tNeverWait = true; }

SinkId AttachSink(Sink sink) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const SinkId id = r.nextId++;
    r.sinks.push_back({id, std::make_shared<Sink>(std::move(sink))});
    r.sinkCount.store(r.sinks.size(), std::memory_order_release);
    return id;
}

void DetachSink(SinkId id) {
    auto& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    std::erase_if(r.sinks, [id](const SinkSlot& s) { return s.id == id; });
    r.sinkCount.store(r.sinks.size(), std::memory_order_release);
    const auto self = std::this_thread::get_id();
    r.idle.wait(lock, [&] {
        return std::none_of(r.running.begin(), r.running.end(),
                            [&](const auto& run) { return run.first == id && run.second != self; });
    });
}

void SetStandardErrorEcho(bool enabled) { TheRegistry().echo.store(enabled); }

}  // namespace Console

struct ConsoleCapture::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<ConsoleEntry> entries;
};

ConsoleCapture::ConsoleCapture() : _state(std::make_shared<State>()) {
    Console::Flush();  // entries written before the capture began are not its own
    _id = Console::AttachSink([state = _state](const ConsoleEntry& entry) {
        {
            std::lock_guard lock(state->mutex);
            state->entries.push_back(entry);
        }
        state->changed.notify_all();
    });
}

ConsoleCapture::~ConsoleCapture() { Console::DetachSink(_id); }

std::vector<ConsoleEntry> ConsoleCapture::Entries() const {
    Console::Flush();
    std::lock_guard lock(_state->mutex);
    return _state->entries;
}

std::vector<std::string> ConsoleCapture::Texts(ConsoleLevel level) const {
    Console::Flush();
    std::vector<std::string> out;
    std::lock_guard lock(_state->mutex);
    for (const auto& e : _state->entries)
        if (e.level == level) out.push_back(e.text);
    return out;
}

bool ConsoleCapture::Contains(const std::string& fragment) const {
    Console::Flush();
    std::lock_guard lock(_state->mutex);
    return std::any_of(_state->entries.begin(), _state->entries.end(),
                       [&](const ConsoleEntry& e) { return e.text.find(fragment) != std::string::npos; });
}

bool ConsoleCapture::WaitFor(const std::string& fragment, int timeoutMs) const {
    std::unique_lock lock(_state->mutex);
    return _state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(_state->entries.begin(), _state->entries.end(), [&](const ConsoleEntry& e) {
            return e.text.find(fragment) != std::string::npos;
        });
    });
}

void ConsoleCapture::Clear() {
    Console::Flush();
    std::lock_guard lock(_state->mutex);
    _state->entries.clear();
}

}  // namespace Quorvel::OrvantaBot::Platform
