// The file-log shims of the classes that write the SDK's file log: each operation appends one line
// at its own level with the caller's message unchanged (the caller's "[ClassName] " prefix
// included); the shim adds nothing but what the file log itself writes.

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/adapters/quadruped_adapter.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/motion_link/sdk_connection_manager.h"
#include "orvanta/perception_link/web_socket_client.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"

namespace {

namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::SDK::Protocal::Adapter::QuadrupedAdapter;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::WebSocketClient;
using Quorvel::OrvantaBot::SDK::Utilities::SDKConnectionManager;

struct Op {
    void (*write)(std::string_view);
    const char* tag;  // the level's tag in the file
};

template <class Shim>
std::vector<Op> OpsOf() {
    return {{&Shim::Info, "[INFO] "}, {&Shim::Warn, "[WARN] "}, {&Shim::Error, "[ERROR]"}, {&Shim::Debug, "[DEBUG]"}};
}

TEST(FileLogShims, EachOperationAppendsTheMessageUnchangedAtItsLevel) {
    Quorvel::OrvantaBot::Test::TempDir dir;
    Platform::ScopedPlatform platform;
    platform.PersistentData(dir.path());
    struct Row {
        std::string prefix;
        std::vector<Op> ops;
    };
    const std::vector<Row> rows = {
        {"[SDKConnectionManager] ", OpsOf<SDKConnectionManager::LocalFileLog>()},
        {"[WebSocketClient:] ", OpsOf<WebSocketClient::LocalFileLog>()},
        {"[QuadrupedAdapter] ", OpsOf<QuadrupedAdapter::LocalFileLog>()},
    };
    std::vector<std::string> expected;
    for (const auto& row : rows)
        for (const auto& op : row.ops) {
            // Placeholders and separators stay as they are: the shim formats nothing.
            const std::string message = row.prefix + "shim " + op.tag + " {0} a=b:c  end";
            op.write(message);
            expected.push_back(std::string(" ") + op.tag + " " + message);
        }
    LoggerUtils::Flush();
    const auto lines = Quorvel::OrvantaBot::Test::ReadLines(LoggerUtils::LogFilePath());
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
    for (const auto& tail : expected) {
        SCOPED_TRACE(tail);
        int found = 0;
        for (const auto& line : lines)
            if (line.size() == 23 + tail.size() && line.compare(23, tail.size(), tail) == 0) {
                ++found;
                EXPECT_TRUE(std::regex_match(line.substr(0, 23), stamp)) << line;
            }
        EXPECT_EQ(found, 1);
    }
}

}  // namespace
