#pragma once
// The robot screen with the motion panel ("OrvantaSDKSampleScene": the object "MotionHost" with the
// status labels and the buttons, and the hidden "PerceptionHost"), and the scene of the older motion
// panel ("RobotSDKSampleScene", reached with --scene). Object names are the ones the panels find.

#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

inline constexpr const char* kOlderMotionScene = "RobotSDKSampleScene";

void BuildMotionPanelScene(Scene::Scene& scene);
void BuildOlderMotionScene(Scene::Scene& scene);

/// The sample's scenes with the motion panel as the robot screen, and the older panel's scene.
void RegisterMotionScenes(Scene::Stage& stage);

}  // namespace Quorvel::OrvantaBot::Sample
