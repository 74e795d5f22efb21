#pragma once
// The sample application's scenes: the menu "OrvantaBotSDKSample" (shown at launch), the connect
// screens "TK_SDKSampleScene" (six-legged family) and "BF_SDKSampleScene" (four-legged families)
// and the robot screen "OrvantaSDKSampleScene". The robot screen's builder is a parameter, so the
// motion panel plugs in without touching the shell.

#include <functional>

#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

inline constexpr const char* kMenuScene = "OrvantaBotSDKSample";
inline constexpr const char* kTkConnectScene = "TK_SDKSampleScene";
inline constexpr const char* kBfConnectScene = "BF_SDKSampleScene";
inline constexpr const char* kRobotScene = "OrvantaSDKSampleScene";

using SceneBuilder = std::function<void(Scene::Scene&)>;

void BuildMenuScene(Scene::Scene& scene);
void BuildConnectScene(Scene::Scene& scene, const std::string& familyTitle);
void BuildRobotPlaceholderScene(Scene::Scene& scene);

struct SampleScenes {
    SceneBuilder robotScreen = BuildRobotPlaceholderScene;
};

/// Registers the four scenes with the stage.
void RegisterSampleScenes(Scene::Stage& stage, const SampleScenes& scenes = {});
/// Adds the console log view to the persistent scene.
void InstallConsoleView(Scene::Stage& stage);

}  // namespace Quorvel::OrvantaBot::Sample
