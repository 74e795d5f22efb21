/*
 * Checks the console, platform identity, text resources and network interface list through their
 * public calls. Console entries pass through a bounded queue to a thread that calls the attached
 * sinks, so the console tests share one pattern: attach a sink, write, flush, then look at what
 * the sink saw. Overrides of the platform and of the interface provider last as long as a scoped
 * object. The standard error echo is shared by the whole process, so a test that turns it off
 * turns it on again before it ends.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::Test::TempDir;
using Quorvel::OrvantaBot::Test::WriteFile;

namespace {

TEST(Platform, DesktopBuildIdentifiesAsAndroidAndScopesRestore) {
    EXPECT_TRUE(Platform::IsAndroid());
    TempDir dir;
    {
        // The override ends with this block, which is why the last two checks stand outside it.
        Platform::ScopedPlatform scoped;
        scoped.Identity(Platform::RuntimePlatform::Desktop).PersistentData(dir.path());
        EXPECT_FALSE(Platform::IsAndroid());
        EXPECT_EQ(Platform::PersistentDataPath(), dir.path());
    }
    EXPECT_TRUE(Platform::IsAndroid());
    EXPECT_NE(Platform::PersistentDataPath(), dir.path());
}

TEST(Platform, TextResourcesAreFoundByNameWithOrWithoutExtension) {
    TempDir dir;
    Platform::ScopedPlatform scoped;
    scoped.Resources(dir.path());
    WriteFile(dir / "SDK/Config/ApiConfig_v2.json", "{\"port\":\"5252\"}");
    WriteFile(dir / "voice_sample_test_data.txt", "hello\nworld\n");
    // The name keeps its folder but drops the extension: "SDK/Config/ApiConfig_v2" finds the .json
    // file, and the next lookup finds a .txt file the same way.
    EXPECT_EQ(Platform::LoadTextResource("SDK/Config/ApiConfig_v2"), "{\"port\":\"5252\"}");
    EXPECT_EQ(Platform::LoadTextResource("voice_sample_test_data"), "hello\nworld\n");
    EXPECT_EQ(Platform::LoadTextResource("missing"), std::nullopt);
    EXPECT_EQ(Platform::LoadTextResource(""), std::nullopt);
}

TEST(Console, ASinkIsNeverCalledAfterDetachReturns) {
    std::atomic<bool> detached{false}, calledAfter{false}, stop{false};
    std::atomic<int> calls{0};
    // The sleep keeps a call in progress for most of the time, so the detach is likely to meet
    // one. A call still running after the detach returned would then read the flag as true.
    const auto id = Platform::Console::AttachSink([&](const Platform::ConsoleEntry&) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (detached) calledAfter = true;
    });
    Platform::Console::SetStandardErrorEcho(false);
    std::thread writer([&] {
        while (!stop) Platform::Console::Log("entry");
    });
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return calls > 10; }));
    Platform::Console::DetachSink(id);
    // Set only once DetachSink has returned, and before the writer stops, so entries keep coming
    // while a late call could still show itself.
    detached = true;
    stop = true;
    writer.join();
    Platform::Console::SetStandardErrorEcho(true);
    EXPECT_FALSE(calledAfter);
}

TEST(Console, ASinkMayDetachItselfFromInsideItsCall) {
    Platform::Console::SinkId id = 0;
    std::atomic<int> calls{0};
    // The lambda holds id by reference because its value is known only after AttachSink returns;
    // the first entry is logged after that assignment.
    id = Platform::Console::AttachSink([&](const Platform::ConsoleEntry&) {
        ++calls;
        Platform::Console::DetachSink(id);
    });
    Platform::Console::Log("first");
    Platform::Console::Log("second");
    // Delivery happens on another thread, so without the flush the count could be read before
    // either entry was handled.
    Platform::Console::Flush();
    EXPECT_EQ(calls.load(), 1);
}

// A sink held until the test lets it go; records what it was given.
class HeldSink {
public:
    HeldSink() {
        _id = Platform::Console::AttachSink([this](const Platform::ConsoleEntry& entry) {
            std::unique_lock lock(_mutex);
            _entered = true;
            _changed.notify_all();
            // Waiting gives up the mutex, so WaitEntered and Release can take it while the sink is
            // held.
            _changed.wait(lock, [&] { return _released; });
            // Other entries are held as well but not recorded, so the texts can be compared one
            // for one with what the test wrote.
            if (entry.text.rfind("held-", 0) == 0) _texts.push_back(entry.text);
        });
    }
    ~HeldSink() {
        // Must come before the detach, which waits for a running call: a sink still held would
        // never let it return. Releasing twice is harmless, as the flag stays set and later calls
        // pass straight through.
        Release();
        Platform::Console::DetachSink(_id);
    }
    bool WaitEntered() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _entered; });
    }
    void Release() {
        std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(_mutex);
        return _texts;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _entered = false;
    bool _released = false;
    std::vector<std::string> _texts;
    Platform::Console::SinkId _id = 0;
};

// Whoever writes, a sink that does not return holds nobody but the console's own thread: the writer
// gets its entries queued and goes on; once the sink returns every entry arrives, in order.
TEST(Console, AStuckSinkDoesNotHoldTheWriter) {
    struct Case {
        const char* name;
        bool neverWait;
        std::size_t entries;
    };
    // A plain writer may wait when the queue is full, so its case stays within the bound; the
    // other goes past it to show that its thread is exempt.
    const Case cases[] = {
        {"a plain thread, entries within the queue's bound", false, 200},
        {"a thread that must never wait, twice the bound", true, 2 * Platform::Console::kQueueCapacity + 10},
    };
    Platform::Console::SetStandardErrorEcho(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldSink sink;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread writer([&] {
            // The setting belongs to the calling thread, so the writer makes it itself before its
            // first entry.
            if (c.neverWait) Platform::Console::NeverWaitOnThisThread();
            for (std::size_t i = 0; i < c.entries; ++i) Platform::Console::Log("held-" + std::to_string(i));
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        });
        // Makes sure the sink is really stuck in a call before the writer's progress is judged.
        ASSERT_TRUE(sink.WaitEntered());
        {
            std::unique_lock lock(mutex);
            // An expectation rather than an assertion, so that after a timeout the sink is still
            // released and the writer joined.
            EXPECT_TRUE(finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
                << "the writer waited for the sink";
        }
        sink.Release();
        writer.join();
        // With the writer joined, all its entries are queued; the flush then waits for their
        // delivery.
        Platform::Console::Flush();
        const auto texts = sink.Texts();
        ASSERT_EQ(texts.size(), c.entries);
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "held-" + std::to_string(i));
    }
    Platform::Console::SetStandardErrorEcho(true);
}

TEST(Console, EntriesOfManyThreadsAllArriveInEachThreadsOrder) {
    constexpr int kThreads = 6, kEntries = 3000;  // more than the queue holds: writers wait for room
    Platform::Console::SetStandardErrorEcho(false);
    std::mutex mutex;
    std::vector<int> next(kThreads, 0);
    bool ordered = true;
    const auto id = Platform::Console::AttachSink([&](const Platform::ConsoleEntry& entry) {
        int t = 0, i = 0;
        if (std::sscanf(entry.text.c_str(), "order-%d-%d", &t, &i) != 2) return;
        std::lock_guard lock(mutex);
        // Holds the index expected next from each thread. If next[2] is 5 and "order-2-7" arrives,
        // ordered turns false for good while next[2] becomes 8, so the final counts alone would
        // not reveal the gap.
        ordered = ordered && next[t] == i;
        next[t] = i + 1;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                Platform::Console::Log("order-" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& w : writers) w.join();
    Platform::Console::Flush();
    Platform::Console::DetachSink(id);
    Platform::Console::SetStandardErrorEcho(true);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ordered);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEntries) << "thread " << t;
}

// A sink may write entries of its own (they never wait, even past the bound) and may flush.
TEST(Console, ASinkMayWriteAndFlushFromInsideItsCall) {
    Platform::Console::SetStandardErrorEcho(false);
    std::atomic<std::size_t> echoes{0};
    const auto id = Platform::Console::AttachSink([&](const Platform::ConsoleEntry& entry) {
        if (entry.text == "trigger") {
            // This runs on the thread that empties the queue, so waiting for room here would never
            // end.
            for (std::size_t i = 0; i < Platform::Console::kQueueCapacity + 10; ++i) Platform::Console::Log("echo");
            Platform::Console::Flush();
        } else if (entry.text == "echo") {
            ++echoes;
        }
    });
    Platform::Console::Log("trigger");
    Platform::Console::Flush();  // the trigger, and with it the sink's own entries, queued
    Platform::Console::Flush();  // those too
    Platform::Console::DetachSink(id);
    Platform::Console::SetStandardErrorEcho(true);
    EXPECT_EQ(echoes.load(), Platform::Console::kQueueCapacity + 10);
}

// The probe writes entries and returns from main at once: standard error holds every one of them.
TEST(Console, EveryQueuedEntryIsDeliveredAtProcessExit) {
    TempDir dir;
    const auto out = dir / "stderr.txt";
    // The variable is set for the probe alone, overriding an inherited value, and only standard
    // error goes to the file.
    const std::string command = "ORVANTA_CONSOLE_QUIET=0 '" ORVANTA_CONSOLE_EXIT_PROBE "' 5000 2>'" + out.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto lines = Quorvel::OrvantaBot::Test::ReadLines(out);
    ASSERT_EQ(lines.size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(lines[i], "I exit-probe " + std::to_string(i));
}

TEST(NetworkInterfaces, ProviderListsAndFailuresAreValues) {
    {
        Platform::ScopedInterfaceProvider fixed(std::vector<Platform::NetworkInterface>{{"wlan0", {"10.1.2.3"}}});
        const auto list = Platform::NetworkInterfaces::List();
        ASSERT_EQ(list.interfaces.size(), 1u);
        EXPECT_EQ(list.interfaces[0].addresses, std::vector<std::string>{"10.1.2.3"});
    }
    {
        // An exception from the provider does not reach the caller; its message comes back in the
        // result's error.
        Platform::ScopedInterfaceProvider failing([]() -> Platform::InterfaceListResult {
            throw std::runtime_error("bridge unavailable");
        });
        const auto list = Platform::NetworkInterfaces::List();
        EXPECT_EQ(list.error, "bridge unavailable");
    }
    // Both scoped providers are gone by now, so this asks the system itself.
    const auto system = Platform::NetworkInterfaces::List();  // getifaddrs: loopback at least
    EXPECT_FALSE(system.error.has_value());
    EXPECT_FALSE(system.interfaces.empty());
}

}  // namespace
