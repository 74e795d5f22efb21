/*
 * Writes tagged console entries and reads the key/value file that can switch debug and error
 * entries on or off. Init makes a fresh parser, which empties the shared table, lets it fill the
 * table from the file, then applies the two flags from a copy. The parser logs through the same
 * logger, so its own entries follow the flag values in force before the file is applied. The table
 * is shared by the whole process and reached under a single mutex.
 */
#include "orvanta/core/sdk_logger.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

namespace Console = Platform::Console;

std::string SDKLogger::Entry(std::string_view level, std::string_view tag, std::string_view message) {
    std::string text;
    // The 4 covers the added "[", ": " and "]".
    text.reserve(level.size() + tag.size() + message.size() + 4);
    text.append(level).append("[").append(tag).append(": ").append(message).append("]");
    return text;
}

void SDKLogger::LOGI(std::string_view tag, std::string_view logInfo) {
    Console::Log(Entry(LOGI_WORD, tag, logInfo));
}

void SDKLogger::LOGD(std::string_view tag, std::string_view logInfo) {
    // The flag is tested first, so a disabled entry costs no text building. Relaxed order is
    // enough because the flag guards no other data.
    if (debug_log_enable.load(std::memory_order_relaxed)) Console::Log(Entry(LOGD_WORD, tag, logInfo));
}

void SDKLogger::LOGW(std::string_view tag, std::string_view logInfo) {
    Console::LogWarning(Entry(LOGW_WORD, tag, logInfo));
}

void SDKLogger::LOGE(std::string_view tag, std::string_view logInfo) {
    if (error_log_enable.load(std::memory_order_relaxed) && Platform::IsAndroid())
        Console::LogError(Entry(LOGE_WORD, tag, logInfo));
}

void SDKLogger::Init() {
    if (!Platform::IsAndroid()) return;
    auto parser = LocalConfigParser::Instance();
    const auto path = (Platform::PersistentDataPath() / "robot_sdk_config.txt").string();
    // A missing or unreadable file is logged, not thrown; the table then stays empty and both
    // flags keep their values.
    parser->ParseConfigFile(path);

    // A local copy: the pointers found below point into it and stay valid until Init returns.
    const ConfigTable table = LocalConfigParser::ConfigData();
    const std::string* debugValue = table.Find("debug_log_enable");
    const std::string* errorValue = table.Find("error_log_enable");
    LOGI(TAG, "debugFlag : " + (debugValue ? *debugValue : std::string()) +
                  ", LocalConfigParser.ConfigData : " + std::to_string(table.Count()));
    for (const auto& [key, value] : table.Pairs()) LOGI(TAG, "Key: " + key + ", Value: " + value);

    // Only the exact texts "1" and "0" change a flag; a missing key, an empty value or a word such
    // as "true" leaves it alone.
    auto apply = [](const std::string* value, std::atomic<bool>& flag) {
        if (value == nullptr || value->empty()) return;
        if (*value == "1") flag.store(true);
        else if (*value == "0") flag.store(false);
    };
    apply(debugValue, debug_log_enable);
    apply(errorValue, error_log_enable);
}

namespace {

// The form under which keys are compared: every byte upper-cased as the C locale does it.
std::string FoldCase(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: toupper is undefined for the negative values that bytes
    // above 127 may have as plain char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

bool IsSeparator(char c) { return c == ':' || c == '='; }

// Splits at ':' and '=' into at most two non-empty pieces: the first runs from the line's start
// (less leading separators) to the next separator; the second is everything behind that separator
// and the separators directly behind it.
std::vector<std::string> SplitPair(std::string_view line) {
    // For example, ":key==a=b" gives "key" and "a=b": later separators stay in the value. "key="
    // gives one piece, and a line of separators alone gives none.
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size()) return pieces;
    std::size_t end = i;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    pieces.emplace_back(line.substr(i, end - i));
    std::size_t rest = end;
    while (rest < line.size() && IsSeparator(line[rest])) ++rest;
    if (rest < line.size()) pieces.emplace_back(line.substr(rest));
    return pieces;
}

// Splits file text into lines ended by CR, LF or CR LF (the last line may have no end).
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::mutex& DataMutex() {
    static std::mutex m;
    return m;
}
// The caller holds DataMutex for as long as it uses the reference.
ConfigTable& Data() {
    static ConfigTable table;
    return table;
}
std::shared_ptr<LocalConfigParser>& CurrentParser() {
    static std::shared_ptr<LocalConfigParser> parser;
    return parser;
}

}  // namespace

// The result points into the table, so copy the value before the table changes or its lock is
// released.
const std::string* ConfigTable::Find(std::string_view key) const {
    const auto it = _index.find(FoldCase(key));
    return it == _index.end() ? nullptr : &_pairs[it->second].second;
}

bool ConfigTable::Add(std::string key, std::string value) {
    // The index stores the position the pair is about to take, so size() must be read before the
    // append. Keys differing only in case count as duplicates: after "Debug", adding "DEBUG"
    // returns false and the first value stays.
    if (!_index.try_emplace(FoldCase(key), _pairs.size()).second) return false;
    _pairs.emplace_back(std::move(key), std::move(value));
    return true;
}

std::mutex& LocalConfigParser::Lock() {
    static std::mutex m;
    return m;
}

// Constructing a parser clears the table for the whole process, not just for this object.
LocalConfigParser::LocalConfigParser() { SetConfigData(ConfigTable()); }

// Each call makes a new parser and so discards the pairs loaded before. Lock() is held while the
// constructor takes DataMutex; keep that order.
std::shared_ptr<LocalConfigParser> LocalConfigParser::Instance() {
    std::lock_guard lock(Lock());
    auto parser = std::make_shared<LocalConfigParser>();
    CurrentParser() = parser;
    return parser;
}

ConfigTable LocalConfigParser::ConfigData() {
    std::lock_guard lock(DataMutex());
    return Data();
}

void LocalConfigParser::SetConfigData(ConfigTable table) {
    std::lock_guard lock(DataMutex());
    Data() = std::move(table);
}

void LocalConfigParser::ParseConfigFile(const std::string& filePath) {
    SDKLogger::LOGI(TAG, "filePath : " + filePath);
    try {
        std::error_code ec;
        // With an error code these checks do not throw; a path that cannot be examined counts as
        // missing.
        if (!std::filesystem::exists(filePath, ec) || std::filesystem::is_directory(filePath, ec))
            throw std::runtime_error("config file not exist : " + filePath);
        std::ifstream in(filePath, std::ios::binary);
        if (!in) throw std::runtime_error("Could not open file '" + filePath + "'.");
        std::ostringstream buffer;
        buffer << in.rdbuf();
        // Only the input stream is checked: an empty file sets the fail state on buffer, yet is
        // valid and yields no lines.
        if (in.bad()) throw std::runtime_error("Could not read file '" + filePath + "'.");
        std::string text = buffer.str();
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // UTF-8 byte-order mark

        for (const std::string& line : SplitLines(text)) {
            const std::string trimmed = Trim(line);
            // Only a leading "//" marks a comment; later in a line it is part of the key or value.
            if (trimmed.empty() || trimmed.rfind("//", 0) == 0) continue;
            const auto pieces = SplitPair(line);
            // Rejects "key", "key=" and " = x". "key= " passes with an empty value, which Init
            // ignores.
            if (pieces.size() < 2 || Trim(pieces[0]).empty()) {
                SDKLogger::LOGE(TAG, "Waring\xEF\xBC\x9A" "ignore invalid line - " + line);
                continue;
            }
            std::string key = Trim(pieces[0]);
            std::string value = Trim(pieces[1]);
            SDKLogger::LOGI(TAG, "key : " + key + " value : " + value);
            bool added = false;
            {
                // Held for the table access only, so no console entry is written under the lock.
                std::lock_guard lock(DataMutex());
                added = Data().Add(key, value);
            }
            if (!added)
                SDKLogger::LOGW(TAG, "Waring\xEF\xBC\x9AKey '" + key + "' already exit\xEF\xBC\x8Cignore");
            std::string debugFlag;
            {
                std::lock_guard lock(DataMutex());
                if (const auto* v = Data().Find("debug_log_enable")) debugFlag = *v;
            }
            SDKLogger::LOGI(TAG, "TryGetValue debugFlag : " + debugFlag);
        }
    } catch (const std::exception& e) {
        // Pairs added before the failure stay in the table.
        SDKLogger::LOGE(TAG, std::string("config parse failed: ") + e.what());
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
