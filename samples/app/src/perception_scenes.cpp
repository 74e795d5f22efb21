/*
 * Builds the perception screen as a tree of scene objects: one hidden host holding a title, a back
 * button, four feature buttons and four hidden panels, one for each feature. BuildPerceptionHost
 * attaches PerceptionSDKSample to the host and stores weak handles to the buttons and panels in
 * it, and that behaviour later switches between them. Object names tie this tree to the rest of
 * the program: methods such as UpdateUITextComponent find a label by name, so renaming an object
 * here means changing each lookup as well.
 */
#include "orvanta/sample/perception_scenes.h"

#include <string>
#include <vector>

#include "orvanta/sample/perception_sample.h"
#include "scene_rows.h"

namespace Quorvel::OrvantaBot::Sample {
namespace {

using Scene::Colour;
using SceneRows::ButtonRow;
using SceneRows::Entry;
using SceneRows::kHeading;
using SceneRows::kTitle;

// Adds a text line under parent that other code can fill later by name, as UpdateUITextComponent
// does for nav_result_info. The label has to be added here, because that method only logs a
// warning when the object it finds has no label.
Scene::SceneObject& Info(Scene::Scene& scene, Scene::SceneObject& parent, const char* name, const char* text = "") {
    auto& object = scene.Create(name, &parent).Size(1220, 0);
    object.AddLabel(text, Colour::Grey());
    return object;
}

// The four panels share one position and size, so they would cover each other if several were
// shown at once. They start hidden, and PerceptionSDKSample::ShowPanel activates the chosen one.
// The box ends at 100 + 440 = 540, inside the host's height of 552, and takes the host's full
// width of 1256.
Scene::SceneObject& Panel(Scene::Scene& scene, Scene::SceneObject& host, const char* name, const char* title) {
    auto& panel = scene.Create(name, &host).At(0, 100).Size(1256, 440).Framed().Hidden();
    // The title's name derives from the panel's, so taskPanel yields taskPanelTitle and the titles
    // stay distinct as long as the panel names do.
    scene.Create(std::string(name) + "Title", &panel).AddLabel(title, kTitle);
    return panel;
}

Scene::SceneObject& TaskPanelObjects(Scene::Scene& scene, Scene::SceneObject& host) {
    auto& panel = Panel(scene, host, "taskPanel", "任务 - Tasks");
    // In each pair the object name comes first and the visible caption second. Captions can change
    // freely, but names are lookup keys.
    ButtonRow(scene, panel, "测试任务 test_task_5 - The test task",
            {{"task_create", "创建"}, {"task_execute", "执行"}, {"task_pause", "暂停"}, {"task_resume", "恢复"},
             {"task_stop", "停止"}, {"task_delete", "删除"}, {"task_query_status", "查询状态"}, {"task_get_all", "任务列表"}});
    ButtonRow(scene, panel, "测试流程 - Test runs",
            {{"task_workflow_test", "流程测试"}, {"task_trial_run_test", "试运行测试"}, {"task_execute_script", "试运行脚本"}});
    ButtonRow(scene, panel, "监听 - Callbacks",
            {{"task_register_status_callback", "状态监听"}, {"task_unregister_status_callback", "停止状态监听"},
             {"task_register_output_callback", "输出监听"}, {"task_unregister_output_callback", "停止输出监听"}});
    Info(scene, panel, "task_status_info");
    Info(scene, panel, "task_script_info");
    return panel;
}

Scene::SceneObject& NavPanelObjects(Scene::Scene& scene, Scene::SceneObject& host) {
    auto& panel = Panel(scene, host, "navPanel", "导航与建图 - Navigation and mapping");
    ButtonRow(scene, panel, "点位 - Locations",
            {{"nav_save_location", "保存点位"}, {"nav_add_virtual_pose_location", "保存虚拟点位"}, {"nav_delete_location", "删除点位"},
             {"nav_get_locations", "点位列表"}, {"nav_prev_location", "上一个"}, {"nav_next_location", "下一个"}});
    ButtonRow(scene, panel, "导航 - Navigation",
            {{"nav_to_location", "前往点位"}, {"nav_to_location_with_params", "参数导航"}, {"nav_forward", "前进"},
             {"nav_back", "后退"}, {"nav_cancel", "取消"}, {"nav_via_poses", "途经点"}, {"nav_via_poses_simple", "途经点(简)"},
             {"nav_demo", "演示"}, {"nav_save_and_navigate", "保存并导航"}});
    ButtonRow(scene, panel, "状态 - State",
            {{"nav_get_pose", "位置"}, {"nav_get_state", "定位状态"}, {"nav_transform_image", "图像转世界"},
             {"nav_narrow_road_listen", "窄道监听"}, {"nav_narrow_road_unlisten", "停止窄道监听"}});
    // The caption is a child object with a name of its own, so code can look it up and change the
    // wording without touching the button.
    auto& teleop = scene.Create("nav_assistance_teleop", &panel);
    teleop.SameLine();
    teleop.AddButton("");
    scene.Create("nav_assistance_teleop_caption", &teleop).AddLabel("开启辅助导航");
    ButtonRow(scene, panel, "建图 - Mapping",
            {{"nav_start_mapping", "开始建图"}, {"nav_stop_mapping", "结束建图"}, {"nav_load_map", "加载地图"},
             {"nav_get_map_list", "地图列表"}, {"nav_get_image_list", "图片列表"}, {"nav_relocalization", "重定位"},
             {"nav_import_map", "上传地图"}, {"nav_export_map", "下载地图"}});
    scene.Create("nav_map_auto_reload", &panel).SameLine().AddToggle("自动加载");
    ButtonRow(scene, panel, "文件传输 - File transfers",
            {{"nav_upload_asset", "上传文件"}, {"nav_download_asset", "下载文件"}, {"nav_map_transfer_test", "地图传输测试"}});
    // PerceptionSDKSample writes to four of these lines by name: nav_point_info, nav_result_info,
    // nav_feedback_state_info and nav_mapping_status_info. Each is a separate object, so a new
    // result does not overwrite the latest feedback.
    Info(scene, panel, "nav_localization_state_text");
    Info(scene, panel, "nav_current_pose_info");
    Info(scene, panel, "nav_point_info");
    Info(scene, panel, "nav_result_info");
    Info(scene, panel, "nav_feedback_state_info");
    Info(scene, panel, "nav_mapping_status_info");
    return panel;
}

Scene::SceneObject& CameraPanelObjects(Scene::Scene& scene, Scene::SceneObject& host) {
    auto& panel = Panel(scene, host, "ptzPanel", "云台相机 - Camera");
    ButtonRow(scene, panel, "按住移动 - Hold to move",
            {{"ptz_move_up", "上"}, {"ptz_move_down", "下"}, {"ptz_move_left", "左"}, {"ptz_move_right", "右"},
             {"ptz_zoom_in", "放大"}, {"ptz_zoom_out", "缩小"}});
    ButtonRow(scene, panel, "灯光与位置 - Light and position",
            {{"ptz_light_on", "开灯"}, {"ptz_light_off", "关灯"}, {"ptz_subscribe_position", "订阅位置"},
             {"ptz_unsubscribe_position", "取消订阅位置"}});
    ButtonRow(scene, panel, "对焦 - Focus",
            {{"ptz_auto_focus_semi", "半自动对焦"}, {"ptz_auto_focus_region_default", "区域对焦(中心)"},
             {"ptz_auto_focus_region_custom", "区域对焦(自定义)"}, {"ptz_auto_focus_async", "异步对焦"},
             {"ptz_set_focus_mode_semi", "半自动模式"}, {"ptz_set_focus_mode_manual", "手动模式"},
             {"ptz_set_focus_mode_async_semi", "异步半自动"}, {"ptz_set_focus_mode_async_manual", "异步手动"}});
    ButtonRow(scene, panel, "图片 - Images",
            {{"ptz_capture_image_rgb", "拍照(可见光)"}, {"ptz_capture_image_infra", "拍照(红外)"},
             {"ptz_download_image", "下载图片"}});
    Info(scene, panel, "show_ptz_position_info");
    // navPanel holds an object of the same name, so a rename has to cover both panels and
    // UpdateMappingStatusText.
    Info(scene, panel, "nav_mapping_status_info");  // the download status, while this panel is shown
    return panel;
}

Scene::SceneObject& VoicePanelObjects(Scene::Scene& scene, Scene::SceneObject& host) {
    auto& panel = Panel(scene, host, "voicePanel", "语音 - Voice");
    ButtonRow(scene, panel, "语音服务 - Voice service",
            {{"voice_open", "开启语音"}, {"voice_close", "关闭语音"}, {"voice_dog_source", "机器人音源"},
             {"voice_phone_source", "手机音源"}, {"voice_single_conversation", "单轮对话"},
             {"voice_multi_conversation", "多轮对话"}, {"voice_cloud_mode", "云端识别"}, {"voice_offline_mode", "本地识别"}});
    ButtonRow(scene, panel, "机器人语音 - Robot speech",
            {{"speech_init_tts_btn", "初始化TTS"}, {"speech_close_tts_btn", "关闭TTS"}, {"speech_play_tts_btn", "播放TTS"},
             {"speech_stop_tts_btn", "停止TTS"}, {"speech_start_asr_btn", "启动ASR"}, {"speech_stop_asr_btn", "停止ASR"}});
    ButtonRow(scene, panel, "录音 - Recording",
            {{"voice_start_audio_record", "按住录音"}, {"voice_play_audio", "播放录音"}, {"voice_mode_batch", "录制后发送"},
             {"voice_mode_realtime", "实时传输"}});
    scene.Create("voice_audio_mode_toggle", &panel).SameLine().AddToggle("实时");
    ButtonRow(scene, panel, "测试词条 - Test phrases",
            {{"voice_sample_play_pre_btn", "上一条"}, {"voice_sample_play_next_btn", "下一条"}, {"reset_voice_sample_btn", "重置"}});
    Info(scene, panel, "voice_sample_text");
    Info(scene, panel, "voice_audio_mode_text");
    Info(scene, panel, "voice_record_state");
    Info(scene, panel, "VoiceStatusText");
    return panel;
}

}  // namespace

// The order matters: the host comes first because everything else is created as its child, and the
// behaviour comes before the buttons and panels because their handles are stored in its fields.
void BuildPerceptionHost(Scene::Scene& scene) {
    auto& host = scene.Create("PerceptionHost").At(12, 12).Size(1256, 552).Hidden();
    auto& screen = host.AddBehaviour<PerceptionSDKSample>();
    scene.Create("PerceptionHostTitle", &host).AddLabel("感知控制 - Perception control", kTitle);
    // PerceptionSDKSample::Start finds this button by its name and gives it the click handler.
    scene.Create("ptzbackBtn", &host).Size(160, 40).AddButton("返回 - Back");
    const Entry features[] = {{"navFeature", "导航与建图 - Navigation"}, {"ptzFeature", "云台相机 - Camera"},
                              {"voiceFeature", "语音 - Voice"}, {"taskFeature", "任务 - Tasks"}};
    // Runs parallel to features: index 1 is ptzFeature in both arrays, so the button created from
    // features[1] ends up in screen.ptzFeature. Reordering one array alone would make a button
    // open the wrong panel.
    std::weak_ptr<Scene::SceneObject>* fields[] = {&screen.navFeature, &screen.ptzFeature, &screen.voiceFeature,
                                                  &screen.taskFeature};
    // The bound of 4 is the length of both arrays, so a further feature needs an entry in each and
    // a new bound.
    for (int i = 0; i < 4; ++i) {
        auto& object = scene.Create(features[i].name, &host).Size(240, 60);
        if (i > 0) object.SameLine();
        object.AddButton(features[i].text);
        *fields[i] = object.Handle();
    }
    // ShowPanel locks these weak handles on every switch. A field left unset would only produce
    // its "is null" warning and the panel would not open.
    screen.navPanel = NavPanelObjects(scene, host).Handle();
    screen.ptzPanel = CameraPanelObjects(scene, host).Handle();
    screen.voicePanel = VoicePanelObjects(scene, host).Handle();
    screen.taskPanel = TaskPanelObjects(scene, host).Handle();
}

}  // namespace Quorvel::OrvantaBot::Sample
