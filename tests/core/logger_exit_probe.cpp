// Logs N lines to the file log and returns from main at once; a static object logs once more while
// the process's static objects are destroyed.
#include <cstdlib>
#include <string>

#include "orvanta/core/logger_utils.h"

namespace {
struct LateLogger {
    ~LateLogger() { LoggerUtils::Log("from a static destructor", LoggerUtils::LogLevel::Info); }
} lateLogger;  // constructed before the log's first use, so destroyed after the log's exit guard
}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    for (int i = 0; i < count; ++i) LoggerUtils::Log("exit-probe " + std::to_string(i), LoggerUtils::LogLevel::Info);
    return 0;
}
