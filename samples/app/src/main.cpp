// orvanta-sample: the sample application in an SDL2 window.
//
//   orvanta-sample                              the interactive application, starting at the menu
//   orvanta-sample --scene NAME                 start in another scene
//   orvanta-sample --steps "click BF_Robot" --screenshot out.png
//   orvanta-sample --script steps.txt --screenshot out.png
// With a script or a screenshot the application runs on a manual clock (16 ms per frame), runs the
// steps, renders the result, writes the PNG and exits: 0 on success, 1 when a step failed, 2 on a
// bad command line or when no window could be opened. Without a display it uses SDL's offscreen
// video driver. The voice panel records with SDL's default microphone, plays back through SDL's
// default output and speaks its test phrases with espeak-ng.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "orvanta/platform/console.h"
#include "orvanta/sample/espeak_speech.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/sample/sdl_audio.h"
#include "orvanta/sample/step_script.h"
#include "orvanta/sample/voice_devices.h"
#include "orvanta/scene/imgui_view.h"
#include "orvanta/scene/scene_driver.h"

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;

namespace {

struct Options {
    std::string scene = Sample::kMenuScene;
    std::string steps;
    std::string screenshot;
    int width = 1280, height = 720;
    bool scripted = false;
};

int Usage(const std::string& problem) {
    std::cerr << "orvanta-sample: " << problem << "\n"
              << "usage: orvanta-sample [--scene NAME] [--steps TEXT | --script FILE] [--screenshot PNG]"
                 " [--width W] [--height H]\n";
    return 2;
}

int RunScripted(const Options& options, Scene::Stage& stage, Scene::ManualClock& clock, Scene::ImGuiView& view) {
    std::string error;
    auto script = Sample::StepScript::Parse(options.steps, &error);
    if (!script) {
        std::cerr << "orvanta-sample: bad script: " << error << "\n";
        return 2;
    }
    Scene::SceneDriver driver(stage, &clock);
    driver.view = &view;
    driver.Frames(2);
    if (auto failed = script->Run(driver, stage, &view)) {
        std::cerr << "orvanta-sample: step failed: " << *failed << "\n";
        return 1;
    }
    if (!options.screenshot.empty()) {
        driver.Frames(2);  // let a font atlas grown by new text settle
        view.RequestScreenshot(options.screenshot);
        driver.Frames(1);
        if (view.ScreenshotError()) {
            std::cerr << "orvanta-sample: " << *view.ScreenshotError() << "\n";
            return 1;
        }
        std::cout << "wrote " << options.screenshot << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--scene" && (v = value())) {
            options.scene = *v;
        } else if (arg == "--steps" && (v = value())) {
            options.steps += *v + "\n";
            options.scripted = true;
        } else if (arg == "--script" && (v = value())) {
            std::ifstream in(*v);
            if (!in) return Usage("cannot read " + *v);
            std::stringstream text;
            text << in.rdbuf();
            options.steps += text.str() + "\n";
            options.scripted = true;
        } else if (arg == "--screenshot" && (v = value())) {
            options.screenshot = *v;
            options.scripted = true;
        } else if (arg == "--width" && (v = value())) {
            options.width = std::atoi(v->c_str());
        } else if (arg == "--height" && (v = value())) {
            options.height = std::atoi(v->c_str());
        } else {
            return Usage("unknown or incomplete argument " + arg);
        }
    }
    if (options.width <= 0 || options.height <= 0) return Usage("bad window size");

    Scene::ViewSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    std::string error;
    auto view = Scene::ImGuiView::Create(settings, &error);
    if (!view) {
        std::cerr << "orvanta-sample: " << error << "\n";
        return 2;
    }

    Sample::VoiceDevices sound;
    sound.microphone = [] { return std::make_shared<Sample::SdlAudioCapture>(); };
    sound.speaker = [] { return std::make_shared<Sample::SdlAudioPlayback>(); };
    sound.speech = [] { return std::make_shared<Sample::EspeakSpeech>(std::make_shared<Sample::SdlAudioPlayback>()); };
    Sample::InstallVoiceDevices(std::move(sound));

    Scene::ManualClock manualClock;
    Scene::SteadyClock steadyClock;
    Scene::IClock& clock = options.scripted ? static_cast<Scene::IClock&>(manualClock) : steadyClock;
    int status = 0;
    {
        Scene::Stage stage(clock);
        Sample::MainThreadDispatcher::Instance();
        Sample::InstallConsoleView(stage);
        Sample::RegisterMotionScenes(stage);
        if (!stage.LoadSceneNow(options.scene)) return Usage("no scene " + options.scene);

        if (options.scripted) {
            status = RunScripted(options, stage, manualClock, *view);
        } else {
            using namespace std::chrono;
            auto next = steady_clock::now();
            while (!stage.QuitRequested()) {
                stage.Frame(view.get());
                // About 60 frames a second; ten while minimised.
                next += stage.Paused() ? milliseconds(100) : milliseconds(16);
                const auto now = steady_clock::now();
                if (next < now) next = now;
                std::this_thread::sleep_until(next);
            }
        }
    }  // the stage ends here: every screen's teardown runs once
    Sample::InstallVoiceDevices({});
    return status;
}
