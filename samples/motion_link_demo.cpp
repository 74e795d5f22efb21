// A short end-to-end run of the motion link: it connects through the motion engine (GrpcEngine),
// waits for the supervision's onConnected, then calls the robot middleware through the engine's
// client stub in each call shape (a handshake first) and prints every request it sends (bytes and
// text form) and every reply that comes back; then sends a few commands and a short move sequence
// ending with the zero vector through the engine, prints a status query through the status
// formatter, and finally disconnects. The SDK's own log lines are
// printed as they come, marked "sdk |".
//   orvanta-motion-link-demo [host:port]        default 127.0.0.103:50051
// Exit code 0 when every step succeeded.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "orvanta/core/cancellation.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/motion_link/status_formatter.h"
#include "orvanta/platform/console.h"
#include "orvanta/schema/robot_service_client.h"

namespace mw = robot::middleware;
namespace SDK = Quorvel::OrvantaBot::SDK;
namespace Platform = Quorvel::OrvantaBot::Platform;

namespace {

std::atomic<int> moveStarts{0};  // move worker's start and end lines, counted from the console
std::atomic<int> moveEnds{0};

std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", c);
    return out.empty() ? "(empty)" : out;
}

void Sent(const char* method, const google::protobuf::Message& request) {
    fmt::print("-> {} {}\n   bytes {}\n", method, mw::contract::ToText(request), Hex(mw::contract::Encode(request)));
}

template <class R>
bool Received(const char* method, const mw::Core::Outcome<R>& reply) {
    if (!reply) {
        fmt::print("<- {} failed: {}\n", method, reply.Err().message);
        return false;
    }
    fmt::print("<- {} {}\n", method, mw::contract::ToText(reply.Value()));
    return true;
}

// Prints the connection events and lets the demo wait for the first onConnected.
class DemoListener : public SDK::Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {
        ++connected;
        fmt::print("** onConnected\n");
        ready.Set();
    }
    void onFailed() override { fmt::print("** onFailed\n"); }
    void onDisConnect() override {
        ++disconnected;
        fmt::print("** onDisConnect\n");
    }
    SDK::Core::ManualResetEvent ready;
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
};

}  // namespace

int main(int argc, char** argv) {
    const std::string target = argc > 1 ? argv[1] : "127.0.0.103:50051";
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : target.substr(colon + 1);
    fmt::print("Motion link to {}\n", target);

    // The SDK's console entries, in order with the demo's own lines.
    Platform::Console::SetStandardErrorEcho(false);
    const auto sink = Platform::Console::AttachSink([](const Platform::ConsoleEntry& e) {
        if (e.text.find("[SendMoveMessageAsync] Start: ") != std::string::npos) ++moveStarts;
        if (e.text.find("[SendMoveMessageAsync] After DirectionMovement: ") != std::string::npos) ++moveEnds;
        fmt::print("   sdk | {}\n", e.text);
        std::fflush(stdout);
    });

    auto& engine = SDK::Protocal::Engine::GrpcEngine::Instance();
    auto listener = std::make_shared<DemoListener>();
    fmt::print("== ConnectAsync({}, {})\n", host, port);
    const auto& connected = engine.ConnectAsync(host, port, listener).Wait();
    if (!connected) {
        fmt::print("Connect failed: {}\n", connected.Err().message);
        Platform::Console::DetachSink(sink);
        return 1;
    }
    fmt::print("== connected; waiting for the supervision's onConnected\n");
    if (!listener->ready.WaitFor(std::chrono::seconds(10))) {
        fmt::print("No onConnected within 10 s\n");
        engine.Disconnect();
        Platform::Console::DetachSink(sink);
        return 1;
    }
    auto clientHolder = engine.Client();
    auto& client = *clientHolder;
    bool ok = true;

    mw::ClientInfoRequest hello;
    hello.set_client_name("OrvantaBotSDK");
    hello.set_client_version("2.2.4");
    Sent("ShakeHands (blocking)", hello);
    ok &= Received("ShakeHands", client.ShakeHands(hello));

    mw::ClientInfoRequest probe;
    probe.set_client_version("SDK_verification");
    Sent("ShakeHandsAsync (deadline 5 s)", probe);
    {
        auto call = client.ShakeHandsAsync(probe, {}, std::chrono::system_clock::now() + std::chrono::seconds(5));
        ok &= Received("ShakeHandsAsync", call.ResponseAsync().Wait());
    }

    mw::GenericRequest generic;
    generic.set_method_name("robot.describe");
    generic.set_request_id("demo-1");
    (*generic.mutable_params())["verbose"].set_bool_value(true);
    (*generic.mutable_metadata())["caller"] = "orvanta-demo";
    Sent("GenericCall", generic);
    ok &= Received("GenericCall", client.GenericCall(generic));

    mw::mcs::NullRequest status;
    status.set_dummy(true);
    status.set_from(mw::mcs::joy_control);
    Sent("GetCommonStatus", status);
    ok &= Received("GetCommonStatus", client.GetCommonStatus(status));

    mw::rps::DualBatterySubscribeRequest subscribe;
    subscribe.set_update_interval_ms(1000);
    Sent("SubscribeDualBatteryStatus (server streaming)", subscribe);
    {
        auto stream = client.SubscribeDualBatteryStatus(subscribe);
        for (;;) {
            auto next = stream.Next();
            if (!next) {
                fmt::print("<- SubscribeDualBatteryStatus failed: {}\n", next.Err().message);
                ok = false;
                break;
            }
            if (!next.Value()) {
                fmt::print("<- SubscribeDualBatteryStatus ended\n");
                break;
            }
            fmt::print("<- SubscribeDualBatteryStatus {}\n", mw::contract::ToText(*next.Value()));
        }
    }

    fmt::print("-> UploadOtaFile (client streaming): metadata and two chunks\n");
    {
        auto upload = client.UploadOtaFile();
        mw::ota::FileUploadRequest item;
        auto* meta = item.mutable_metadata();
        meta->set_filename("update.bin");
        meta->set_file_size(6);
        meta->set_target_path("/sdcard/update.bin");
        Sent("UploadOtaFile item", item);
        bool written = static_cast<bool>(upload.Write(item));
        for (const char* chunk : {"abc", "def"}) {
            item.set_chunk(chunk);
            Sent("UploadOtaFile item", item);
            written = written && upload.Write(item);
        }
        written = written && upload.Complete();
        ok &= written;
        ok &= Received("UploadOtaFile", upload.ResponseAsync().Wait());
    }

    fmt::print("== Commands through the engine (they return at once; the robot's answers are logged)\n");
    engine.EnableRobot(true);
    mw::mcs::SceneRequest scene;
    scene.set_scene(mw::mcs::walking);
    engine.SetScene(scene);
    mw::mcs::SpeedPercentRequest speed;
    speed.set_percent(50);
    engine.adjustMoveSpeed(speed);

    fmt::print("== A short move: five moves 0.1 s apart, then the zero vector (the stop)\n");
    for (int i = 1; i <= 5; ++i) {
        mw::mcs::rcTwist twist;
        twist.mutable_linear()->set_x(0.1 * i);
        fmt::print("-> SendMoveMessage linear.x={:.1f}\n", 0.1 * i);
        engine.SendMoveMessage(twist);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fmt::print("-> SendMoveMessage zero vector\n");
    const int before = moveStarts.load();
    engine.SendMoveMessage(mw::mcs::rcTwist());
    // The stop has gone out once a move started after it was sent and every started move was answered.
    const auto stopSent = [&] { return moveStarts.load() > before && moveStarts.load() == moveEnds.load(); };
    for (int i = 0; i < 250 && !stopSent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ok &= stopSent();

    fmt::print("== GetSystemStatus through the engine, printed by the status formatter\n");
    const auto statusTask = engine.GetSystemStatus();
    const auto& polled = statusTask.Wait();
    if (polled && polled.Value()) {
        fmt::print("{}", SDK::Utilities::CommonStatusFormatter::FormatCommonStatus(&*polled.Value()));
    } else {
        fmt::print("<- GetSystemStatus: {}\n", polled ? "no reply" : polled.Err().message);
        ok = false;
    }

    fmt::print("== Disconnect\n");
    clientHolder.reset();
    engine.Disconnect();
    Platform::Console::DetachSink(sink);
    ok = ok && listener->disconnected == 0;
    fmt::print("{}\n", ok ? "Every step succeeded." : "Some steps failed.");
    return ok ? 0 : 1;
}
