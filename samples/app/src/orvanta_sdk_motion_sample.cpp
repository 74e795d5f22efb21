/*
 * Connects a panel's buttons to asynchronous robot SDK calls and reports the results in the log
 * and on labels. CreateClients fills the client pointers that the button handlers share, and these
 * handlers test their pointer on each press before using it. Results come back through Await
 * callbacks, while battery updates and the scan outcome are posted through _link to reach the
 * panel. The dual battery stream also has a stop source, which has to be stopped before a new
 * subscription replaces it. Robot name and versions are read one after another by a coroutine that
 * is polled per frame.
 */
#include <fmt/format.h>

#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_settings.h"

namespace Quorvel::OrvantaBot::Sample {

namespace mw = ::robot::middleware;
using SDK::Core::Outcome;
using SDK::Core::Task;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::ServiceType;

namespace {

// The pass phrase never reaches a log line, also not inside a message the robot sends back.
std::string Redacted(std::string text, const std::string& secret) {
    // An empty secret has to leave here: find("") matches at every position, so the loop below
    // would insert "***" again and again without ending.
    if (secret.empty()) return text;
    // The 3 is the length of "***" and must change with it. With text "key abcd1234 bad" and
    // secret "abcd1234" the match is at 4, the text becomes "key *** bad" and the search goes on
    // from 7. Searching from the match itself would never end for a secret such as "*", which the
    // mask contains.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace

OrvantaSDKMotionSample::OrvantaSDKMotionSample()
    : MotionPanelBase(PanelLog{PanelLog::Sink::SdkLogger, TAG}, /*serialNumberLine=*/true) {}

std::string OrvantaSDKMotionSample::StartSegment() { return SampleLaunchParams::RobotIpSegment; }

void OrvantaSDKMotionSample::LogStartSucceeded() { _log.Info("InitialRobot success : "); }

// Needs _robotSDKManager to be set, as it is dereferenced without a test. The button handlers read
// these members when pressed, so a replaced client is picked up without binding the rows again.
void OrvantaSDKMotionSample::CreateClients() {
    _robotSportClient = _robotSDKManager->CreateRobotSportClient();
    _robotNetworkClient = _robotSDKManager->CreateRobotNetworkClient();
    _robotSystemState = _robotSDKManager->CreateRobotBasicSystemState();
}

void OrvantaSDKMotionSample::OnStarted() {
    // The perception-side factory: the facade's perception adapter of this start, bound to the
    // process-wide client (none without an adapter).
    if (auto adapter = _robotSDKManager->RobotPerceptionAdapter())
        _robotPerceptionClient = API::RobotPerceptionClient::Bind(std::move(adapter));
    _link->SetPerceptionClient(_robotPerceptionClient);
}

// ---- buttons ---------------------------------------------------------------------------------------

void OrvantaSDKMotionSample::initUIEvent() {
    // Builds a handler for calls that answer with a bool. The client is looked up at the press,
    // not captured, so binding may come before the client exists, and a press without one does
    // nothing. The text is copied into LightCall rather than moved, because the same button can be
    // pressed again.
    const auto light = [this](std::function<Task<bool>(API::RobotSportClient&)> call, std::string text) {
        return [this, call = std::move(call), text = std::move(text)] {
            if (_robotSportClient) LightCall(call(*_robotSportClient), text);
        };
    };
    // Wraps a handler so that a fixed line follows it. The line is written as soon as then()
    // returns and says nothing about the robot's answer; an exception from then() skips it.
    const auto logged = [this](std::function<void()> then, std::string line) {
        return [this, then = std::move(then), line = std::move(line)] {
            then();
            _log.Debug(line);
        };
    };
    using S = API::RobotSportClient;
    BindRows(BasicRows());
    BindRows(MotionRows());
    // The rows of this panel, added after the two shared sets. The string is the name of the
    // button the handler is bound to, so it has to match the name used in the UI.
    BindRows({
        {"flash0OnBtn", light([](S& s) { return s.SetFlashLight(0, true); }, "打开Flash0补光灯 - Turn on Flash0 light: ")},
        {"flash0OffBtn", light([](S& s) { return s.SetFlashLight(0, false); }, "关闭Flash0补光灯 - Turn off Flash0 light: ")},
        {"flash1OnBtn", light([](S& s) { return s.SetFlashLight(1, true); }, "打开Flash1补光灯 - Turn on Flash1 light: ")},
        {"flash1OffBtn", light([](S& s) { return s.SetFlashLight(1, false); }, "关闭Flash1补光灯 - Turn off Flash1 light: ")},
        {"backLightAllOffBtn", light([](S& s) { return s.SetBackLightStyle(51); }, "关闭后灯板 - Turn off back light: ")},
        {"backLightAllOnBtn", light([](S& s) { return s.SetBackLightStyle(52); }, "打开后灯板全亮 - Turn on back light (all): ")},
        {"backLightBlinkBtn", light([](S& s) { return s.SetBackLightStyle(54); }, "后灯板标准闪烁 - Back light standard blink: ")},
        {"backLightBreathBtn", light([](S& s) { return s.SetBackLightStyle(57); }, "后灯板呼吸灯效 - Back light breathing effect: ")},
        {"autoChargePileCalibrationBtn", logged(SportCall([](S& s) { s.SetChargePileCalibration(0, 0.0, 0.0, 0.0); }),
                                                "执行充电桩自动标定 - Execute charge pile auto calibration")},
        {"manualChargePileCalibrationBtn", logged(SportCall([](S& s) { s.SetChargePileCalibration(1, 0.1, 0.0, 0.0); }),
                                                  "执行充电桩手动标定 - Execute charge pile manual calibration")},
        {"x_leg_shape", logged(SportCall([](S& s) { s.SetLegShape(1); }), "设置腿部形态为X形 - Set leg shape to X-shape")},
        {"c_leg_shape", logged(SportCall([](S& s) { s.SetLegShape(2); }), "设置腿部形态为C形 - Set leg shape to C-shape")},
        {"assistModeBtn", [this] { SwitchToAssistMode(); }},
        {"connectWifiBtn", [this] { TestConnectWifi(); }},
        {"disconnectWifiBtn", [this] { TestDisconnectWifi(); }},
        {"getWifiStatusBtn", [this] { TestGetWifiStatus(); }},
        {"clearMotionError", [this] { TestGetWifiConnectionStatus(); }},
        {"driverParamSettingBtn", [this] { TestDriverParameterSetting(); }},
        {"subscribeDualBatteryButton", [this] { TestSubscribeDualBattery(); }},
        {"unsubscribeDualBatteryButton", [this] { TestUnsubscribeDualBattery(); }},
    });
}

// Tells two kinds of failure apart: an Outcome without a value means the call itself failed and is
// logged as an error, while a value of false means the call went through and the robot answered
// no. The text is a prefix that already ends in a colon and a space.
void OrvantaSDKMotionSample::LightCall(Task<bool> call, std::string text) {
    Await(std::move(call), [this, text = std::move(text)](const Outcome<bool>& r) {
        if (!r) {
            _log.Error(text + "Error: " + r.Err().message);
            return;
        }
        _log.Debug(text + (r.Value() ? "成功/Success" : "失败/Failed"));
    });
}

// ---- control modes and the driver parameter ---------------------------------------------------------

namespace {

// Sets the robot's control mode (and the client's command source when `source`); the
// "synchronized" line is written only when the calls went through.
void SwitchMode(const PanelLog& log, API::RobotSportClient* sport, RobotControlType mode, bool source,
                const std::string& line) {
    // The pointer is only borrowed for this call, and a null one ends in a warning instead of an
    // exception.
    if (!sport) {
        log.Warn("RobotSportClient is null, the control mode was not switched");
        return;
    }
    // The robot is switched first. If that throws, SetClientCommandSource is skipped, so the
    // client does not start sending as a mode the robot never took. Either exception is logged
    // here and does not reach the button handler.
    try {
        sport->SwitchRobotControlMode(mode);
        if (source) sport->SetClientCommandSource(mode);
    } catch (const std::exception& e) {
        log.Error("Failed to switch the control mode: " + std::string(e.what()));
        return;
    }
    log.Debug(line);
}

}  // namespace

void OrvantaSDKMotionSample::SwitchToAssistMode() {
    SwitchMode(_log, _robotSportClient.get(), RobotControlType::ASSIST_Mode, true,
               "Switched to Assist Control Mode (ASSIST_Mode) - Server and Client modes synchronized");
}

void OrvantaSDKMotionSample::SwitchToControlMode() {
    SwitchMode(_log, _robotSportClient.get(), RobotControlType::Joy_Mode, true,
               "Switched to Control Mode (Joy_Mode) - Server and Client modes synchronized");
}

void OrvantaSDKMotionSample::SwitchToNavMode() {
    // The command source follows the robot's mode as in the other two switches, so the line holds.
    SwitchMode(_log, _robotSportClient.get(), RobotControlType::Nav_Mode, true,
               "Switched to Navigation Mode (Nav_Mode) - Server and Client modes synchronized");
}

void OrvantaSDKMotionSample::TestDriverParameterSetting() {
    if (!_robotSportClient) {
        _log.Error("RobotSportClient is null, cannot set driver parameters");
        return;
    }
    // Bit n stands for joint n, counted from bit 0: 0x11002 = 0x10000 + 0x1000 + 0x2, which is
    // bits 16, 12 and 1. The joint numbers in the log text below are written by hand, so a new
    // mask needs new text there too.
    constexpr std::int32_t kJointMask = 0x11002;  // joints 1, 12 and 16
    _robotSportClient->SetDriverParameterSetting(mw::mcs::set_encoder_power_50, kJointMask, 0);
    _log.Debug(fmt::format("GS编码器重置 - 关节位掩码: 0x{:05X} (关节1,12,16)", kJointMask));
}

// ---- dual battery ------------------------------------------------------------------------------------

std::string OrvantaSDKMotionSample::DualBatteryText(const mw::rps::DualBatteryStatusUpdate& u) {
    const auto line = [](const char* name, const mw::rps::SingleBatteryStatus& b) {
        return fmt::format("{}: {}% ({:.2f}V, {:.2f}A, {:.1f}℃, Status:{}, Err:{})", name, b.battery_level(), b.voltage(),
                           b.current(), b.temperature(), b.battery_status(), b.error_code());
    };
    return line("Battery1", u.battery_1()) + "\n" + line("Battery2", u.battery_2()) + "\n" +
           fmt::format("Remaining: {:.2f}h", u.remaining_time());
}

// Stops the current stream, if there is one, and may be called repeatedly. The stop must be
// requested before the reset, since dropping a stop_source does not signal its tokens. A null
// _dualBatteryCts then means that there is nothing to cancel.
void OrvantaSDKMotionSample::CancelDualBattery() {
    if (!_dualBatteryCts) return;
    _dualBatteryCts->request_stop();
    _dualBatteryCts.reset();
}

// Ends the battery stream when the panel is cleaned up; without a subscription it does nothing.
void OrvantaSDKMotionSample::CleanupExtra() { CancelDualBattery(); }

void OrvantaSDKMotionSample::TestSubscribeDualBattery() {
    if (!_robotSportClient) {
        _log.Error("RobotSportClient is not initialized");
        return;
    }
    // The completion handler below leaves _dualBatteryCts set, so this branch is also taken after
    // a stream that ended by itself; the stop request then has no more updates to hold back.
    if (_dualBatteryCts) {
        _log.Info("取消之前的双电池订阅 - Cancelling previous dual battery subscription");
        CancelDualBattery();
    }
    // Each subscription needs its own source, because a stop request cannot be taken back. Late
    // updates of the old stream still see their own stopped token, while the new stream starts
    // with a fresh one.
    _dualBatteryCts = std::make_shared<std::stop_source>();
    _log.Info("开始订阅双电池状态 - Start subscribing dual battery status");
    const std::stop_token token = _dualBatteryCts->get_token();
    // The update callback holds copies of the link and the token instead of this, so it can find
    // out that the panel is closed without touching the panel.
    auto link = _link;
    auto subscription = _robotSportClient->SubscribeDualBatteryStatus(
        1000,
        [link, token](const mw::rps::DualBatteryStatusUpdate& update) {
            if (token.stop_requested() || !link->IsOpen()) return;  // a cancelled subscription shows nothing more
            std::string text = DualBatteryText(update);
            link->Log().Info("双电池状态更新 - Dual battery status update:\n" + text);
            // The text is moved only after the log line above has used it. The label is set
            // through the panel reference that the posted function receives.
            link->Post([text = std::move(text)](MotionPanelBase& panel) { panel.SetLabel("dualBatteryStatusText", text); });
        },
        token);
    Await(subscription, [this](const Outcome<void>& r) {
        // A cancelled stream is the expected end after CancelDualBattery, so it counts as
        // completed. Err() is read only once both cases are ruled out.
        if (r || r.Cancelled()) {
            _log.Info("双电池订阅已完成 - Dual battery subscription completed");
            return;
        }
        _log.Error("订阅双电池状态异常 - Dual battery subscription exception: " + r.Err().message);
        SetLabel("dualBatteryStatusText", "Error: " + r.Err().message);
    });
}

void OrvantaSDKMotionSample::TestUnsubscribeDualBattery() {
    if (!_robotSportClient) {
        _log.Error("RobotSportClient is not initialized");
        return;
    }
    _log.Info("开始取消订阅双电池状态 - Start unsubscribing dual battery status");
    // The local stream is stopped before the robot is asked, so updates arriving while the request
    // is under way are already dropped. This also works without a local subscription: the request
    // is sent all the same.
    CancelDualBattery();
    // The label changes only when the robot confirms. A failed call or a refusal is logged and
    // leaves the last battery text on display.
    Await(_robotSportClient->UnsubscribeDualBatteryStatus(), [this](const Outcome<mw::rps::DualBatteryUnsubscribeResponse>& r) {
        if (!r) {
            _log.Error("取消订阅双电池状态异常 - Unsubscribe dual battery exception: " + r.Err().message);
        } else if (r.Value().success()) {
            _log.Info("取消订阅成功 - Unsubscribe success: " + r.Value().message());
            SetLabel("dualBatteryStatusText", "Subscription cancelled");
        } else {
            _log.Warn("取消订阅失败 - Unsubscribe failed: " + r.Value().message());
        }
    });
}

// ---- Wi-Fi -----------------------------------------------------------------------------------------------

void OrvantaSDKMotionSample::TestConnectWifi() {
    if (!_robotNetworkClient) {
        _log.Error("RobotNetworkClient is not initialized");
        return;
    }
    const SampleSettings settings = SampleSettings::Current();
    // The callback runs after this function may have returned, so it keeps its own copy of the
    // pass phrase to mask. Before the call only the SSID is logged.
    const std::string secret = settings.wifiTestPassphrase;
    _log.Info("开始连接WiFi - Start connecting to WiFi: " + settings.wifiTestSsid);
    Await(_robotNetworkClient->ConnectWifi(settings.wifiTestSsid, settings.wifiTestPassphrase, 0, 1),
          [this, secret](const Outcome<mw::snmp::SnmpResponse>& r) {
              if (!r) {
                  _log.Error(Redacted("WiFi连接异常 - WiFi connection exception: " + r.Err().message, secret));
                  return;
              }
              // Masking is applied to the finished line, so it also covers a pass phrase repeated
              // inside the robot's message.
              _log.Info(Redacted(fmt::format("WiFi连接结果 - WiFi connection result: success={}, message={}",
                                             FlagText(r.Value().success()), r.Value().message()),
                                 secret));
          });
}

void OrvantaSDKMotionSample::TestDisconnectWifi() {
    if (!_robotNetworkClient) {
        _log.Error("RobotNetworkClient is not initialized");
        return;
    }
    _log.Info("开始断开WiFi - Start disconnecting WiFi");
    Await(_robotNetworkClient->DisconnectWifi(0), [this](const Outcome<mw::snmp::SnmpResponse>& r) {
        if (!r) {
            _log.Error("WiFi断开异常 - WiFi disconnect exception: " + r.Err().message);
            return;
        }
        _log.Info(fmt::format("WiFi断开结果 - WiFi disconnect result: success={}, message={}", FlagText(r.Value().success()),
                              r.Value().message()));
    });
}

// Asks for the present link state and the network names of both bands; it starts no scan.
void OrvantaSDKMotionSample::TestGetWifiConnectionStatus() {
    if (!_robotNetworkClient) {
        _log.Error("RobotNetworkClient is not initialized");
        return;
    }
    _log.Info("开始获取WiFi连接状态 - Start getting WiFi connection status");
    Await(_robotNetworkClient->GetWifiStatus(), [this](const Outcome<mw::snmp::WifiStatusResponse>& r) {
        if (!r) {
            _log.Error("获取WiFi连接状态异常 - Get WiFi connection status exception: " + r.Err().message);
            return;
        }
        const auto& s = r.Value();
        _log.Info("WiFi连接状态 - WiFi Connection Status:");
        _log.Info("  是否已连接 - Is linked: " + FlagText(s.is_linked()));
        _log.Info("  2.4GHz WiFi名称 - 2.4GHz WiFi name: " + s.wifi_2_4g_name());
        _log.Info("  5GHz WiFi名称 - 5GHz WiFi name: " + s.wifi_5g_name());
        _log.Info(fmt::format("  错误码 - Error code: {}", s.error_code()));
    });
}

// Despite its name this scans for networks, in three steps: the scan reports its outcome, that
// outcome is posted through the link, and the posted function requests the list and logs it. A
// failed scan stops before the list is requested.
void OrvantaSDKMotionSample::TestGetWifiStatus() {
    if (!_robotNetworkClient) {
        _log.Error("RobotNetworkClient is not initialized");
        return;
    }
    _log.Info("开始WiFi扫描 - Start WiFi scanning...");
    auto link = _link;
    _robotNetworkClient->StartWifiScan([this, link](bool success, const std::string& message) {
        // The outcome arrives on an SDK thread; the list is fetched from the UI thread.
        link->Post([this, success, message](MotionPanelBase&) {
            _log.Info(fmt::format("WiFi扫描结果 - WiFi scan result: success={}, message={}", FlagText(success), message));
            if (!success) {
                _log.Error("WiFi扫描失败 - WiFi scan failed: " + message);
                return;
            }
            // Time has passed since the test at the top, so the client is tested again before it
            // is used for the list.
            if (!_robotNetworkClient) return;
            _log.Info("扫描完成，开始获取可用WiFi列表 - Scan completed, start getting available WiFi list");
            Await(_robotNetworkClient->GetAvailableWifiList(), [this](const Outcome<mw::snmp::AvailableWifiListResponse>& r) {
                if (!r) {
                    _log.Error("获取WiFi列表异常 - Get WiFi list exception: " + r.Err().message);
                    return;
                }
                // Logs one band: a count, then a line per network. Three entries with band "5" and
                // tag "5G" give "5GHz WiFi count: 3" and three lines starting with [5G]; an empty
                // list gives only the count 0. The generic parameter lets both lists share this
                // code whatever their container type.
                const auto list = [this](const char* band, const char* tag, const auto& entries) {
                    _log.Info(fmt::format("{}GHz WiFi数量 - {}GHz WiFi count: {}", band, band, entries.size()));
                    for (const auto& w : entries)
                        _log.Info(fmt::format("  [{}] SSID: {}, RSSI: {}, 加密 - Encryption: {}", tag, w.ssid(), w.rssi(),
                                              w.encryption()));
                };
                list("2.4", "2.4G", r.Value().wifi_2_4g_list());
                list("5", "5G", r.Value().wifi_5g_list());
            });
        });
    });
}

// ---- robot information ---------------------------------------------------------------------------------

namespace {

// The value of a settled task, or nothing when it failed.
template <class T>
std::optional<typename Task<T>::value_type> ValueOf(const Task<T>& task) {
    const auto outcome = task.TryGet();
    // Two tests are needed: the first is for a task that has no outcome to give, the second for an
    // outcome that holds an error. Callers get nullopt in both cases, and the error text is not
    // passed on.
    if (!outcome || !*outcome) return std::nullopt;
    return outcome->Value();
}

}  // namespace

// Reads name, motion version and perception version strictly in turn. The first one that fails
// ends the routine without a log line, so the later values are not requested and their labels stay
// as they were.
Scene::Routine OrvantaSDKMotionSample::initShowRobotInfo() {
    _log.Info("start get robotName");
    co_await Scene::WaitSeconds(1.0);
    // Tested after the wait, not before it, so a client created during that second is still found.
    if (!_robotSportClient) co_return;
    auto nameTask = _robotSportClient->GetRobotName();
    // Polled once per frame rather than with WaitUntil: GCC 12 destroys the temporaries of a
    // co_await operand twice when a routine suspended there is ended (the panel hidden or gone).
    while (!nameTask.Ready()) co_await Scene::NextFrame();
    const auto name = ValueOf(nameTask);
    if (!name) co_return;
    const std::string robotName = "机器人编号：" + *name;
    _log.Info("robotName : " + robotName);
    SetLabel("robotNameText", robotName);

    // The motion version goes only to the log, yet a failure here also keeps the perception
    // version from being requested and shown.
    auto motionVersion = _robotSportClient->GetRobotSystemVersion(ServiceType::Motion);
    while (!motionVersion.Ready()) co_await Scene::NextFrame();
    const auto a = ValueOf(motionVersion);
    if (!a) co_return;
    _log.Info("systemAVersionInfo : " + *a);

    auto perceptionVersion = _robotSportClient->GetRobotSystemVersion(ServiceType::Perception);
    while (!perceptionVersion.Ready()) co_await Scene::NextFrame();
    const auto b = ValueOf(perceptionVersion);
    if (!b) co_return;
    _log.Info("systemBVersionInfo : " + *b);
    // Only the perception version reaches this label, and only after all three requests have
    // succeeded.
    SetLabel("systemVersionText", "系统版本 SYSB: " + *b);
}

}  // namespace Quorvel::OrvantaBot::Sample
