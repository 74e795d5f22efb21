#pragma once
// The benchmarks' main: the SDK's console entries stay off the terminal and its file log goes to one
// folder below the temporary folder (the engines still log while the process exits), never into the
// user's data folder.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"

namespace Quorvel::OrvantaBot::Bench {

inline int RunBenchmarks(int argc, char** argv) {
    Platform::SetPersistentDataPath(std::filesystem::temp_directory_path() / "orvanta-bench");
    Platform::Console::SetStandardErrorEcho(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace Quorvel::OrvantaBot::Bench
