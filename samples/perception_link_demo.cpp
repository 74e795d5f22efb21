// A short end-to-end run of the perception link: it connects through the perception engine
// (WebSocketEngine), waits for onPerceptionConnected, runs a few service calls (mapping, speech,
// capabilities), uploads a small asset and fetches it back, and disconnects. It prints what it
// asks for and what comes back; the SDK's own log lines are printed as they come, marked "sdk |".
//   orvanta-perception-demo [host:port]        default 127.0.0.105:5252
// Exit code 0 when every step succeeded.

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvanta/core/cancellation.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/platform/console.h"

namespace SDK = Quorvel::OrvantaBot::SDK;
namespace Engine = SDK::Protocal::Engine;
namespace Platform = Quorvel::OrvantaBot::Platform;

namespace {

// Bounds both the wait for the connection event and the wait for the fetched asset. The failure
// messages spell out "10 s" themselves, so change them together with this value.
constexpr auto kWait = std::chrono::seconds(10);

// Only onPerceptionConnected sets the event that main waits on; the other two callbacks just
// print, so a failure reported here does not cut that wait short.
class DemoListener : public SDK::Core::Motion::IPerceptionConnectStateListener {
public:
    void onPerceptionConnected() override {
        fmt::print("** onPerceptionConnected\n");
        connected.Set();
    }
    void onPerceptionFailed() override { fmt::print("** onPerceptionFailed\n"); }
    void onPerceptionDisconnected() override { fmt::print("** onPerceptionDisconnected\n"); }
    SDK::Core::ManualResetEvent connected;
};

// Prints the message in brackets only when there is one: {false, "busy"} for StartMapping gives
// "<- StartMapping: failed (busy)". Returns the flag so the caller can fold it into its running
// result.
bool Report(const char* step, const std::pair<bool, std::string>& result) {
    fmt::print("<- {}: {}{}\n", step, result.first ? "success" : "failed",
               result.second.empty() ? "" : " (" + result.second + ")");
    return result.first;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string target = argc > 1 ? argv[1] : "127.0.0.105:5252";
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : target.substr(colon + 1);
    fmt::print("Perception link to {}\n", target);

    Platform::Console::SetStandardErrorEcho(false);
    // Attached before the engine is first asked for, so log lines from connecting are shown too.
    const auto sink = Platform::Console::AttachSink([](const Platform::ConsoleEntry& e) {
        fmt::print("   sdk | {}\n", e.text);
        std::fflush(stdout);
    });

    // Declared outside the block because the exit code must outlive it, while the local engine and
    // listener variables go out of scope before DestroyInstance runs.
    int status = 0;
    {
        auto engine = Engine::WebSocketEngine::Instance();
        auto listener = std::make_shared<DemoListener>();
        fmt::print("== ConnectAsync({}, {})\n", host, port);
        const auto& connected = engine->ConnectAsync(host, port, listener).Wait();
        // The wait is skipped when connecting already failed; the message below tests `connected`
        // again to tell the two cases apart.
        if (!connected || !listener->connected.WaitFor(kWait)) {
            fmt::print("Connect failed{}\n", connected ? ": no onPerceptionConnected within 10 s"
                                                       : ": " + connected.Err().message);
            status = 1;
        } else {
            bool ok = true;
            fmt::print("-> StartMapping\n");
            // `&=` does not short-circuit, so later steps still run after a failed one and the
            // failure sticks in `ok`.
            ok &= Report("StartMapping", engine->StartMapping());
            fmt::print("-> EnableTTSEngine(true)\n");
            ok &= Report("EnableTTSEngine", engine->EnableTTSEngine(true));

            const std::string uri = "package://orvanta_resource/data/orvanta_api/demo/hello.txt";
            const std::string text = "Hello from the Orvanta perception demo";
            // Holds the 38 characters without a terminating zero, and is kept to compare with the
            // fetched data.
            const std::vector<std::uint8_t> bytes(text.begin(), text.end());
            fmt::print("-> UploadAsset {} ({} bytes)\n", uri, bytes.size());
            const auto [uploadStatus, uploadMessage] = engine->UploadAsset(uri, bytes, 1000);
            fmt::print("<- UploadAsset: {} {}\n", uploadStatus, uploadMessage);
            ok &= uploadStatus == "success";

            std::mutex mutex;
            std::optional<Engine::FetchAssetResponse> fetched;
            SDK::Core::ManualResetEvent fetchDone;
            // Set before FetchAsset is called, so that an early answer finds the handler in place.
            engine->OnFetchAssetResponse = [&](const Engine::FetchAssetResponse& response) {
                {
                    std::lock_guard lock(mutex);
                    fetched = response;
                }
                // Signalled after `fetched` is filled, which lets the waiting side dereference it
                // without a check.
                fetchDone.Set();
            };
            fmt::print("-> FetchAsset {}\n", uri);
            engine->FetchAsset(uri, 2000);
            if (!fetchDone.WaitFor(kWait)) {
                fmt::print("<- FetchAsset: no answer within 10 s\n");
                ok = false;
            } else {
                std::lock_guard lock(mutex);
                const bool same = fetched->IsSuccess() && fetched->data && *fetched->data == bytes;
                fmt::print("<- FetchAsset: status {}, {} bytes{}\n", fetched->status,
                           fetched->data ? fetched->data->size() : 0,
                           same ? ", the uploaded bytes" : " " + fetched->error_message);
                ok &= same;
            }
            // The handler refers to locals of this block, so it is removed before they end, after
            // a timeout as well.
            engine->OnFetchAssetResponse = nullptr;

            fmt::print("== DisconnectSYSBAsync\n");
            engine->DisconnectSYSBAsync().Wait();
            status = ok ? 0 : 1;
        }
    }
    // Reached after a failed connect too, with the sink still attached so that log lines from the
    // teardown are printed.
    Engine::WebSocketEngine::DestroyInstance();
    Platform::Console::DetachSink(sink);
    fmt::print("{}\n", status == 0 ? "Every step succeeded." : "A step failed.");
    return status;
}
