/*
 * Keeps the process-wide platform identity and the persistent, read-only and resource folders, and
 * loads text resources from the last of these. Getters and setters go through Read and Write,
 * which lock one shared state built on first use. ScopedPlatform copies the four values when
 * constructed, lets callers override them through chained calls, and writes the copies back when
 * destroyed.
 */
#include "orvanta/platform/platform.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace Quorvel::OrvantaBot::Platform {
namespace {

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The working directory stands in when the link can't be read; if that fails too, this
    // overload returns an empty path instead of throwing.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty XDG_DATA_HOME lets the search go on
    // to HOME.
    if (value == nullptr || *value == '\0') return {};
    return value;
}

// The first variable set wins: ORVANTA_DATA_DIR is taken as it stands, while HOME=/home/u gives
// /home/u/.local/share/OrvantaBotSDK.
std::filesystem::path DefaultPersistentPath() {
    if (auto p = FromEnvironment("ORVANTA_DATA_DIR"); !p.empty()) return p;
    if (auto p = FromEnvironment("XDG_DATA_HOME"); !p.empty()) return p / "OrvantaBotSDK";
    if (auto p = FromEnvironment("HOME"); !p.empty()) return p / ".local" / "share" / "OrvantaBotSDK";
    return ExecutableFolder() / "persistent";
}

std::filesystem::path DefaultReadOnlyPath() {
    if (auto p = FromEnvironment("ORVANTA_READONLY_DIR"); !p.empty()) return p;
    return ExecutableFolder() / "data";
}

std::filesystem::path DefaultResourcePath() {
    if (auto p = FromEnvironment("ORVANTA_RESOURCE_DIR"); !p.empty()) return p;
    return ExecutableFolder() / "resources";
}

// The folder defaults read the environment once, when the state is built; changing a variable
// later moves no folder.
struct PlatformState {
    std::mutex mutex;
    RuntimePlatform platform = RuntimePlatform::Android;
    std::filesystem::path persistent = DefaultPersistentPath();
    std::filesystem::path readOnly = DefaultReadOnlyPath();
    std::filesystem::path resources = DefaultResourcePath();
};

PlatformState& State() {
    static PlatformState state;
    return state;
}

// Returns a copy made under the lock, so no caller keeps a reference that another thread's Write
// could change.
template <class T>
T Read(T PlatformState::*field) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.*field;
}

template <class T>
void Write(T PlatformState::*field, T value) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.*field = std::move(value);
}

}  // namespace

RuntimePlatform CurrentPlatform() { return Read(&PlatformState::platform); }

bool IsAndroid() { return CurrentPlatform() == RuntimePlatform::Android; }

void SetPlatform(RuntimePlatform platform) { Write(&PlatformState::platform, platform); }

std::filesystem::path PersistentDataPath() { return Read(&PlatformState::persistent); }

void SetPersistentDataPath(std::filesystem::path path) { Write(&PlatformState::persistent, std::move(path)); }

std::filesystem::path ReadOnlyDataPath() { return Read(&PlatformState::readOnly); }

void SetReadOnlyDataPath(std::filesystem::path path) { Write(&PlatformState::readOnly, std::move(path)); }

std::filesystem::path ResourcePath() { return Read(&PlatformState::resources); }

void SetResourcePath(std::filesystem::path path) { Write(&PlatformState::resources, std::move(path)); }

std::optional<std::string> LoadTextResource(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const auto root = ResourcePath();
    // The suffix is appended, not swapped: "menu" tries menu.txt, menu.json, then menu. A
    // candidate that is missing or can't be read gives way to the next.
    for (const char* ext : {".txt", ".json", ""}) {
        const auto file = root / (name + ext);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) continue;
        // An empty file gives an empty string, which differs from the nullopt of a resource not
        // found.
        return text.str();
    }
    return std::nullopt;
}

// The copies are taken before any override, so calling Resources twice still ends with the folder
// set beforehand.
ScopedPlatform::ScopedPlatform()
    : _platform(CurrentPlatform()),
      _persistent(PersistentDataPath()),
      _readOnly(ReadOnlyDataPath()),
      _resources(ResourcePath()) {}

ScopedPlatform::~ScopedPlatform() {
    SetPlatform(_platform);
    SetPersistentDataPath(_persistent);
    SetReadOnlyDataPath(_readOnly);
    SetResourcePath(_resources);
}

ScopedPlatform& ScopedPlatform::Identity(RuntimePlatform platform) {
    SetPlatform(platform);
    return *this;
}
ScopedPlatform& ScopedPlatform::PersistentData(std::filesystem::path path) {
    SetPersistentDataPath(std::move(path));
    return *this;
}
ScopedPlatform& ScopedPlatform::ReadOnlyData(std::filesystem::path path) {
    SetReadOnlyDataPath(std::move(path));
    return *this;
}
ScopedPlatform& ScopedPlatform::Resources(std::filesystem::path path) {
    SetResourcePath(std::move(path));
    return *this;
}

}  // namespace Quorvel::OrvantaBot::Platform
