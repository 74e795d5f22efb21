/*
 * Parses a small text language of user-interface steps and plays it against a scene driver. Parse
 * checks the verb and arguments of each step up front and stores the steps with their line
 * numbers. Run then carries them out in order and stops at the first failure. Run relies on those
 * checks, for instance when it converts numbers without testing them again.
 */
#include "orvanta/sample/step_script.h"

#include <charconv>
#include <sstream>

namespace Quorvel::OrvantaBot::Sample {
namespace {

// Dropping '\r' lets scripts with Windows line ends parse the same way.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The next word of `rest`, which then holds what follows it.
std::string NextWord(std::string& rest) {
    // Cuts one word off the front: "text Box a b" gives "text" and leaves "Box a b". With no space
    // left, the whole remainder is the word and `rest` becomes empty.
    rest = Trim(rest);
    const auto space = rest.find_first_of(" \t");
    std::string word = rest.substr(0, space);
    rest = space == std::string::npos ? std::string() : Trim(rest.substr(space));
    return word;
}

// Accepts only a whole, non-negative int: "12" gives 12, while "", "12x", "-3" and a value too
// large for int give nothing.
std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<StepScript> StepScript::Parse(const std::string& text, std::string* error) {
    StepScript script;
    std::string normalised = text;
    for (char& c : normalised)
        if (c == ';') c = '\n';
    std::istringstream lines(normalised);
    std::string line;
    int number = 0;
    // Fills in the message if the caller wants one, and returns the nullopt that Parse passes on.
    // One bad step rejects the whole script.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++number;
        // This cuts before the words are read, so a text or expect argument cannot contain '#',
        // nor ';', which has already become a line break.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::string rest = line;
        Step step;
        step.line = number;
        step.verb = NextWord(rest);
        if (step.verb.empty()) continue;
        const std::string& v = step.verb;
        if (v == "frames" || v == "wait") {
            step.argument = NextWord(rest);
            if (!Number(step.argument)) return fail(v + " needs a number");
        } else if (v == "click" || v == "press" || v == "release") {
            step.name = NextWord(rest);
            if (step.name.empty()) return fail(v + " needs an object name");
        } else if (v == "hold") {
            step.name = NextWord(rest);
            step.argument = NextWord(rest);
            if (step.name.empty() || !Number(step.argument)) return fail("hold needs a name and milliseconds");
        } else if (v == "text" || v == "expect") {
            step.name = NextWord(rest);
            // Takes the whole remainder, so inner spaces survive: "text Box a b" sets "a b". It
            // may be empty, which lets text clear a field and expect check for a blank label.
            step.argument = rest;
            if (step.name.empty()) return fail(v + " needs an object name");
        } else if (v == "toggle") {
            step.name = NextWord(rest);
            step.argument = NextWord(rest);
            if (step.name.empty() || (step.argument != "on" && step.argument != "off"))
                return fail("toggle needs a name and on or off");
        } else if (v == "load" || v == "screenshot") {
            step.argument = NextWord(rest);
            if (step.argument.empty()) return fail(v + " needs an argument");
        } else {
            return fail("unknown step \"" + v + "\"");
        }
        script._steps.push_back(std::move(step));
    }
    return script;
}

// Returns nothing on success and a message on failure, the reverse of Parse, where an empty result
// means failure.
std::optional<std::string> StepScript::Run(Scene::SceneDriver& driver, Scene::Stage& stage,
                                           Scene::ImGuiView* view) const {
    for (const Step& step : _steps) {
        const std::string where = "line " + std::to_string(step.line) + " (" + step.verb + " " + step.name + "): ";
        const auto& v = step.verb;
        bool ok = true;
        if (v == "frames") {
            driver.Frames(*Number(step.argument));
            continue;
        } else if (v == "wait") {
            driver.RunFor(std::chrono::milliseconds(*Number(step.argument)));
            continue;
        } else if (v == "click") {
            ok = driver.Click(step.name);
        } else if (v == "press") {
            ok = driver.Press(step.name);
        } else if (v == "release") {
            ok = driver.Release(step.name);
        } else if (v == "hold") {
            ok = driver.Press(step.name);
            // The release is tried only after a successful press; otherwise the step fails at once
            // without waiting.
            if (ok) {
                driver.RunFor(std::chrono::milliseconds(*Number(step.argument)));
                ok = driver.Release(step.name);
            }
        } else if (v == "text") {
            ok = driver.SetText(step.name, step.argument);
        } else if (v == "toggle") {
            ok = driver.SetToggle(step.name, step.argument == "on");
        } else if (v == "load") {
            if (!stage.LoadScene(step.argument)) return where + "no scene " + step.argument;
        } else if (v == "expect") {
            // Compares the label as it is now, exactly and without waiting. A result that needs
            // time must be given frames or wait steps first.
            const auto text = driver.LabelText(step.name);
            if (!text) return where + "no shown label";
            if (*text != step.argument) return where + "label reads \"" + *text + "\"";
            continue;
        } else if (v == "screenshot") {
            if (!view) return where + "no view to take a screenshot of";
            view->RequestScreenshot(step.argument);
            // The request is only recorded; a frame has to run before the error can be checked.
            driver.Frames(1);
            if (view->ScreenshotError()) return where + *view->ScreenshotError();
            continue;
        }
        if (!ok) return where + "no shown object of that kind";
        // Gives the action one frame to take effect before the next step. Steps that run their own
        // frames, and expect, skip this through continue.
        driver.Frames(1);
    }
    return std::nullopt;
}

}  // namespace Quorvel::OrvantaBot::Sample
