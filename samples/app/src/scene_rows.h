#pragma once
// What the sample's scene builders share: the heading colours, a row of labels and a titled row of
// buttons.

#include <string>
#include <vector>

#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Sample::SceneRows {

constexpr Scene::Colour kTitle{0.55f, 0.8f, 1.f, 1.f};
constexpr Scene::Colour kHeading{0.85f, 0.75f, 0.45f, 1.f};

struct Entry {
    const char* name;
    const char* text;  // label text or button caption
    bool sameLine = false;
};

inline void Labels(Scene::Scene& scene, Scene::SceneObject& parent, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        auto& object = scene.Create(e.name, &parent);
        if (e.sameLine) object.SameLine();
        object.AddLabel(e.text);
    }
}

// One titled row of buttons.
inline void ButtonRow(Scene::Scene& scene, Scene::SceneObject& parent, const char* title,
                      const std::vector<Entry>& buttons) {
    scene.Create(std::string("row: ") + title, &parent).AddLabel(title, kHeading);
    for (const Entry& b : buttons) {
        auto& object = scene.Create(b.name, &parent);
        if (&b != &buttons.front()) object.SameLine();
        object.AddButton(b.text);
    }
}

}  // namespace Quorvel::OrvantaBot::Sample::SceneRows
