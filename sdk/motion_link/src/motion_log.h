#pragma once
// The motion link's one way to write its log entries: a console entry through SDKLogger under the
// writing class's tag and, for a class that keeps file-log twins, the twin in the file log:
// "[Class] " followed by the same text with its emoji left out. Each message is typed once; only a
// twin that differs in more than its emoji is given apart.

#include <string>
#include <string_view>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// `text` without the emoji of the link's console entries (each with the blank that follows it).
std::string WithoutEmoji(std::string_view text);

class MotionLog {
public:
    enum class Level { Debug, Info, Warn, Error };

    /// Console entries under `tag`; with `fileClass`, file-log twins prefixed "[fileClass] ".
    constexpr explicit MotionLog(const char* tag, const char* fileClass = nullptr) : _tag(tag), _fileClass(fileClass) {}

    void D(const std::string& text) const { Write(Level::Debug, text); }
    void I(const std::string& text) const { Write(Level::Info, text); }
    void W(const std::string& text) const { Write(Level::Warn, text); }
    void E(const std::string& text) const { Write(Level::Error, text); }
    /// The console entry and (for a class with twins) its twin without emoji.
    void Write(Level level, const std::string& text) const;
    /// A console entry whose twin says more than the entry without emoji.
    void Write(Level level, const std::string& console, const std::string& file) const;
    /// Only the console entry, or only the twin.
    void Console(Level level, const std::string& text) const;
    void File(Level level, const std::string& text) const;

private:
    const char* _tag;
    const char* _fileClass;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
