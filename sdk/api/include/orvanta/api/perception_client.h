#pragma once
// What the perception-side clients share: the one process-wide object of each client class
// (client_singleton.h: Instance, Bind, Unbind) over the perception adapter.
//
//   auto nav = RobotNavigationClient::Instance(adapter);   // the first call's adapter stays bound
//   auto nav2 = RobotNavigationClient::Bind(newAdapter);   // the same object, now over newAdapter
//
// Thread safety: Instance and Bind may be called from any thread; so may every client operation.

#include <memory>

#include "orvanta/adapters/i_robot_perception_adapter.h"
#include "orvanta/api/client_singleton.h"

namespace Quorvel::OrvantaBot::SDK::API {

using PerceptionAdapterPtr = std::shared_ptr<Protocal::Adapter::IRobotPerceptionAdapter>;

template <class Client>
class PerceptionClientSingleton : public ClientSingleton<Client, Protocal::Adapter::IRobotPerceptionAdapter>,
                                  public std::enable_shared_from_this<Client> {
protected:
    using Base = ClientSingleton<Client, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit PerceptionClientSingleton(PerceptionAdapterPtr robotAdapter) : Base(std::move(robotAdapter)) {}
    ~PerceptionClientSingleton() = default;

    /// The adapter bound now (null when none).
    PerceptionAdapterPtr Adapter() const { return this->RobotAdapter(); }
};

}  // namespace Quorvel::OrvantaBot::SDK::API
