#pragma once
// SDKLogger: the console logger of every SDK class, and LocalConfigParser, which reads the local
// configuration file "robot_sdk_config.txt" that sets the logger's two switches.
//
// An entry is the level word, "[", the tag, ": ", the message and "]": for example
// LOGI("SDKLogger", "hello") writes the information entry "Orvanta_Bot_SDK_Info[SDKLogger: hello]".
// LOGD writes only while debug_log_enable is on (off at start); LOGE only while error_log_enable is
// on (on at start) and the platform is Android. No time stamp, no file output (see logger_utils.h).
//
// Thread safety: the level methods may be called from any thread without a lock; they only queue the
// entry on the console (platform/console.h) and never wait for the terminal or a sink. The switches
// are atomic. Init reads the file on the calling thread; two Init calls at once are not supported (the
// SDK starts one adapter at a time).

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Utilities {

class SDKLogger {
public:
    SDKLogger() = delete;

    static constexpr const char* TAG = "SDKLogger";
    // Level words. (Named LOGI_WORD etc. because identifiers that begin with an underscore and a
    // capital letter are reserved in C++.)
    static constexpr const char* LOGI_WORD = "Orvanta_Bot_SDK_Info";
    static constexpr const char* LOGD_WORD = "Orvanta_Bot_SDK_Debug";
    static constexpr const char* LOGE_WORD = "Orvanta_Bot_SDK_Error";
    static constexpr const char* LOGW_WORD = "Orvanta_Bot_SDK_Warning";

    static inline std::atomic<bool> debug_log_enable{false};
    static inline std::atomic<bool> error_log_enable{true};

    /// Debug entries are written: a caller that builds a costly debug text asks first.
    static bool DebugOn() { return debug_log_enable.load(std::memory_order_relaxed); }

    static void LOGI(std::string_view tag, std::string_view logInfo);
    static void LOGD(std::string_view tag, std::string_view logInfo);
    static void LOGW(std::string_view tag, std::string_view logInfo);
    static void LOGE(std::string_view tag, std::string_view logInfo);

    /// Reads "robot_sdk_config.txt" in the persistent data folder and sets the switches (Android only).
    static void Init();

    /// The entry text for a level word, tag and message.
    static std::string Entry(std::string_view level, std::string_view tag, std::string_view message);
};

/// Keys compared ordinally without regard to case, pairs kept in the order they were added.
class ConfigTable {
public:
    /// The value of `key`, or nullptr when absent.
    const std::string* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    /// Adds the pair unless the key is present; true when added.
    bool Add(std::string key, std::string value);
    std::size_t Count() const { return _pairs.size(); }
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return _pairs; }

private:
    std::vector<std::pair<std::string, std::string>> _pairs;
    std::unordered_map<std::string, std::size_t> _index;  // upper-cased key -> its pair in _pairs
};

class LocalConfigParser {
public:
    static constexpr const char* TAG = "LocalConfigParser";

    /// Makes a new parser (and with it a new, empty ConfigData), stores it as the current one and
    /// returns it. Every access does so, not only the first.
    static std::shared_ptr<LocalConfigParser> Instance();

    /// Adds the pairs of the file at `filePath` to ConfigData; never lets a failure out.
    void ParseConfigFile(const std::string& filePath);

    /// A copy of the current table.
    static ConfigTable ConfigData();
    static void SetConfigData(ConfigTable table);

    LocalConfigParser();

private:
    static std::mutex& Lock();
};

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
