#pragma once
// What the perception-side clients share: the one process-wide object of each client class and the
// perception adapter it works through.
//
//   auto nav = RobotNavigationClient::Instance(adapter);   // the first call's adapter stays bound
//   auto nav2 = RobotNavigationClient::Bind(newAdapter);   // the same object, now over newAdapter
//
// Instance creates the object on its first call, under the class's own lock, with the adapter of
// that call; later calls return the same object and ignore their argument. Bind (used by the SDK's
// factories after every start) does the same when no object exists yet, and otherwise points the
// existing object at the given adapter, also under the class lock, so that a client handed out in
// an earlier start drives the robot through the current start's adapter. An operation reads the
// adapter once when it begins and uses that one to its end.
//
// Thread safety: Instance and Bind may be called from any thread; so may every client operation.

#include <memory>
#include <mutex>
#include <utility>

#include "orvanta/adapters/i_robot_perception_adapter.h"

namespace Quorvel::OrvantaBot::SDK::API {

using PerceptionAdapterPtr = std::shared_ptr<Protocal::Adapter::IRobotPerceptionAdapter>;

/// Test-only access to a client class's process-wide object (defined by the test suites only).
template <class Client>
struct ClientTestSeam;

template <class Client>
class PerceptionClientSingleton : public std::enable_shared_from_this<Client> {
public:
    /// The one client; created with `robotAdapter` (may be null) by the first call.
    static std::shared_ptr<Client> Instance(PerceptionAdapterPtr robotAdapter) {
        std::lock_guard lock(_lock);
        if (!_instance) _instance = std::shared_ptr<Client>(new Client(std::move(robotAdapter)));
        return _instance;
    }

    /// The one client, bound from now on to `robotAdapter` (created with it when none exists).
    static std::shared_ptr<Client> Bind(PerceptionAdapterPtr robotAdapter) {
        std::lock_guard lock(_lock);
        if (!_instance) {
            _instance = std::shared_ptr<Client>(new Client(std::move(robotAdapter)));
        } else {
            std::lock_guard adapterLock(_instance->_adapterMutex);
            _instance->_robotAdapter = std::move(robotAdapter);
        }
        return _instance;
    }

    PerceptionClientSingleton(const PerceptionClientSingleton&) = delete;
    PerceptionClientSingleton& operator=(const PerceptionClientSingleton&) = delete;

protected:
    explicit PerceptionClientSingleton(PerceptionAdapterPtr robotAdapter) : _robotAdapter(std::move(robotAdapter)) {}
    ~PerceptionClientSingleton() = default;

    /// The adapter bound now (null when none).
    PerceptionAdapterPtr Adapter() const {
        std::lock_guard lock(_adapterMutex);
        return _robotAdapter;
    }

private:
    friend struct ClientTestSeam<Client>;

    static inline std::mutex _lock;                 // creation and rebinding
    static inline std::shared_ptr<Client> _instance;

    mutable std::mutex _adapterMutex;  // guards _robotAdapter (Bind against the operations)
    PerceptionAdapterPtr _robotAdapter;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
