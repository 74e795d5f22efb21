// Releasing the perception adapter (or a dispatcher) while a link thread runs one of the
// application's callbacks: the release returns only once that call has left, nothing of the
// application is called after it, and a release from inside the callback itself does not deadlock.

#include <future>
#include <thread>

#include "perception_adapter_test_support.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Adapter::TKRobotPerceptionAdapter;
using Progress = Engine::AssetTransferProgress;
using Fetched = Engine::FetchAssetResponse;

constexpr const char* kRoot = "package://orvanta_resource/data/orvanta_api/";

/// The application's callback: its first call stays inside until the test lets it go.
class HeldCall {
public:
    void Call() {
        std::unique_lock lock(_mutex);
        if (++_calls > 1) return;
        _inside = true;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _let; });
        _inside = false;
    }
    bool WaitUntilInside() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _inside; });
    }
    void Let() {
        std::lock_guard lock(_mutex);
        _let = true;
        _changed.notify_all();
    }
    bool Inside() const {
        std::lock_guard lock(_mutex);
        return _inside;
    }
    int Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _inside = false;
    bool _let = false;
    int _calls = 0;
};

/// The application's perception listener; its disconnect is the held call.
class HeldListener : public SDK::API::IPerceptionConnectionStateListener {
public:
    explicit HeldListener(HeldCall& held) : _held(held) {}
    void onPerceptionConnected() override { connected.Add(1); }
    void onPerceptionFailed() override { _held.Call(); }
    void onPerceptionDisConnect() override { _held.Call(); }
    Collected<int> connected;

private:
    HeldCall& _held;
};

class ReleaseTest;

struct ReleaseRow {
    const char* name;
    /// Registers the held call with a new owner and starts the event that calls it on a link
    /// thread; returns the owner that the test then releases.
    std::function<std::shared_ptr<void>(ReleaseTest&, HeldCall&)> start;
    /// Raises the same event once more, after the release; returns once the link has handled it.
    std::function<void(ReleaseTest&)> again;
};

void PrintTo(const ReleaseRow& row, std::ostream* os) { *os << row.name; }

class ReleaseTest : public LinkFixture, public ::testing::WithParamInterface<ReleaseRow> {
public:
    using LinkFixture::ConnectEngine;
    using LinkFixture::dispatch;
    using LinkFixture::engine;
    using LinkFixture::robot;

    std::shared_ptr<TKRobotPerceptionAdapter> Connected() {
        ConnectEngine();
        return std::make_shared<TKRobotPerceptionAdapter>(dispatch);
    }
    void PutImage() { robot.PutAsset(std::string(kRoot) + "images/shot.jpeg", std::vector<std::uint8_t>(300, 7)); }
    /// Every message the robot sent before this call has been handled by the receive loop: replies
    /// are read in order, and this one comes after them. (While the link is still coming back the
    /// call fails at once; it is tried again.)
    void Barrier() {
        for (int i = 0; i < 1000; ++i) {
            if (dispatch->StartMapping(209, 10000).success) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the link did not answer";
    }

    Core::Task<SDK::API::TransferResult> upload;
};

TEST_P(ReleaseTest, TheReleaseWaitsForACallInProgressAndNothingIsCalledAfterIt) {
    HeldCall held;
    auto owner = GetParam().start(*this, held);
    ASSERT_TRUE(held.WaitUntilInside());

    std::atomic<bool> insideAtReturn{true};
    auto release = std::async(std::launch::async, [&] {
        owner.reset();
        insideAtReturn = held.Inside();
    });
    EXPECT_EQ(release.wait_for(300ms), std::future_status::timeout) << "the release returned during the call";
    held.Let();
    ASSERT_EQ(release.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(insideAtReturn.load());
    const int calls = held.Calls();

    GetParam().again(*this);
    EXPECT_EQ(held.Calls(), calls) << "called after the release";
}

INSTANTIATE_TEST_SUITE_P(
    LinkThreads, ReleaseTest,
    ::testing::Values(
        ReleaseRow{"download_progress",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = t.Connected();
                       adapter->AdapterRegisterDownloadProgressCallback([&held](const Progress&) { held.Call(); });
                       t.PutImage();
                       adapter->AdapterDownloadImage("shot", 40);  // its progress comes on the receive loop
                       return adapter;
                   },
                   [](ReleaseTest& t) {
                       t.dispatch->FetchAsset(std::string(kRoot) + "images/shot.jpeg", 41);
                       t.Barrier();
                   }},
        ReleaseRow{"fetch_response",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = t.Connected();
                       adapter->AdapterRegisterFetchAssetResponseCallback([&held](const Fetched&) { held.Call(); });
                       t.PutImage();
                       adapter->AdapterDownloadImage("shot", 50);
                       return adapter;
                   },
                   [](ReleaseTest& t) {
                       t.dispatch->FetchAsset(std::string(kRoot) + "images/shot.jpeg", 51);
                       t.Barrier();
                   }},
        ReleaseRow{"upload_progress",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = t.Connected();
                       adapter->AdapterRegisterUploadProgressCallback([&held](const Progress&) { held.Call(); });
                       // Its progress comes on the link's upload worker.
                       t.upload = adapter->AdapterUploadAssetAsync(std::string(kRoot) + "maps/u.bin",
                                                                   std::vector<std::uint8_t>(4000, 1), 60);
                       return adapter;
                   },
                   [](ReleaseTest& t) {
                       ASSERT_TRUE(t.upload.WaitFor(10s));
                       auto again = t.dispatch->UploadAssetAsync(std::string(kRoot) + "maps/v.bin",
                                                                 std::vector<std::uint8_t>(4000, 2), 61);
                       ASSERT_TRUE(again.WaitFor(10s));
                   }},
        ReleaseRow{"connection_listener",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = std::make_shared<TKRobotPerceptionAdapter>(t.dispatch);
                       auto listener = std::make_shared<HeldListener>(held);
                       adapter->AdapterConnectPerception(t.robot.Host(), std::to_string(t.robot.Port()), listener);
                       EXPECT_TRUE(listener->connected.WaitForCount(1));
                       t.robot.DropLink();  // the loss comes on a link thread
                       return adapter;
                   },
                   [](ReleaseTest& t) {
                       // The link comes back (its connect event now reaches nobody) and is lost again.
                       t.Barrier();
                       t.robot.DropLink();
                       t.Barrier();
                   }},
        ReleaseRow{"speech_result",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = t.Connected();
                       adapter->AdapterEnableTTSEngineAsync(true, [&held](bool, const std::string&) { held.Call(); });
                       return adapter;
                   },
                   [](ReleaseTest& t) { t.Barrier(); }},
        ReleaseRow{"task_status_topic",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       auto adapter = t.Connected();
                       adapter->AdapterRegisterTaskStatusCallback([&held](const std::string&) { held.Call(); });
                       t.robot.Publish("/sdk/task_status", {{"state", "running"}});
                       return adapter;
                   },
                   [](ReleaseTest& t) {
                       t.robot.Publish("/sdk/task_status", {{"state", "done"}});
                       t.Barrier();
                   }},
        ReleaseRow{"dispatcher_topic",
                   [](ReleaseTest& t, HeldCall& held) -> std::shared_ptr<void> {
                       t.ConnectEngine();
                       auto own = std::make_shared<Adapter::PerceptionDispatch>(t.engine);
                       own->RegisterScriptOutputCallback([&held](const std::string&) { held.Call(); });
                       t.robot.Publish("/sdk/script_output", {{"line", "1"}});
                       return own;
                   },
                   [](ReleaseTest& t) {
                       t.robot.Publish("/sdk/script_output", {{"line", "2"}});
                       t.Barrier();
                   }}),
    [](const ::testing::TestParamInfo<ReleaseRow>& info) { return std::string(info.param.name); });

class ReleaseFromInsideTest : public LinkFixture {};

TEST_F(ReleaseFromInsideTest, ACallbackThatReleasesTheAdapterOnItsOwnThreadDoesNotDeadlock) {
    ConnectEngine();
    auto adapter = std::make_shared<TKRobotPerceptionAdapter>(dispatch);
    std::weak_ptr<TKRobotPerceptionAdapter> weak = adapter;
    std::mutex m;
    std::shared_ptr<TKRobotPerceptionAdapter> holder = adapter;
    std::promise<void> released;
    adapter->AdapterRegisterFetchAssetResponseCallback([&](const Fetched&) {
        std::shared_ptr<TKRobotPerceptionAdapter> last;
        {
            std::lock_guard lock(m);
            last = std::move(holder);
        }
        if (!last) return;
        last.reset();  // the adapter's release, on the receive loop, from inside its own callback
        released.set_value();
    });
    robot.PutAsset(std::string(kRoot) + "images/shot.jpeg", std::vector<std::uint8_t>(300, 7));
    adapter->AdapterDownloadImage("shot", 70);
    adapter.reset();
    ASSERT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(dispatch->StartMapping(209, 10000).success) << "the receive loop goes on";
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
