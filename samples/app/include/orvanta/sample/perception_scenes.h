#pragma once
// The perception host of the robot screen: the hidden object "PerceptionHost" with the perception
// screen on it, its four feature buttons, its back button "ptzbackBtn" and its four sub-panels with
// the buttons and labels the panels find by name.

#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

void BuildPerceptionHost(Scene::Scene& scene);

}  // namespace Quorvel::OrvantaBot::Sample
