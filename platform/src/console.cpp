#include "orvanta/platform/console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace Quorvel::OrvantaBot::Platform {
namespace {

struct SinkSlot {
    Console::SinkId id;
    std::shared_ptr<Console::Sink> sink;
};

// Sinks are called outside the registry lock. A detach waits until no call of that sink is running
// on another thread, so a sink is never called after DetachSink returns (a sink that detaches
// itself from inside its own call does not wait for itself).
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<SinkSlot> sinks;
    std::vector<std::pair<Console::SinkId, std::thread::id>> running;
    Console::SinkId nextId = 1;
    std::atomic<bool> echo{[] {
        const char* quiet = std::getenv("ORVANTA_CONSOLE_QUIET");
        return !(quiet != nullptr && std::strcmp(quiet, "1") == 0);
    }()};
};

Registry& TheRegistry() {
    // Never destroyed: entries may be written during static destruction.
    static auto* registry = new Registry();
    return *registry;
}

const char* LevelPrefix(ConsoleLevel level) {
    switch (level) {
        case ConsoleLevel::Warning: return "W ";
        case ConsoleLevel::Error: return "E ";
        case ConsoleLevel::Info: break;
    }
    return "I ";
}

}  // namespace

namespace Console {

void Write(ConsoleLevel level, const std::string& text) {
    auto& r = TheRegistry();
    if (r.echo.load(std::memory_order_relaxed)) {
        std::string line = LevelPrefix(level);
        line += text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::vector<SinkSlot> sinks;
    {
        std::lock_guard lock(r.mutex);
        if (r.sinks.empty()) return;
        sinks = r.sinks;
    }
    const ConsoleEntry entry{level, text};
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
            (*slot.sink)(entry);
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

SinkId AttachSink(Sink sink) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const SinkId id = r.nextId++;
    r.sinks.push_back({id, std::make_shared<Sink>(std::move(sink))});
    return id;
}

void DetachSink(SinkId id) {
    auto& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    std::erase_if(r.sinks, [id](const SinkSlot& s) { return s.id == id; });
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
    std::lock_guard lock(_state->mutex);
    return _state->entries;
}

std::vector<std::string> ConsoleCapture::Texts(ConsoleLevel level) const {
    std::vector<std::string> out;
    std::lock_guard lock(_state->mutex);
    for (const auto& e : _state->entries)
        if (e.level == level) out.push_back(e.text);
    return out;
}

bool ConsoleCapture::Contains(const std::string& fragment) const {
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
    std::lock_guard lock(_state->mutex);
    _state->entries.clear();
}

}  // namespace Quorvel::OrvantaBot::Platform
