/*
 * Checks that work handed over by worker threads runs on the UI thread, in order, when a frame is
 * driven. The tests fill the dispatcher's queue, step the frame loop by hand through the driver
 * and then read what ran; queued work waits for the next frame. The dispatcher belongs to the
 * current stage, so a stage must exist first, and the first call of Instance() must come from its
 * UI thread before a worker may use it. Failures of queued actions are read from the captured
 * console or from the returned task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/scene/stage.h"

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::Sample::MainThreadDispatcher;
using namespace std::chrono_literals;

namespace {

// An empty component that dies with its scene: its Liveness() ties a queued action to the life of
// that screen.
class Screen : public Scene::Behaviour {};

struct DispatcherFixture : ::testing::Test {
    Scene::ManualClock clock;
    Scene::Stage stage{clock};
    Scene::SceneDriver driver{stage, &clock};
    Platform::ConsoleCapture console;
    MainThreadDispatcher* ui = nullptr;

    void SetUp() override {
        for (const char* name : {"One", "Two"})
            stage.Register({name, {[name](Scene::Scene& s) {
                                s.Create(std::string(name) + "Screen").AddBehaviour<Screen>();
                                s.Create("Status").AddLabel("");
                            }}});
        stage.LoadSceneNow("One");
        // Creates the dispatcher on the stage's own thread; a first call from a worker would throw
        // std::logic_error.
        ui = &MainThreadDispatcher::Instance();
    }
};

TEST_F(DispatcherFixture, ActionsFromManyThreadsRunOnTheUiThreadInOrderInOneFrame) {
    constexpr int kThreads = 8, kEach = 200;
    std::mutex m;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offUi{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ui->Enqueue([&, t, i] {
                    if (!stage.OnUiThread()) ++offUi;
                    std::lock_guard lock(m);
                    // Each thread's numbers go to its own list: order is checked per thread, not
                    // between threads.
                    seen[t].push_back(i);
                });
        });
    // The threads end before the frame, so the full 8 * 200 = 1600 actions are waiting and one
    // frame must run them all.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ui->Pending(), static_cast<std::size_t>(kThreads * kEach));
    driver.Frames(1);
    EXPECT_EQ(ui->Pending(), 0u);
    EXPECT_EQ(offUi.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

// A and B form the first round. C is queued while A runs, so it joins a later round of the same
// drain and lands behind B.
TEST_F(DispatcherFixture, AnActionMayEnqueueAndItsActionRunsInTheSameDrainAfterTheQueuedOnes) {
    std::vector<std::string> order;
    ui->Enqueue([&] {
        order.push_back("A");
        ui->Enqueue([&] { order.push_back("C"); });
    });
    ui->Enqueue([&] { order.push_back("B"); });
    driver.Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DispatcherFixture, AnActionMayWaitForAWorkerThatEnqueues) {
    // The worker enqueues while the action runs; with the lock held over the drain it would wait
    // for the action, and the action for it.
    bool workerDone = false;
    std::thread worker;
    ui->Enqueue([&] {
        std::promise<void> enqueued;
        auto future = enqueued.get_future();
        worker = std::thread([&] {
            ui->Enqueue([] {});
            enqueued.set_value();
        });
        // The time limit turns a deadlock into a failed check: were the queue locked during the
        // drain, the worker could not enqueue and the wait would end with workerDone false.
        workerDone = future.wait_for(30s) == std::future_status::ready;
    });
    driver.Frames(1);
    worker.join();
    EXPECT_TRUE(workerDone);
}

// A failure ends this frame's drain but loses only the failing action: 1 runs, 3 and 4 keep their
// places, 5 queues behind them, and the next frame runs 3, 4, 5.
TEST_F(DispatcherFixture, AFailingActionIsLoggedAndTheRestRunInTheNextFrameInOrder) {
    struct Row {
        const char* what;
        std::function<void()> failing;
    };
    const Row rows[] = {
        {"std::exception", [] { throw std::runtime_error("label gone"); }},
        {"other exception", [] { throw 42; }},
        {"empty action", MainThreadDispatcher::Action{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        console.Clear();
        std::vector<int> order;
        ui->Enqueue([&] { order.push_back(1); });
        ui->Enqueue(row.failing);
        ui->Enqueue([&] { order.push_back(3); });
        ui->Enqueue([&] { order.push_back(4); });
        driver.Frames(1);
        EXPECT_EQ(order, (std::vector<int>{1}));
        EXPECT_EQ(console.Texts(Platform::ConsoleLevel::Error).size(), 1u);
        ui->Enqueue([&] { order.push_back(5); });
        driver.Frames(1);
        EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 5}));
    }
}

// Unlike with Enqueue, an exception here ends up in the action's task, so the same drain goes on
// to 3 and nothing is logged as an error.
TEST_F(DispatcherFixture, EnqueueAsyncCompletesOrFailsItsTaskAndTheDrainGoesOn) {
    std::vector<int> order;
    auto ok = ui->EnqueueAsync([&] { order.push_back(1); });
    auto bad = ui->EnqueueAsync([] { throw std::runtime_error("no label"); });
    ui->Enqueue([&] { order.push_back(3); });
    EXPECT_FALSE(ok.Ready());
    driver.Frames(1);
    ASSERT_TRUE(ok.Ready() && bad.Ready());
    EXPECT_TRUE(ok.Get());
    ASSERT_FALSE(bad.Wait().Ok());
    EXPECT_EQ(bad.Wait().Err().message, "no label");
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_TRUE(console.Texts(Platform::ConsoleLevel::Error).empty());
}

TEST_F(DispatcherFixture, TheQueueOutlivesSceneLoadsAndChangesForATornDownScreenAreDropped) {
    auto* screen = stage.Find("OneScreen")->GetBehaviour<Screen>();
    Scene::Label* oldStatus = stage.Find("Status")->GetLabel();
    bool plainRan = false;
    ui->Enqueue([oldStatus] { oldStatus->text = "stale"; }, screen->Liveness());  // would write freed memory
    ui->Enqueue([&] { plainRan = true; });
    // Carries the object's name, not a pointer, so it writes the label of scene Two although it
    // was queued under scene One.
    ui->EnqueueLabelText("Status", "looked up when it runs");
    ui->EnqueueLabelText("NoSuchLabel", "nothing");
    stage.LoadSceneNow("Two");  // between two frames, with the queue full
    // The load itself removes nothing: the stale action still counts here and is dropped only in
    // the drain.
    EXPECT_EQ(ui->Pending(), 4u);
    driver.Frames(1);
    EXPECT_TRUE(plainRan);
    EXPECT_EQ(driver.LabelText("Status"), "looked up when it runs");
    EXPECT_EQ(&MainThreadDispatcher::Instance(), ui);
    EXPECT_NE(stage.PersistentScene().Find(MainThreadDispatcher::kObjectName), nullptr);

    // A hidden label is still written (looked up shown or hidden).
    stage.Find("Status")->SetActive(false);
    ui->EnqueueLabelText("Status", "hidden write");
    driver.Frames(1);
    EXPECT_EQ(stage.FindAnywhere("Status")->GetLabel()->text, "hidden write");
}

TEST_F(DispatcherFixture, InputPostedFromAnActionRunsItsHandlerInTheNextFrameNotInsideTheDrain) {
    auto& button = stage.Find("OneScreen")->AddButton("b");
    bool draining = false;
    std::vector<std::string> order;
    button.AddClick([&] { order.push_back(draining ? "handler inside the drain" : "handler"); });
    ui->Enqueue([&] {
        draining = true;
        driver.Click("OneScreen");
        order.push_back("action");
        draining = false;
    });
    driver.Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"action"}));
    driver.Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"action", "handler"}));
}

// Each run queues its successor, so each round holds one action. The drain stops at the round
// limit and leaves the last one for the next frame, which again makes the full number of runs.
TEST_F(DispatcherFixture, AnActionThatKeepsRequeuingItselfDoesNotHoldTheFrameLoop) {
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        ui->Enqueue(again);
    };
    ui->Enqueue(again);
    driver.Frames(1);
    EXPECT_EQ(runs, MainThreadDispatcher::kMaxRoundsPerDrain);
    driver.Frames(1);
    EXPECT_EQ(runs, 2 * MainThreadDispatcher::kMaxRoundsPerDrain);
}

TEST(Dispatcher, FirstInstanceOffTheUiThreadIsRefusedAndTheInstanceEndsWithItsStage) {
    Scene::ManualClock clock;
    auto stage = std::make_unique<Scene::Stage>(clock);
    bool refused = false;
    std::thread([&] {
        try {
            MainThreadDispatcher::Instance();
        } catch (const std::logic_error&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);

    auto* first = &MainThreadDispatcher::Instance();
    MainThreadDispatcher* fromWorker = nullptr;
    std::thread([&] { fromWorker = &MainThreadDispatcher::Instance(); }).join();
    EXPECT_EQ(fromWorker, first);
    // Queued before the first frame after creation: runs in that frame.
    bool ran = false;
    first->Enqueue([&] { ran = true; });
    stage->Frame();
    EXPECT_TRUE(ran);
    stage.reset();

    Scene::Stage next(clock);
    auto& second = MainThreadDispatcher::Instance();
    // Compares with the object in the new stage's persistent scene; comparing the two dispatchers'
    // addresses would prove nothing, as freed memory can be reused.
    EXPECT_EQ(next.PersistentScene().Find(MainThreadDispatcher::kObjectName), &second.Object());
}

}  // namespace
