#pragma once
// The platform the SDK runs on, as far as the SDK needs to know it: its identity, the application's
// data folders and the text resources packaged with the application.
//
// The SDK was written for a phone; this desktop build stands in for it and identifies as Android, so
// the behaviour the SDK ties to the platform (error console entries, the local configuration file) is
// live here. Tests switch the identity and the folders through the setters or ScopedPlatform.
//
// Thread safety: every function may be called from any thread; the setters take effect for calls
// that start after they return.

#include <filesystem>
#include <optional>
#include <string>

namespace Quorvel::OrvantaBot::Platform {

enum class RuntimePlatform { Android, Desktop };

/// The identity of the running platform; default Android (see above).
RuntimePlatform CurrentPlatform();
bool IsAndroid();
void SetPlatform(RuntimePlatform platform);

/// The application's persistent, writable data folder. Default: $ORVANTA_DATA_DIR when set, else
/// $XDG_DATA_HOME/OrvantaBotSDK, else ~/.local/share/OrvantaBotSDK. The folder need not exist yet.
std::filesystem::path PersistentDataPath();
void SetPersistentDataPath(std::filesystem::path path);

/// The application's read-only data folder (packaged data files). Default: $ORVANTA_READONLY_DIR
/// when set, else the "data" folder next to the running executable.
std::filesystem::path ReadOnlyDataPath();
void SetReadOnlyDataPath(std::filesystem::path path);

/// A text resource packaged with the application, by its resource name without extension (for
/// example "SDK/Config/ApiConfig_v2"). Resources are files under the resource folder (default
/// $ORVANTA_RESOURCE_DIR, else the "resources" folder next to the executable) named <name>.txt,
/// <name>.json or <name> exactly. Absent when none exists or it cannot be read.
std::optional<std::string> LoadTextResource(const std::string& name);
std::filesystem::path ResourcePath();
void SetResourcePath(std::filesystem::path path);

/// Restores every platform setting it changes when it goes out of scope (tests).
class ScopedPlatform {
public:
    ScopedPlatform();
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

    ScopedPlatform& Identity(RuntimePlatform platform);
    ScopedPlatform& PersistentData(std::filesystem::path path);
    ScopedPlatform& ReadOnlyData(std::filesystem::path path);
    ScopedPlatform& Resources(std::filesystem::path path);

private:
    RuntimePlatform _platform;
    std::filesystem::path _persistent;
    std::filesystem::path _readOnly;
    std::filesystem::path _resources;
};

}  // namespace Quorvel::OrvantaBot::Platform
