/*
 * Steps a Scene::Stage through frames on a manual clock and checks when behaviours, routines,
 * input handlers and scene loads take effect. Most cases share one pattern: register a scene
 * builder, load it with LoadSceneNow, queue input or change an object, run frames through a
 * SceneDriver, then compare what was recorded. The records are a journal that the Probe behaviours
 * append to, or counters and lists that handlers and routines fill through captured references and
 * pointers. The order of calls matters, since queued input and LoadScene requests show their
 * effect only after a further frame, while LoadSceneNow and SetActive act before they return.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/scene/stage.h"

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Platform = Quorvel::OrvantaBot::Platform;
using namespace std::chrono_literals;

namespace {

// Records its hooks into a shared journal.
class Probe : public Scene::Behaviour {
public:
    Probe(std::string tag, std::shared_ptr<std::vector<std::string>> journal)
        : tag(std::move(tag)), journal(std::move(journal)) {}
    std::string tag;
    std::shared_ptr<std::vector<std::string>> journal;
    // Both callbacks are optional, and an empty one is skipped. They run after the hook's own
    // journal line is written.
    std::function<void()> onStart;
    std::function<void()> onDestroy;

protected:
    void Awake() override { journal->push_back(tag + ".Awake"); }
    void Start() override {
        journal->push_back(tag + ".Start");
        if (onStart) onStart();
    }
    void OnApplicationPause(bool paused) override { journal->push_back(tag + (paused ? ".Pause" : ".Resume")); }
    void OnDestroy() override {
        journal->push_back(tag + ".Destroy");
        if (onDestroy) onDestroy();
    }
};

// Members are destroyed in reverse order, so the journal pointer here goes before the stage does.
// Each Probe holds its own share of the vector, which keeps it valid for the Destroy lines written
// while the stage is torn down.
struct SceneModel : ::testing::Test {
    Scene::ManualClock clock;
    Scene::Stage stage{clock};
    Scene::SceneDriver driver{stage, &clock, 10ms};
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    Platform::ConsoleCapture console;

    // Registers a scene with one probe on a root object "<name>Host".
    void AddScene(const std::string& name, std::function<void(Scene::Scene&)> extra = {}) {
        // The builder runs at load time, after AddScene has returned, and again if the scene is
        // loaded again. That is why name and extra are captured by value.
        stage.Register({name, {[this, name, extra](Scene::Scene& s) {
                            s.Create(name + "Host").AddBehaviour<Probe>(name, journal);
                            // The host exists by now, so extra can look it up, as the routine test
                            // does to parent a child to MainHost.
                            if (extra) extra(s);
                        }}});
    }
};

TEST_F(SceneModel, LookupFindsShownObjectsOnlyWhileTheWalkSeesEveryObjectWithItsScene) {
    stage.Register({"Main", {[](Scene::Scene& s) {
                        auto& panel = s.Create("Panel");
                        s.Create("InPanel", &panel).AddLabel("a");
                        s.Create("HiddenSelf").Hidden();
                        auto& hiddenParent = s.Create("HiddenParent").Hidden();
                        // This object is not hidden itself. The plain lookup misses it because its
                        // parent is hidden.
                        s.Create("UnderHidden", &hiddenParent);
                        // The hidden twin is created first, so a lookup that ignored visibility
                        // would return this one and not the labelled twin.
                        s.Create("Twin").Hidden();
                        s.Create("Twin").AddLabel("shown twin");
                    }}});
    // Created before Main is loaded, yet expected last in the walk: the persistent scene's objects
    // come after those of the active scene, whatever their age.
    stage.PersistentScene().Create("Kept");
    ASSERT_TRUE(stage.LoadSceneNow("Main"));

    struct Row {
        const char* name;
        bool found;
        bool foundAnywhere;
    };
    for (const Row& row : {Row{"Panel", true, true}, Row{"InPanel", true, true}, Row{"HiddenSelf", false, true},
                           Row{"HiddenParent", false, true}, Row{"UnderHidden", false, true}, Row{"Kept", true, true},
                           Row{"Nowhere", false, false}}) {
        EXPECT_EQ(stage.Find(row.name) != nullptr, row.found) << row.name;
        EXPECT_EQ(stage.FindAnywhere(row.name) != nullptr, row.foundAnywhere) << row.name;
    }
    // The plain lookup passes over the hidden twin; the walk gives the first in creation order.
    ASSERT_NE(stage.Find("Twin"), nullptr);
    EXPECT_EQ(stage.Find("Twin")->GetLabel()->text, "shown twin");
    EXPECT_FALSE(stage.FindAnywhere("Twin")->ActiveSelf());

    std::vector<std::string> walk;
    for (auto [object, scene] : stage.AllObjects()) walk.push_back(scene->Name() + "/" + object->Name());
    EXPECT_EQ(walk, (std::vector<std::string>{"Main/Panel", "Main/InPanel", "Main/HiddenSelf", "Main/HiddenParent",
                                              "Main/UnderHidden", "Main/Twin", "Main/Twin",
                                              "DontDestroyOnLoad/Kept"}));
}

// Awake and Start are separate steps. Awake runs inside the SetActive call that first shows the
// object, Start in the frame after it, and hiding and showing the object again repeats neither.
TEST_F(SceneModel, StartRunsOnceOnTheFirstShownFrame) {
    Probe* probe = nullptr;
    stage.Register({"Main", {[&](Scene::Scene& s) {
                        // The builder runs inside LoadSceneNow, so the pointer is set by the time
                        // that call returns.
                        probe = &s.Create("Late").Hidden().AddBehaviour<Probe>("late", journal);
                    }}});
    stage.LoadSceneNow("Main");
    driver.Frames(3);
    EXPECT_TRUE(journal->empty()) << "a hidden object neither wakes nor starts";

    stage.FindAnywhere("Late")->SetActive(true);
    EXPECT_EQ(*journal, (std::vector<std::string>{"late.Awake"}));
    driver.Frames(1);
    EXPECT_EQ(journal->back(), "late.Start");

    stage.FindAnywhere("Late")->SetActive(false);
    driver.Frames(1);
    stage.FindAnywhere("Late")->SetActive(true);
    driver.Frames(3);
    EXPECT_EQ(*journal, (std::vector<std::string>{"late.Awake", "late.Start"}));
    EXPECT_TRUE(probe->Started());
}

// A routine that counts its steps and notes when its frame is destroyed.
Scene::Routine Ticker(int* steps, std::shared_ptr<int> alive, Scene::Duration every) {
    auto keep = std::move(alive);  // destroyed with the routine's frame
    // One wait object serves every pass of the loop, and each co_await of it counts a new span
    // from the moment the routine last ran.
    Scene::WaitSeconds wait(every);
    for (;;) {
        ++*steps;
        co_await wait;
    }
}

TEST_F(SceneModel, RoutineStepsWhenItsWaitHasPassedAndEndsWhenItsObjectIsHidden) {
    AddScene("Main", [](Scene::Scene& s) { s.Create("Child", s.Find("MainHost")); });
    stage.LoadSceneNow("Main");
    auto* probe = stage.Find("MainHost")->GetBehaviour<Probe>();
    int steps = 0;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // The share is moved, not copied. If the test kept one, watch could not expire when the
    // routine's frame is destroyed.
    auto handle = probe->StartRoutine(Ticker(&steps, std::move(alive), 100ms));
    EXPECT_EQ(steps, 1) << "the first step runs at once";

    // Frames every 30 ms: the waits end at 120, 240, 360 ms of clock time (the first frame past).
    Scene::SceneDriver slow(stage, &clock, 30ms);
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        slow.Frames(1);
        seen.push_back(steps);
    }
    // The second wait counts from the late wake at 120 ms, so it is due at 220 ms and ends on the
    // frame at 240 ms. A fixed 100 ms schedule would have stepped at 210 ms already, one entry
    // earlier in this list.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4}));
    EXPECT_TRUE(probe->RoutineRunning(handle));

    stage.Find("MainHost")->SetActive(false);
    EXPECT_FALSE(probe->RoutineRunning(handle));
    EXPECT_TRUE(watch.expired()) << "hiding the object destroys the routine";
    slow.Frames(10);
    EXPECT_EQ(steps, 4);
    // Showing the object again does not revive the old routine, but a new one can be started and
    // gets a handle that differs from the empty one.
    stage.FindAnywhere("MainHost")->SetActive(true);
    EXPECT_FALSE(probe->StartRoutine(Ticker(&steps, nullptr, 1ms)) == Scene::RoutineHandle{});
}

// Takes a pointer to the handle because the first step runs inside StartRoutine, before the caller
// has the returned value to store. The handle is read only after NextFrame, when the assignment is
// done.
Scene::Routine SelfStopping(Scene::Behaviour* owner, Scene::RoutineHandle* self, int* steps) {
    ++*steps;
    co_await Scene::NextFrame();
    ++*steps;
    owner->StopRoutine(*self);  // stops itself while running
    co_await Scene::NextFrame();
    // Present so that a stop that fails shows up: the counter would reach 3, where the test
    // expects 2.
    ++*steps;
}

// Throws on its second step, so the exception leaves the routine during a frame and not inside the
// caller's StartRoutine.
Scene::Routine Throwing(int* steps) {
    ++*steps;
    co_await Scene::NextFrame();
    throw std::runtime_error("routine broke");
}

// The flag is read through a pointer at each check, so it must outlive the routine. The condition
// is a named local because a temporary WaitUntil is not accepted by co_await here.
Scene::Routine Until(bool* flag, int* steps) {
    Scene::WaitUntil raised([flag] { return *flag; });
    co_await raised;
    ++*steps;
}

// Its predicate owns a share of `alive`: the routine is ended while it waits.
Scene::Routine UntilHolding(std::shared_ptr<int> alive) {
    // The test passes a zero, so the condition stays false and the routine can end only from
    // outside. The captured 64-character string gives the predicate a second resource to release
    // besides the share.
    Scene::WaitUntil never([alive, text = std::string(64, 'x')] { return *alive < 0; });
    co_await never;
}

// The compiler passes the operand of co_await through the promise's await_transform, so this asks
// whether a routine may await a Wait. Forwarding keeps the value category: WaitUntil& tests a
// named object, plain WaitUntil a temporary.
template <class Wait>
concept AwaitableInARoutine = requires(Scene::Routine::promise_type& p, Wait&& w) {
    p.await_transform(std::forward<Wait>(w));
};
static_assert(AwaitableInARoutine<Scene::WaitUntil&>);
static_assert(!AwaitableInARoutine<Scene::WaitUntil>, "a temporary WaitUntil must not compile");

TEST_F(SceneModel, RoutineEndsByItselfByStopByExceptionOrWhenItsConditionHolds) {
    AddScene("Main");
    stage.LoadSceneNow("Main");
    auto* probe = stage.Find("MainHost")->GetBehaviour<Probe>();

    int selfSteps = 0, throwSteps = 0, untilSteps = 0;
    bool flag = false;
    Scene::RoutineHandle self;
    // The handle is declared before the call because the routine is given its address, and it must
    // stay in place while the routine runs.
    self = probe->StartRoutine(SelfStopping(probe, &self, &selfSteps));
    probe->StartRoutine(Throwing(&throwSteps));
    auto until = probe->StartRoutine(Until(&flag, &untilSteps));
    // Three routines share these frames. One stops itself and one throws, and neither may disturb
    // the third, which is still waiting afterwards.
    driver.Frames(5);
    EXPECT_EQ(selfSteps, 2);
    EXPECT_EQ(throwSteps, 1);
    EXPECT_TRUE(console.Contains("routine broke"));
    EXPECT_EQ(untilSteps, 0);
    EXPECT_TRUE(probe->RoutineRunning(until));
    flag = true;
    driver.Frames(1);
    EXPECT_EQ(untilSteps, 1);
    // Counts over the whole stage, so it also shows that the stopped and the throwing routine were
    // removed.
    EXPECT_EQ(stage.RoutineCount(), 0u);
}

TEST_F(SceneModel, ARoutineEndedWhileItWaitsOnAConditionReleasesItsPredicateOnce) {
    AddScene("Main");
    stage.LoadSceneNow("Main");
    auto* probe = stage.Find("MainHost")->GetBehaviour<Probe>();
    auto alive = std::make_shared<int>(0);
    auto handle = probe->StartRoutine(UntilHolding(alive));
    driver.Frames(2);
    ASSERT_TRUE(probe->RoutineRunning(handle));
    // The test holds one share, so a count above one means that the waiting routine holds others.
    EXPECT_GT(alive.use_count(), 1);
    probe->StopRoutine(handle);
    EXPECT_EQ(alive.use_count(), 1);  // the captured share released once, not twice
}

TEST_F(SceneModel, ButtonHandlersRunInTheEventPhaseAndAHeldButtonThatIsHiddenGetsItsRelease) {
    std::vector<std::string> events;
    stage.Register({"Main", {[&](Scene::Scene& s) {
                        auto& panel = s.Create("Panel");
                        auto& b = s.Create("Move", &panel).AddButton("move");
                        b.AddPress([&] { events.push_back("press"); });
                        b.AddRelease([&] { events.push_back("release"); });
                        b.AddClick([&] { events.push_back("click"); });
                        // Placed between two working handlers to show that an exception is written
                        // to the console and does not keep the later handler from running.
                        b.AddClick([&] { throw std::runtime_error("handler broke"); });
                        b.AddClick([&] { events.push_back("click after a failing handler"); });
                    }}});
    stage.LoadSceneNow("Main");

    ASSERT_TRUE(driver.Click("Move"));
    EXPECT_TRUE(events.empty()) << "input is queued for the next frame";
    driver.Frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release", "click", "click after a failing handler"}));
    EXPECT_TRUE(console.Contains("handler broke"));

    events.clear();
    ASSERT_TRUE(driver.Press("Move"));
    driver.Frames(1);
    EXPECT_TRUE(stage.Find("Move")->GetButton()->Held());
    // Hides the parent, not the button. The next frame delivers the release but no click, so a
    // held action is ended without being triggered as a full click.
    stage.Find("Panel")->SetActive(false);
    driver.Frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
    EXPECT_FALSE(driver.Click("Move")) << "a hidden button cannot be clicked";
    EXPECT_FALSE(driver.Release("Move"));
}

// The shape of a hold-to-move button: the press sends at once and starts a 0.1 s repeat, the
// release stops it and sends one stop.
class Mover : public Scene::Behaviour {
public:
    std::vector<std::pair<long, int>> sent;  // (clock ms, direction)
    // Still the empty handle at the first press, which hands it to StopRoutine before any routine
    // exists.
    Scene::RoutineHandle repeat;
    int direction = 0;

    // The handlers capture a raw this, so the mover must live for as long as the button can fire.
    void Bind(Scene::Button& button) {
        button.AddPress([this] {
            // Must be set before the routine starts. Repeat runs its first step at once, and with
            // direction still 0 its loop would end without sending.
            direction = 1;
            // Ends an earlier repeat, so that two presses without a release between them do not
            // leave two loops sending side by side.
            StopRoutine(repeat);
            repeat = StartRoutine(Repeat());
        });
        button.AddRelease([this] {
            StopRoutine(repeat);
            // Cleared before Send, because Send reports the current direction and a 0 is the stop.
            direction = 0;
            Send();
        });
    }

private:
    void Send() {
        sent.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(GetStage().FrameTime()).count(),
                          direction);
    }
    Scene::Routine Repeat() {
        Scene::WaitSeconds wait(0.1);
        while (direction != 0) {
            Send();
            co_await wait;
        }
    }
};

TEST_F(SceneModel, HoldSendsAtThePressThenEveryTenthOfASecondAndOneStopAtTheRelease) {
    stage.Register({"Main", {[](Scene::Scene& s) {
                        auto& host = s.Create("Host");
                        auto& mover = host.AddBehaviour<Mover>();
                        mover.Bind(s.Create("Forward", &host).AddButton("forward"));
                    }}});
    stage.LoadSceneNow("Main");
    Scene::SceneDriver frames16(stage, &clock, 16ms);
    frames16.Frames(1);  // clock 16 ms
    ASSERT_TRUE(frames16.Press("Forward"));
    frames16.Frames(1);  // the press runs at 32 ms
    // The clock goes from 32 ms to 384 ms, as 340 ms needs 22 frames of 16 ms. The release then
    // runs at 400 ms, ahead of the next repeat, which is due at 468 ms.
    frames16.RunFor(340ms);
    ASSERT_TRUE(frames16.Release("Forward"));
    frames16.Frames(1);
    auto* mover = stage.Find("Host")->GetBehaviour<Mover>();
    // Frames at 16 ms steps: the repeat wakes on the first frame at least 100 ms after the last send.
    EXPECT_EQ(mover->sent, (std::vector<std::pair<long, int>>{{32, 1}, {144, 1}, {256, 1}, {368, 1}, {400, 0}}));
    EXPECT_EQ(stage.RoutineCount(), 0u);
}

TEST_F(SceneModel, InputsAndTogglesTakeTheirValueInTheEventPhase) {
    std::vector<std::string> changes;
    stage.Register({"Main", {[&](Scene::Scene& s) {
                        s.Create("Field").AddInput("old").onChanged.push_back(
                            [&](const std::string& t) { changes.push_back("text " + t); });
                        s.Create("Switch").AddToggle("on?").onChanged.push_back(
                            [&](bool on) { changes.push_back(on ? "on" : "off"); });
                    }}});
    stage.LoadSceneNow("Main");
    ASSERT_TRUE(driver.SetText("Field", "10.0.0"));
    ASSERT_TRUE(driver.SetToggle("Switch", true));
    EXPECT_EQ(driver.InputText("Field"), "old");
    driver.Frames(1);
    EXPECT_EQ(driver.InputText("Field"), "10.0.0");
    EXPECT_TRUE(stage.Find("Switch")->GetToggle()->isOn);
    // The changes arrive in the order in which they were queued.
    EXPECT_EQ(changes, (std::vector<std::string>{"text 10.0.0", "on"}));
    // Both objects exist and are shown, but each lacks the component asked for, so the driver
    // returns false.
    EXPECT_FALSE(driver.SetText("Switch", "x"));
    EXPECT_FALSE(driver.SetToggle("Field", true));
}

TEST_F(SceneModel, SceneLoadedFromAHandlerHappensAtTheEndOfTheFrameAfterEveryHandlerRan) {
    std::string seenByLaterHandler;
    AddScene("Next");
    AddScene("Main", [&](Scene::Scene& s) {
        auto& go = s.Create("Go");
        go.AddLabel("still here");
        auto& button = go.AddButton("go");
        // Only requests the load. The handler after it still finds the Go object and its label in
        // the old scene.
        button.AddClick([&] { stage.LoadScene("Next"); });
        button.AddClick([&] { seenByLaterHandler = stage.Find("Go")->GetLabel()->text; });
    });
    stage.LoadSceneNow("Main");
    bool sceneSeenAtTeardown = false;
    stage.Find("MainHost")->GetBehaviour<Probe>()->onDestroy = [&] {
        sceneSeenAtTeardown = stage.Find("Go") != nullptr && driver.ActiveSceneName() == "Main";
    };
    // Lets Main.Start happen before the journal is cleared, so that the comparison below holds
    // only what the scene change writes.
    driver.Frames(1);
    journal->clear();

    driver.Click("Go");
    driver.Frames(1);
    EXPECT_EQ(seenByLaterHandler, "still here");
    EXPECT_EQ(driver.ActiveSceneName(), "Next");
    // The old scene is torn down before the new one wakes. Start of the new scene has to wait for
    // the following frame.
    EXPECT_EQ(*journal, (std::vector<std::string>{"Main.Destroy", "Next.Awake"}));
    EXPECT_TRUE(sceneSeenAtTeardown) << "a teardown still finds its own scene's objects";
    driver.Frames(1);
    EXPECT_EQ(journal->back(), "Next.Start");
    // An unregistered name is refused at the call, and the name is written to the console.
    EXPECT_FALSE(stage.LoadScene("Missing"));
    EXPECT_TRUE(console.Contains("Missing"));
}

TEST_F(SceneModel, AsynchronousLoadBuildsOneStepPerFrameWhileTheOldSceneStays) {
    AddScene("Main");
    int built = 0;
    // Four build steps make each frame worth a quarter of the progress: after the first, 1 / 4 =
    // 0.25. Quarters are exact in binary, so the floats can be compared for equality.
    stage.Register({"Big", {[&](Scene::Scene& s) { s.Create("A"); ++built; }, [&](Scene::Scene& s) { s.Create("B"); ++built; },
                            [&](Scene::Scene& s) { s.Create("C").AddBehaviour<Probe>("Big", journal); ++built; },
                            [&](Scene::Scene&) { ++built; }}});
    stage.LoadSceneNow("Main");
    auto op = stage.LoadSceneAsync("Big");
    ASSERT_NE(op, nullptr);
    std::vector<float> progress;
    std::vector<std::string> scenes;
    // The bound of 10 entries ends the loop even if the load does not finish.
    while (!op->IsDone() && progress.size() < 10) {
        driver.Frames(1);
        progress.push_back(op->Progress());
        scenes.push_back(driver.ActiveSceneName());
    }
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.f}));
    EXPECT_EQ(scenes, (std::vector<std::string>{"Main", "Main", "Main", "Big"}));
    EXPECT_EQ(built, 4);
    EXPECT_NE(stage.Find("C"), nullptr);

    // A later request replaces a load still under way.
    auto first = stage.LoadSceneAsync("Big");
    driver.Frames(1);
    stage.LoadScene("Main");
    driver.Frames(1);
    EXPECT_TRUE(first->Superseded());
    // A replaced load is not reported as done, so code that waits on IsDone() alone would keep
    // waiting here. It has to look at Superseded() as well.
    EXPECT_FALSE(first->IsDone());
    EXPECT_EQ(driver.ActiveSceneName(), "Main");
}

TEST_F(SceneModel, PauseAndResumeReachShownBehavioursOncePerChange) {
    AddScene("Main", [&](Scene::Scene& s) { s.Create("Off").Hidden().AddBehaviour<Probe>("off", journal); });
    stage.LoadSceneNow("Main");
    driver.Frames(1);
    journal->clear();
    // The repeated call changes nothing and adds no journal line. The hidden object's probe is
    // told of neither change.
    stage.SetPaused(true);
    stage.SetPaused(true);
    stage.SetPaused(false);
    EXPECT_EQ(*journal, (std::vector<std::string>{"Main.Pause", "Main.Resume"}));
}

// Does without the fixture so that the stage can be destroyed inside the test. The journal and the
// token are declared outside the inner block, to be read after the stage has gone.
TEST(SceneStage, TeardownRunsOnceAtLoadAndAtStageEndAndExpiresLivenessTokens) {
    auto journal = std::make_shared<std::vector<std::string>>();
    Scene::LivenessToken token;
    {
        Scene::ManualClock clock;
        Scene::Stage stage(clock);
        stage.Register({"A", {[&](Scene::Scene& s) { s.Create("AHost").AddBehaviour<Probe>("A", journal); }}});
        stage.Register({"B", {[&](Scene::Scene& s) { s.Create("BHost").AddBehaviour<Probe>("B", journal); }}});
        stage.PersistentScene().Create("Kept").AddBehaviour<Probe>("Kept", journal);
        stage.LoadSceneNow("A");
        token = stage.Find("AHost")->GetBehaviour<Probe>()->Liveness();
        stage.Frame();
        EXPECT_FALSE(token.expired());
        stage.LoadScene("B");
        stage.Frame();
        // The frame that carries out the load of B destroys A's behaviours, and the token taken
        // from one of them expires with it.
        EXPECT_TRUE(token.expired());
        token = stage.Find("BHost")->GetBehaviour<Probe>()->Liveness();
        EXPECT_EQ(Scene::Stage::Current(), &stage);
    }
    EXPECT_TRUE(token.expired());
    EXPECT_EQ(Scene::Stage::Current(), nullptr);
    std::vector<std::string> destroys;
    for (const auto& line : *journal)
        if (line.ends_with(".Destroy")) destroys.push_back(line);
    // Kept was created first but is destroyed last: at the stage's end the active scene goes
    // before the persistent one. A appears once, from the change to B, and not again at the end.
    EXPECT_EQ(destroys, (std::vector<std::string>{"A.Destroy", "B.Destroy", "Kept.Destroy"}));
}

}  // namespace
