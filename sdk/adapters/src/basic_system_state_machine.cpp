/*
 * Turns status replies into battery callbacks for one listener. A reply is narrowed to a
 * whole-number level and a charging flag, compared under _mutex with the previous pair, and passed
 * on when the pair changed or a listener was registered since the last announcement. The listener
 * is called after the mutex is released.
 */
#include "orvanta/adapters/basic_system_state_machine.h"

#include <exception>

#include <fmt/format.h>

#include "adapter_text.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Core {

using Utilities::SDKLogger;
namespace Text = Adapters::Text;

BasicSystemStateMachine::BasicSystemStateMachine(std::shared_ptr<Protocal::ProtocolManager> protocolManager)
    : _protocolManager(std::move(protocolManager)) {}

void BasicSystemStateMachine::RegisterBasicSystemInfo(std::shared_ptr<API::IBasicSystemStateListener> listener) {
    SDKLogger::LOGI(TAG, "RegisterBasicSystemInfo : " + Text::Describe(listener));
    SDKLogger::LOGI(TAG, "RegisterBasicSystemInfo - Current thread ID: " + Text::ThreadId());
    auto old = _basicSystemStateListener.Exchange(std::move(listener));
    // Raised after the exchange: set earlier, a concurrent reading could spend the flag on the old
    // listener.
    _reportNext.store(true);  // the new listener hears the values of the next reading
    SDKLogger::LOGI(TAG, "RegisterBasicSystemInfo - Set new listener, old value was: " + Text::Describe(old.listener));
}

void BasicSystemStateMachine::UnRegisterBasicSystemInfo() {
    SDKLogger::LOGI(TAG, "UnRegisterBasicSystemInfo - About to clear basic system state listener");
    SDKLogger::LOGI(TAG, "UnRegisterBasicSystemInfo - Current thread ID: " + Text::ThreadId());
    SDKLogger::LOGI(TAG, "UnRegisterBasicSystemInfo - Current _basicSystemStateListener: " +
                             Text::Describe(_basicSystemStateListener.Peek()));
    auto old = _basicSystemStateListener.Exchange(nullptr);
    {
        std::lock_guard lock(_mutex);
        // After this reset a reading of 0 and not charging compares as unchanged; a listener
        // registered later still hears it, because registration raises _reportNext.
        preChargingStatus = false;
        preBatteryLevel = 0;
    }
    SDKLogger::LOGI(TAG, "UnRegisterBasicSystemInfo - Cleared listener, old value was: " + Text::Describe(old.listener));
}

void BasicSystemStateMachine::UpdateBasicSystemStatus(const mcs::CommonStatusReply& commonStatus) {
    // Without battery info the accessors would yield defaults, and a missing reading would pass
    // for a level of 0.
    if (!commonStatus.has_charge_status() || !commonStatus.charge_status().has_battery_info()) return;
    const auto& battery = commonStatus.charge_status().battery_info();
    const float level = battery.level();
    // Only a level that truncates (toward zero) to 0 ... 100 is a level; NaN fails both tests.
    if (!(level > -1.0f && level < 101.0f)) {
        SDKLogger::LOGW(TAG, fmt::format("UpdateBasicSystemStatus - battery level out of range, skipped: {}", level));
        return;
    }
    // 100.9 becomes 100 and -0.5 becomes 0; the range test above keeps the cast defined.
    UpdateBasicSystemStatus(static_cast<std::int32_t>(level), battery.state() == mcs::charging);
}

void BasicSystemStateMachine::UpdateBasicSystemStatus(std::int32_t batteryLevel, bool isCharging) {
    if (batteryLevel < kMinBatteryLevel || batteryLevel > kMaxBatteryLevel) {
        SDKLogger::LOGW(TAG, fmt::format("UpdateBasicSystemStatus - battery level out of range, skipped: {}", batteryLevel));
        return;
    }
    auto lease = _basicSystemStateListener.Lease();
    {
        std::lock_guard lock(_mutex);
        const bool changed = isCharging != preChargingStatus || batteryLevel != preBatteryLevel;
        // With no listener the && stops before the exchange, so the flag stays raised for the next
        // one. It is evaluated for a changed reading too, which clears the flag and keeps the same
        // pair from being announced twice.
        const bool announce = lease && _reportNext.exchange(false);
        if (!changed && !announce) return;
        preChargingStatus = isCharging;
        preBatteryLevel = batteryLevel;
    }
    SDKLogger::LOGI(TAG, fmt::format("UpdateBasicSystemStatus batteryLevel : {}, isCharging : {}", batteryLevel, Text::Bool(isCharging)));
    if (SDKLogger::DebugOn()) {
        SDKLogger::LOGD(TAG, "UpdateBasicSystemStatus - Current thread ID: " + Text::ThreadId());
        SDKLogger::LOGD(TAG, fmt::format("UpdateBasicSystemStatus - has listener: {}", Text::Bool(static_cast<bool>(lease))));
    }
    if (!lease) return;
    // Called with _mutex released, so a listener that unregisters from inside the callback does
    // not block on it.
    Core::CallApplication(TAG, "OnBatteryInfoCallback", [&] { lease->OnBatteryInfoCallback(isCharging, batteryLevel); });
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
