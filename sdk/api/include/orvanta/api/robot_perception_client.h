#pragma once
// RobotPerceptionClient: the perception device's serial number.
//
//   auto perception = RobotSDKManager::Instance()->CreateRobotPerceptionClient();
//   if (auto sn = perception->GetDeviceSN()) show(*sn);
//
// Threads: any; writes no log lines.

#include <optional>
#include <string>

#include "orvanta/api/perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

class RobotPerceptionClient : public PerceptionClientSingleton<RobotPerceptionClient> {
public:
    /// The serial number the perception link learnt from the perception computer's handshake error
    /// record, an empty text when it learnt none; absent without an adapter.
    std::optional<std::string> GetDeviceSN();

private:
    friend class ClientSingleton<RobotPerceptionClient, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit RobotPerceptionClient(PerceptionAdapterPtr robotAdapter);
};

}  // namespace Quorvel::OrvantaBot::SDK::API
