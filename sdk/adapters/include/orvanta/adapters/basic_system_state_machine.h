#pragma once
// BasicSystemStateMachine: reports battery level and charging to the registered listener when the
// pair changes, and once at the first reading after each registration (whatever the values).
//
// The status poll calls UpdateBasicSystemStatus on its thread, where the callback is made.
// Registrations come from any thread; after UnRegisterBasicSystemInfo (or a new registration) has
// returned, the old listener is not called again. A listener that throws is logged.
// Only levels 0 to 100 [%] are reported: a reading whose level does not truncate (toward zero) to
// one of them (NaN, a negative level, more than 100) is skipped with a warning entry and leaves the
// last pair as it was.

#include <cstdint>
#include <memory>
#include <mutex>

#include "orvanta/adapters/listener_slot.h"
#include "orvanta/adapters/listeners.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::Core {

namespace mcs = ::robot::middleware::mcs;

class BasicSystemStateMachine {
public:
    static constexpr const char* TAG = "BasicSystemStateMachine";
    /// The range of a reported battery level [%].
    static constexpr std::int32_t kMinBatteryLevel = 0;
    static constexpr std::int32_t kMaxBatteryLevel = 100;

    /// The dispatcher is stored; nothing is sent.
    explicit BasicSystemStateMachine(std::shared_ptr<Protocal::ProtocolManager> protocolManager);

    void RegisterBasicSystemInfo(std::shared_ptr<API::IBasicSystemStateListener> listener);
    /// Also forgets the last pair (not charging, level 0).
    void UnRegisterBasicSystemInfo();

    /// The status's battery information, when the status carries one.
    void UpdateBasicSystemStatus(const mcs::CommonStatusReply& commonStatus);
    void UpdateBasicSystemStatus(std::int32_t batteryLevel, bool isCharging);

private:
    std::shared_ptr<Protocal::ProtocolManager> _protocolManager;
    API::ListenerSlot<API::IBasicSystemStateListener> _basicSystemStateListener;
    std::atomic<bool> _reportNext{false};
    std::mutex _mutex;  // guards the pair
    bool preChargingStatus = false;
    std::int32_t preBatteryLevel = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
