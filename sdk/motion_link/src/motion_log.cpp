/*
 * Turns one message into a console entry and, where the log has a file class, a file-log line:
 * Write sends the text to Console as typed and hands File the same text with its emoji cut out,
 * unless the caller gives the file text itself.
 */
#include "motion_log.h"

#include <array>

#include "orvanta/core/logger_utils.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKLogger;

// At each position the text is tested against the list; a match drops the emoji with its blank,
// otherwise a single byte is copied. So "✅ Ready" becomes "Ready", while an emoji with no blank
// after it stays. Near the end substr shortens to what is left, so a short rest just fails to
// match.
std::string WithoutEmoji(std::string_view text) {
    // ⏳ 🔄 ✅ ⚠️ ❌ 🔧, each followed by a blank.
    static constexpr std::array<std::string_view, 6> kEmoji = {"\u23F3 ", "\U0001F504 ", "\u2705 ",
                                                               "\u26A0\uFE0F ", "\u274C ", "\U0001F527 "};
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        bool skipped = false;
        for (const auto e : kEmoji) {
            if (text.substr(0, e.size()) == e) {
                text.remove_prefix(e.size());
                skipped = true;
                break;
            }
        }
        if (skipped) continue;
        out += text.front();
        text.remove_prefix(1);
    }
    return out;
}

void MotionLog::Console(Level level, const std::string& text) const {
    switch (level) {
        case Level::Debug: SDKLogger::LOGD(_tag, text); break;
        case Level::Info: SDKLogger::LOGI(_tag, text); break;
        case Level::Warn: SDKLogger::LOGW(_tag, text); break;
        case Level::Error: SDKLogger::LOGE(_tag, text); break;
    }
}

void MotionLog::File(Level level, const std::string& text) const {
    if (!_fileClass) return;
    const std::string line = std::string("[") + _fileClass + "] " + text;
    using ::LocalFileLog;
    switch (level) {
        case Level::Debug: LocalFileLog::Debug(line); break;
        case Level::Info: LocalFileLog::Info(line); break;
        case Level::Warn: LocalFileLog::Warn(line); break;
        case Level::Error: LocalFileLog::Error(line); break;
    }
}

void MotionLog::Write(Level level, const std::string& text) const {
    Console(level, text);
    if (_fileClass) File(level, WithoutEmoji(text));
}

void MotionLog::Write(Level level, const std::string& console, const std::string& file) const {
    Console(level, console);
    File(level, file);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
