// The last reference to an engine dropped on one of its own threads after the SDK's shared
// background pool has stopped, as happens late in process exit. A program of its own: it stops
// the shared pool, which no other test may find stopped.
//
// The engine's threads cannot be joined by the thread that ends it; they are joined by the exiting
// thread right after the pool's end. Under AddressSanitizer an owner ended on its own thread, or a
// thread left to run on a destroyed owner, is reported.

#include "orvanta/core/executor.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class LateRelease : public PerceptionLinkTest {
protected:
    // Connects the holder's engine, then stops the shared pool.
    void Make() {
        auto connected = std::make_shared<RecordingListener>();
        holder.engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), connected);
        ASSERT_TRUE(connected->WaitFor(RecordingListener::Connected));
        Core::BackgroundPool().Stop();  // as at process exit
    }

    EngineHolder holder;
};

// On an upload worker: the upload's result is taken by a continuation on the settling thread,
// which drops the last reference.
TEST_F(LateRelease, OnAnUploadWorker) {
    robot.OnBinary([](const Bytes& frame, int) {
        const nlohmann::json reply = {{"op", "upload_asset_response"},
                                      {"request_id", frame[1]},
                                      {"status", "success"},
                                      {"message", "stored"}};
        return std::vector<Testing::SimOutgoing>{{reply.dump(), 200ms}};
    });
    Make();
    {
        std::lock_guard lock(holder.mutex);
        holder.engine
            ->UploadAssetAsync(std::string(Engine::AssetUriPrefix) + "late.bin", Bytes(100, 7), 9, 10000)
            .Then(Core::Inline(), [this](const Core::Outcome<Interface::TransferPair>&) { holder.Release(); });
    }
    ASSERT_TRUE(holder.gone->WaitFor(20s)) << "the engine was not destroyed";
}

// On the timer thread: the time-out answer of an asynchronous speech call drops it.
TEST_F(LateRelease, OnTheTimerThread) {
    Core::ScopedSettings shortWait{[](Core::Settings& s) { s.perception.speechReplyTimeout = 100ms; }};
    robot.OnService("/sdk/speech/enable_tts_engine", Testing::ServiceScript().Drop());
    Make();
    {
        std::lock_guard lock(holder.mutex);
        holder.engine->EnableTTSEngineAsync(true, [this](bool, const std::string&) { holder.Release(); });
    }
    ASSERT_TRUE(holder.gone->WaitFor(20s)) << "the engine was not destroyed";
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
