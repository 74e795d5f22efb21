#include "orvanta/core/logger_utils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::SDK::Utilities::SDKLogger;
using Quorvel::OrvantaBot::Test::ReadLines;
using Quorvel::OrvantaBot::Test::TempDir;
using Level = LoggerUtils::LogLevel;

namespace {

// The file log takes its folder once, at first use: every test of this process shares one folder,
// a not yet existing one below a temporary folder, so the first flush has to create it.
class FileLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Platform::SetPersistentDataPath(root.path() / "persistent" / "data"); }
    void TearDown() override { LoggerUtils::Flush(); }
    TempDir root;
};
FileLogEnvironment* const environment =
    static_cast<FileLogEnvironment*>(::testing::AddGlobalTestEnvironment(new FileLogEnvironment));

std::string LogFile() { return LoggerUtils::LogFilePath(); }

// Lines of the file that contain `marker`.
std::vector<std::string> LinesWith(const std::string& marker) {
    std::vector<std::string> out;
    for (auto& line : ReadLines(LogFile()))
        if (line.find(marker) != std::string::npos) out.push_back(line);
    return out;
}

TEST(LoggerUtils, AppendsOneTimeStampedLinePerCallWithTheLevelTag) {
    const auto before = std::time(nullptr);
    LoggerUtils::Log("format-check M", Level::Warn);
    LoggerUtils::Log("format-check line1\nline2", Level::Error);
    LoggerUtils::Flush();
    EXPECT_EQ(LogFile(), (environment->root.path() / "persistent" / "data" / "orvanta_bot_sdk.log").string());
    const auto lines = ReadLines(LogFile());
    std::vector<std::string> mine;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("format-check") != std::string::npos) {
            mine.push_back(lines[i]);
            if (i + 1 < lines.size() && lines[i].find("line1") != std::string::npos) mine.push_back(lines[i + 1]);
        }
    ASSERT_EQ(mine.size(), 3u);
    const std::regex line(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.\d{3} \[WARN\]  format-check M)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(mine[0], m, line)) << mine[0];
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    tm.tm_isdst = -1;
    const auto stamped = std::mktime(&tm);  // local time
    EXPECT_LE(std::abs(stamped - before), 5);
    EXPECT_TRUE(std::regex_match(mine[1], std::regex(R"(.{23} \[ERROR\] format-check line1)"))) << mine[1];
    EXPECT_EQ(mine[2], "line2");
}

TEST(LoggerUtils, LevelTagsAreSevenCharacters) {
    const std::map<int, std::string> expected = {
        {0, "[DEBUG]"}, {1, "[INFO] "}, {2, "[WARN] "}, {3, "[ERROR]"}, {7, "[INFO] "}, {-1, "[INFO] "}};
    for (const auto& [value, tag] : expected) EXPECT_EQ(LoggerUtils::LevelTag(static_cast<Level>(value)), tag);
}

TEST(LoggerUtils, WritesInBatchesOfAtMostHundredLinesAndLogsEachFlush) {
    Platform::ConsoleCapture console;
    SDKLogger::debug_log_enable = true;
    for (int i = 0; i < 250; ++i) LoggerUtils::Log("batch " + std::to_string(i), Level::Info);
    LoggerUtils::Flush();
    SDKLogger::debug_log_enable = false;

    const std::regex flushed("Orvanta_Bot_SDK_Debug\\[LoggerUtils: Flushed (\\d+) log entries to (.*)\\]");
    int total = 0;
    for (const auto& text : console.Texts(Platform::ConsoleLevel::Info)) {
        std::smatch m;
        if (!std::regex_match(text, m, flushed)) continue;
        EXPECT_LE(std::stoi(m[1]), 100);
        EXPECT_EQ(m[2], LogFile());
        total += std::stoi(m[1]);
    }
    EXPECT_EQ(total, 250);
    const auto lines = LinesWith(" batch ");
    ASSERT_EQ(lines.size(), 250u);
    for (int i = 0; i < 250; ++i) EXPECT_NE(lines[i].find("batch " + std::to_string(i)), std::string::npos);
}

TEST(LoggerUtils, ALineReachesTheFileOnItsOwnWithoutAFlush) {
    LoggerUtils::Log("unflushed-line", Level::Info);
    EXPECT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([] { return LinesWith("unflushed-line").size() == 1; }));
}

TEST(LoggerUtils, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LoggerUtils::Log("mt-" + std::to_string(t) + "-" + std::to_string(i) + "-" + std::string(40, 'x'),
                                 Level::Debug);
        });
    for (auto& th : threads) th.join();
    LoggerUtils::Flush();

    const std::regex line(R"(.{23} \[DEBUG\] mt-(\d+)-(\d+)-x{40})");
    std::vector<int> next(kThreads, 0);
    for (const auto& l : LinesWith(" mt-")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << "torn line: " << l;
        const int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

TEST(LoggerUtils, AFailedAppendIsLoggedAndTheWriterGoesOn) {
    Platform::ConsoleCapture console;
    LoggerUtils::Flush();
    const std::filesystem::path file = LogFile();
    const auto saved = file.string() + ".saved";
    std::error_code ec;
    std::filesystem::rename(file, saved, ec);
    std::filesystem::create_directories(file);  // a folder where the file should be: appends fail

    LoggerUtils::Log("lost-line", Level::Info);
    LoggerUtils::Flush();
    EXPECT_TRUE(console.Contains("Orvanta_Bot_SDK_Error[LoggerUtils: Failed to flush logs: "));

    std::filesystem::remove(file);
    LoggerUtils::Log("recovered-line", Level::Info);
    LoggerUtils::Flush();
    EXPECT_EQ(LinesWith("recovered-line").size(), 1u);
    EXPECT_TRUE(LinesWith("lost-line").empty());
}

// Past the size limit the file becomes "<name>.1" and a new file begins, always between two lines:
// every line is whole in one of the two files and, read .1 first, they keep their order. A second
// rotation replaces the older ".1".
TEST(LoggerUtils, PastTheSizeLimitTheFileIsRenamedAndANewOneBegins) {
    LoggerUtils::Flush();
    const std::filesystem::path file = LogFile();
    const std::filesystem::path older = file.string() + ".1";
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(older, ec);
    constexpr std::uint64_t kLimit = 4096;
    Quorvel::OrvantaBot::SDK::Core::ScopedSettings tiny(
        [&](Quorvel::OrvantaBot::SDK::Core::Settings& s) { s.loops.fileLogMaxBytes = kLimit; });

    // About 3.5 limits of lines: the file rotates three times, so only the last two files remain.
    const std::string pad(60, 'r');
    std::vector<std::string> all;
    for (int i = 0; i < 160; ++i) {
        all.push_back("rotate-" + std::to_string(i) + "-" + pad);
        LoggerUtils::Log(all.back(), Level::Info);
        if (i % 37 == 0) LoggerUtils::Flush();  // batches of several sizes meet the limit
    }
    LoggerUtils::Flush();

    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_LE(std::filesystem::file_size(file), kLimit);
    EXPECT_LE(std::filesystem::file_size(older), kLimit);
    EXPECT_GT(std::filesystem::file_size(older), kLimit - 100);  // filled up to the line that did not fit
    const std::regex line(R"(.{23} \[INFO\]  (rotate-(\d+)-r{60}))");
    std::vector<std::string> kept;
    for (const auto& path : {older, file})
        for (const auto& l : ReadLines(path)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << "split or foreign line: " << l;
            kept.push_back(m[1]);
        }
    ASSERT_FALSE(kept.empty());
    // The kept lines are the newest ones, in order, none missing in between.
    const auto first = std::find(all.begin(), all.end(), kept.front());
    ASSERT_NE(first, all.end());
    EXPECT_EQ(std::vector<std::string>(first, all.end()), kept);
    EXPECT_GT(first - all.begin(), 0);  // the oldest lines went with the replaced ".1"
}

// A console sink that flushes the file log, and one that is slow, hold nothing of the file log:
// the writer's own console entries ("Flushed ...") reach such sinks while lines keep being logged.
TEST(LoggerUtils, ASinkThatFlushesTheFileLogOrIsSlowDoesNotStallIt) {
    SDKLogger::debug_log_enable = true;  // the writer then logs every flush on the console
    std::atomic<int> sinkFlushes{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    const auto flusher = Platform::Console::AttachSink([&](const Platform::ConsoleEntry& entry) {
        if (entry.text.find("LoggerUtils: Flushed") == std::string::npos) return;
        LoggerUtils::Flush();
        ++sinkFlushes;
    });
    const auto slow = Platform::Console::AttachSink([&](const Platform::ConsoleEntry& entry) {
        if (entry.text.find("LoggerUtils: Flushed") == std::string::npos) return;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    });

    std::atomic<bool> done{false};
    std::thread logger([&] {
        for (int i = 0; i < 20; ++i) {
            LoggerUtils::Log("sink-flush " + std::to_string(i), Level::Info);
            LoggerUtils::Flush();  // the writer writes, then reports the flush to the sinks
        }
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return done.load(); }))
            << "logging stalled behind a sink";
        released = true;
    }
    changed.notify_all();
    logger.join();
    Platform::Console::Flush();
    Platform::Console::DetachSink(slow);
    Platform::Console::DetachSink(flusher);
    SDKLogger::debug_log_enable = false;
    EXPECT_GT(sinkFlushes.load(), 0);
    EXPECT_EQ(LinesWith("sink-flush ").size(), 20u);
}

// The exit probe logs lines and returns from main (and logs once more from a static destructor); the
// file must hold every line.
TEST(LoggerUtils, EveryQueuedLineIsWrittenAtProcessExit) {
    TempDir dir;
    const std::string command = "ORVANTA_DATA_DIR='" + dir.path().string() + "' '" + ORVANTA_LOGGER_EXIT_PROBE + "' 3000";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto lines = ReadLines(dir / "orvanta_bot_sdk.log");
    ASSERT_EQ(lines.size(), 3001u);
    for (int i = 0; i < 3000; ++i) EXPECT_NE(lines[i].find("exit-probe " + std::to_string(i)), std::string::npos);
    EXPECT_NE(lines[3000].find("from a static destructor"), std::string::npos);
}

}  // namespace
