#pragma once
// What the panel tests share: a loopback segment of the running test's own (tests run side by
// side) and the stage with its driver on a manual clock, whose frames run on the test's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "orvanta/scene/clock.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Test {

/// "127.a.b" from a hash of `salt` and the running test's suite and name.
inline std::string PanelTestSegment(const std::string& salt) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t h = std::hash<std::string>{}(salt + info->test_suite_name() + "." + info->name());
    return "127." + std::to_string(40 + h % 200) + "." + std::to_string((h / 200) % 256);
}

class StageHarness {
protected:
    /// A new stage and driver on the manual clock (no scene loaded yet).
    void NewStage() {
        stage = std::make_unique<Scene::Stage>(clock);
        driver = std::make_unique<Scene::SceneDriver>(*stage, &clock, Scene::Duration(0));
    }
    /// Runs frames (the clock stands still) until `done`, at most `timeout` of real time.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            stage->Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    /// Clicks the shown button `name`, then runs one frame.
    void Click(const std::string& name) {
        ASSERT_TRUE(driver->Click(name)) << name;
        stage->Frame();
    }
    bool Shown(const std::string& name) const {
        Scene::SceneObject* object = stage->FindAnywhere(name);
        return object && object->ActiveInHierarchy();
    }
    /// The label text of `name`, shown or hidden; "<no label name>" without one.
    std::string Label(const std::string& name) const {
        Scene::SceneObject* object = stage->FindAnywhere(name);
        return object && object->GetLabel() ? object->GetLabel()->text : std::string("<no label " + name + ">");
    }

    Scene::ManualClock clock;
    std::unique_ptr<Scene::Stage> stage;
    std::unique_ptr<Scene::SceneDriver> driver;
};

}  // namespace Quorvel::OrvantaBot::Test
