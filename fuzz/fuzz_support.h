#pragma once
// What every fuzz target shares: a quiet console and work folders of its own below the temporary
// folder, set up once per process.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::Fuzz {

/// The process's work folder (made on first use): <tmp>/orvanta-fuzz-<name>-<pid>.
inline const std::filesystem::path& WorkFolder(std::string_view name) {
    static const std::filesystem::path folder = [&] {
        auto path = std::filesystem::temp_directory_path() /
                    ("orvanta-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

/// Console entries off the terminal (a fuzzer writes millions), the file log into the work folder.
inline void QuietProcess(std::string_view name) {
    static const bool once = [&] {
        Platform::Console::SetStandardErrorEcho(false);
        Platform::SetPersistentDataPath(WorkFolder(name) / "persistent");
        Platform::SetReadOnlyDataPath(WorkFolder(name) / "readonly");
        return true;
    }();
    (void)once;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Reads the input front to back; past its end every read gives zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t U8() { return _at < _size ? _data[_at++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return v;
    }
    /// Up to `max` bytes, their count taken from the next byte.
    std::string Text(std::size_t max = 255) {
        const std::size_t n = std::min<std::size_t>(U8(), max);
        return Bytes(n);
    }
    std::string Bytes(std::size_t n) {
        n = std::min(n, _size - _at);
        std::string out(reinterpret_cast<const char*>(_data + _at), n);
        _at += n;
        return out;
    }
    std::string Rest() { return Bytes(_size - _at); }
    bool Empty() const { return _at >= _size; }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

}  // namespace Quorvel::OrvantaBot::Fuzz
