#pragma once
// A script of UI steps for the screenshot mode and for tests, one step per line (or separated by
// ";"; "#" starts a comment):
//   frames N            run N frames
//   wait MS             run frames until MS of clock time have passed
//   click NAME          press, release and click the shown button NAME
//   press NAME / release NAME
//   hold NAME MS        press, run MS, release
//   text NAME VALUE     set the input field NAME to VALUE (the rest of the line)
//   toggle NAME on|off
//   load SCENE          load a scene at the end of the next frame
//   expect NAME TEXT    fail unless the shown label NAME reads TEXT (the rest of the line)
//   screenshot PATH     write the next presented picture (needs a view)
// A step that names an object that is not shown fails the script.

#include <optional>
#include <string>
#include <vector>

#include "orvanta/scene/imgui_view.h"
#include "orvanta/scene/scene_driver.h"

namespace Quorvel::OrvantaBot::Sample {

class StepScript {
public:
    struct Step {
        std::string verb;
        std::string name;
        std::string argument;
        int line = 0;
    };

    /// Nothing, with `error` set, for an unknown verb or a missing argument.
    static std::optional<StepScript> Parse(const std::string& text, std::string* error);

    /// Runs the steps; the error text of the first failing step, or nothing.
    std::optional<std::string> Run(Scene::SceneDriver& driver, Scene::Stage& stage, Scene::ImGuiView* view) const;

    const std::vector<Step>& Steps() const { return _steps; }

private:
    std::vector<Step> _steps;
};

}  // namespace Quorvel::OrvantaBot::Sample
