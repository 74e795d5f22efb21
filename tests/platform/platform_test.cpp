#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
    EXPECT_EQ(Platform::LoadTextResource("SDK/Config/ApiConfig_v2"), "{\"port\":\"5252\"}");
    EXPECT_EQ(Platform::LoadTextResource("voice_sample_test_data"), "hello\nworld\n");
    EXPECT_EQ(Platform::LoadTextResource("missing"), std::nullopt);
    EXPECT_EQ(Platform::LoadTextResource(""), std::nullopt);
}

TEST(Console, ASinkIsNeverCalledAfterDetachReturns) {
    std::atomic<bool> detached{false}, calledAfter{false}, stop{false};
    std::atomic<int> calls{0};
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
    detached = true;
    stop = true;
    writer.join();
    Platform::Console::SetStandardErrorEcho(true);
    EXPECT_FALSE(calledAfter);
}

TEST(Console, ASinkMayDetachItselfFromInsideItsCall) {
    Platform::Console::SinkId id = 0;
    std::atomic<int> calls{0};
    id = Platform::Console::AttachSink([&](const Platform::ConsoleEntry&) {
        ++calls;
        Platform::Console::DetachSink(id);
    });
    Platform::Console::Log("first");
    Platform::Console::Log("second");
    EXPECT_EQ(calls.load(), 1);
}

TEST(NetworkInterfaces, ProviderListsAndFailuresAreValues) {
    {
        Platform::ScopedInterfaceProvider fixed(std::vector<Platform::NetworkInterface>{{"wlan0", {"10.1.2.3"}}});
        const auto list = Platform::NetworkInterfaces::List();
        ASSERT_EQ(list.interfaces.size(), 1u);
        EXPECT_EQ(list.interfaces[0].addresses, std::vector<std::string>{"10.1.2.3"});
    }
    {
        Platform::ScopedInterfaceProvider failing([]() -> Platform::InterfaceListResult {
            throw std::runtime_error("bridge unavailable");
        });
        const auto list = Platform::NetworkInterfaces::List();
        EXPECT_EQ(list.error, "bridge unavailable");
    }
    const auto system = Platform::NetworkInterfaces::List();  // getifaddrs: loopback at least
    EXPECT_FALSE(system.error.has_value());
    EXPECT_FALSE(system.interfaces.empty());
}

}  // namespace
