#include "orvanta/core/sdk_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::SDK::Utilities::LocalConfigParser;
using Quorvel::OrvantaBot::SDK::Utilities::SDKLogger;
using Quorvel::OrvantaBot::Test::TempDir;
using Quorvel::OrvantaBot::Test::WriteFile;
using Platform::ConsoleLevel;

namespace {

const std::string kWaring = "Waring\xEF\xBC\x9A";  // "Waring" + U+FF1A FULLWIDTH COLON

class SDKLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDKLogger::debug_log_enable = false;
        SDKLogger::error_log_enable = true;
        platform.Identity(Platform::RuntimePlatform::Android).PersistentData(dir.path());
    }
    void TearDown() override {
        SDKLogger::debug_log_enable = false;
        SDKLogger::error_log_enable = true;
    }
    void WriteConfig(const std::string& text) { WriteFile(dir / "robot_sdk_config.txt", text); }
    std::string ConfigPath() const { return (dir / "robot_sdk_config.txt").string(); }

    TempDir dir;
    Platform::ScopedPlatform platform;
    Platform::ConsoleCapture console;
};

TEST_F(SDKLoggerTest, EntriesHaveTheLevelWordTagAndMessage) {
    SDKLogger::debug_log_enable = true;
    SDKLogger::LOGI("SDKLogger", "hello");
    SDKLogger::LOGD("Tag", "dbg");
    SDKLogger::LOGW("Tag", "careful");
    SDKLogger::LOGE("Tag", "bad");
    SDKLogger::LOGI("", "");
    const auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].text, "Orvanta_Bot_SDK_Info[SDKLogger: hello]");
    EXPECT_EQ(entries[0].level, ConsoleLevel::Info);
    EXPECT_EQ(entries[1].text, "Orvanta_Bot_SDK_Debug[Tag: dbg]");
    EXPECT_EQ(entries[1].level, ConsoleLevel::Info);  // debug entries are information entries
    EXPECT_EQ(entries[2].text, "Orvanta_Bot_SDK_Warning[Tag: careful]");
    EXPECT_EQ(entries[2].level, ConsoleLevel::Warning);
    EXPECT_EQ(entries[3].text, "Orvanta_Bot_SDK_Error[Tag: bad]");
    EXPECT_EQ(entries[3].level, ConsoleLevel::Error);
    EXPECT_EQ(entries[4].text, "Orvanta_Bot_SDK_Info[: ]");
}

TEST_F(SDKLoggerTest, SwitchesAndPlatformGateDebugAndErrorEntries) {
    SDKLogger::LOGD("T", "debug off by default");
    SDKLogger::error_log_enable = false;
    SDKLogger::LOGE("T", "errors off");
    SDKLogger::error_log_enable = true;
    Platform::SetPlatform(Platform::RuntimePlatform::Desktop);
    SDKLogger::LOGE("T", "not android");
    SDKLogger::LOGI("T", "info always");
    SDKLogger::LOGW("T", "warning always");
    const auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Orvanta_Bot_SDK_Info[T: info always]");
    EXPECT_EQ(entries[1].text, "Orvanta_Bot_SDK_Warning[T: warning always]");
}

TEST_F(SDKLoggerTest, InitWithoutConfigFileLogsThePathAndTheFailureAndKeepsSwitches) {
    SDKLogger::Init();
    const auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Orvanta_Bot_SDK_Info[LocalConfigParser: filePath : " + ConfigPath() + "]");
    EXPECT_EQ(entries[1].level, ConsoleLevel::Error);
    EXPECT_EQ(entries[1].text, "Orvanta_Bot_SDK_Error[LocalConfigParser: config parse failed: config file not exist : " +
                                   ConfigPath() + "]");
    EXPECT_EQ(entries[2].text, "Orvanta_Bot_SDK_Info[SDKLogger: debugFlag : , LocalConfigParser.ConfigData : 0]");
    EXPECT_FALSE(SDKLogger::debug_log_enable);
    EXPECT_TRUE(SDKLogger::error_log_enable);
}

TEST_F(SDKLoggerTest, InitLogsEveryStepOfAValidFile) {
    WriteConfig("debug_log_enable=1\r\nother : x\n");
    SDKLogger::Init();
    std::vector<std::string> texts;
    for (const auto& e : console.Entries()) texts.push_back(e.text);
    const std::vector<std::string> expected = {
        "Orvanta_Bot_SDK_Info[LocalConfigParser: filePath : " + ConfigPath() + "]",
        "Orvanta_Bot_SDK_Info[LocalConfigParser: key : debug_log_enable value : 1]",
        "Orvanta_Bot_SDK_Info[LocalConfigParser: TryGetValue debugFlag : 1]",
        "Orvanta_Bot_SDK_Info[LocalConfigParser: key : other value : x]",
        "Orvanta_Bot_SDK_Info[LocalConfigParser: TryGetValue debugFlag : 1]",
        "Orvanta_Bot_SDK_Info[SDKLogger: debugFlag : 1, LocalConfigParser.ConfigData : 2]",
        "Orvanta_Bot_SDK_Info[SDKLogger: Key: debug_log_enable, Value: 1]",
        "Orvanta_Bot_SDK_Info[SDKLogger: Key: other, Value: x]",
    };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(SDKLogger::debug_log_enable);
}

struct ConfigCase {
    const char* name;
    const char* file;
    bool debugAfter;
    bool errorAfter;
    std::vector<std::pair<std::string, std::string>> pairs;  // the table after the parse
    const char* expectedEntry;                                  // one entry that must appear, or ""
};

class ConfigParseTest : public SDKLoggerTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigParseTest, ParsesAsTheFileSays) {
    const auto& c = GetParam();
    WriteConfig(c.file);
    SDKLogger::Init();
    EXPECT_EQ(SDKLogger::debug_log_enable.load(), c.debugAfter);
    EXPECT_EQ(SDKLogger::error_log_enable.load(), c.errorAfter);
    EXPECT_EQ(LocalConfigParser::ConfigData().Pairs(), c.pairs);
    if (*c.expectedEntry != '\0') {
        EXPECT_TRUE(console.Contains(c.expectedEntry)) << c.expectedEntry;
    }
}

const std::string kInvalidKeyOnly = "Orvanta_Bot_SDK_Error[LocalConfigParser: " + kWaring + "ignore invalid line - debug_log_enable=]";
const std::string kInvalidHash = "Orvanta_Bot_SDK_Error[LocalConfigParser: " + kWaring + "ignore invalid line - # comment]";
const std::string kDuplicate = "Orvanta_Bot_SDK_Warning[LocalConfigParser: " + kWaring +
                               "Key 'ERROR_LOG_ENABLE' already exit\xEF\xBC\x8Cignore]";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParseTest,
    ::testing::Values(
        ConfigCase{"EqualsSeparator", "debug_log_enable=1", true, true, {{"debug_log_enable", "1"}}, ""},
        ConfigCase{"CapitalKeyColonBlanks", "  DEBUG_LOG_ENABLE : 1  ", true, true, {{"DEBUG_LOG_ENABLE", "1"}}, ""},
        ConfigCase{"ValueNotOneOrZero", "debug_log_enable=yes", false, true, {{"debug_log_enable", "yes"}}, ""},
        ConfigCase{"SeparatorThenBlanks", "debug_log_enable=   ", false, true, {{"debug_log_enable", ""}}, ""},
        ConfigCase{"SeparatorThenNothing", "debug_log_enable=", false, true, {}, kInvalidKeyOnly.c_str()},
        ConfigCase{"ErrorsOff", "error_log_enable:0", false, false, {{"error_log_enable", "0"}}, ""},
        ConfigCase{"FirstOfRepeatedKeyWins", "error_log_enable=0\nERROR_LOG_ENABLE=1", false, false,
                   {{"error_log_enable", "0"}}, kDuplicate.c_str()},
        ConfigCase{"SeparatorRuns", "a=b=c\nkey:=value\n=x", false, true, {{"a", "b=c"}, {"key", "value"}}, ""},
        ConfigCase{"CommentsAndBlankLines", "// debug_log_enable=1\n\n   \n   // x=1\n", false, true, {}, ""},
        ConfigCase{"HashCommentIsInvalid", "# comment", false, true, {}, kInvalidHash.c_str()},
        ConfigCase{"ByteOrderMarkAndCr", "\xEF\xBB\xBF" "debug_log_enable=1\rerror_log_enable=1\r", true, true,
                   {{"debug_log_enable", "1"}, {"error_log_enable", "1"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The table behind the parser finds a key in constant time: a file of hundreds of thousands of
// lines is read in one pass (a scan of every earlier pair per line would take hours here).
TEST(ConfigTable, ManyKeysKeepTheFirstOfEachKeyWhateverItsCase) {
    using Quorvel::OrvantaBot::SDK::Utilities::ConfigTable;
    constexpr int kKeys = 400000;
    ConfigTable table;
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(table.Add("key_" + std::to_string(i), std::to_string(i)));
    struct Case {
        std::string key;
        const char* found;  // nullptr: absent
    };
    const std::vector<Case> cases = {
        {"key_0", "0"}, {"KEY_0", "0"}, {"Key_399999", "399999"}, {"key_400000", nullptr},
        {"key_12345 ", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::string* value = table.Find(c.key);
        if (c.found == nullptr) {
            EXPECT_EQ(value, nullptr) << c.key;
        } else {
            ASSERT_NE(value, nullptr) << c.key;
            EXPECT_EQ(*value, c.found) << c.key;
        }
    }
    EXPECT_FALSE(table.Add("KEY_7", "other"));  // the first of a key wins
    EXPECT_EQ(*table.Find("key_7"), "7");
    // Only ASCII letters fold: bytes past 0x7F are compared as they are.
    EXPECT_TRUE(table.Add("\xC3\xA9t\xC3\xA9", "a"));
    EXPECT_TRUE(table.Add("\xC3\x89T\xC3\x89", "b"));
    EXPECT_EQ(*table.Find("\xC3\xA9T\xC3\xA9"), "a");
    ASSERT_EQ(table.Count(), static_cast<std::size_t>(kKeys) + 2);
    EXPECT_EQ(table.Pairs()[kKeys - 1], (std::pair<std::string, std::string>{"key_399999", "399999"}));
}

TEST_F(SDKLoggerTest, ParseErrorsFollowTheSwitchesInForceBeforeInit) {
    WriteConfig("error_log_enable=0");
    SDKLogger::Init();
    ASSERT_FALSE(SDKLogger::error_log_enable);
    WriteConfig("error_log_enable=0\n# bad line\n");
    console.Clear();
    SDKLogger::Init();
    EXPECT_TRUE(console.Texts(ConsoleLevel::Error).empty());
}

TEST_F(SDKLoggerTest, EachStartReadsAFreshTable) {
    WriteConfig("debug_log_enable=1");
    SDKLogger::Init();
    ASSERT_TRUE(SDKLogger::debug_log_enable);
    WriteConfig("debug_log_enable=0");
    console.Clear();
    SDKLogger::Init();
    EXPECT_FALSE(SDKLogger::debug_log_enable);
    EXPECT_FALSE(console.Contains("already exit"));
    // A key the new file lacks leaves its switch as the earlier start set it.
    WriteConfig("other=1");
    SDKLogger::debug_log_enable = true;
    SDKLogger::Init();
    EXPECT_TRUE(SDKLogger::debug_log_enable);
}

TEST_F(SDKLoggerTest, InitReadsNothingOffAndroid) {
    WriteConfig("debug_log_enable=1");
    Platform::SetPlatform(Platform::RuntimePlatform::Desktop);
    SDKLogger::Init();
    EXPECT_FALSE(SDKLogger::debug_log_enable);
    EXPECT_TRUE(console.Entries().empty());
}

}  // namespace
