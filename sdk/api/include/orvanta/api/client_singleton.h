#pragma once
// The process-wide object of a client class, and the adapter it forwards to.
//
//   class RobotSportClient : public ClientSingleton<RobotSportClient, IRobotAdapter> { ... };
//   auto client = RobotSportClient::Instance(adapter);   // the first call creates and binds
//   auto same = RobotSportClient::Instance(other);       // later calls ignore their argument
//   RobotSportClient::Bind(current);                     // what the SDK's factories do: rebind
//
// Instance creates the object at most once, under the class's lock, with a test before and after
// taking it; the adapter of that first call stays bound until Bind replaces it. Bind (used by the
// factories of RobotSDKManager) creates the object when there is none and otherwise rebinds it to
// the given adapter, under the same lock, so clients follow the current start of the SDK. Unbind
// (used by the release) empties the binding when it still is the released adapter, so a client
// the application kept answers "no adapter" instead of driving the robot through a released one.
// An operation reads the adapter once when it begins (RobotAdapter()) and keeps it to its end: a
// rebind never frees an adapter a call still uses.
//
// Thread safety: every member may be called from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::API {

/// Test-only access to a client class's process-wide object (defined by the test suites only).
template <class Client>
struct ClientTestSeam;

template <class Client, class Adapter>
class ClientSingleton {
public:
    using AdapterType = Adapter;

    /// The process-wide client; created with `adapter` (may be null) by the first call.
    static std::shared_ptr<Client> Instance(std::shared_ptr<Adapter> adapter) {
        if (s_created.load(std::memory_order_acquire)) return s_instance;
        std::lock_guard lock(s_lock);
        if (!s_instance) Create(std::move(adapter));
        return s_instance;
    }

    /// The process-wide client, bound to `adapter` from now on (created when there is none).
    static std::shared_ptr<Client> Bind(std::shared_ptr<Adapter> adapter) {
        std::shared_ptr<Adapter> previous;  // released after the locks
        std::lock_guard lock(s_lock);
        if (!s_instance) {
            Create(std::move(adapter));
        } else {
            std::lock_guard field(s_instance->_adapterMutex);
            previous = std::exchange(s_instance->_robotAdapter, std::move(adapter));
        }
        return s_instance;
    }

    /// Empties the client's binding if it is `adapter`; any other binding stays. Returns the client
    /// when it was bound to `adapter` (empty otherwise).
    static std::shared_ptr<Client> Unbind(const Adapter* adapter) {
        if (!adapter) return nullptr;
        std::shared_ptr<Adapter> previous;  // released after the locks
        std::lock_guard lock(s_lock);
        if (!s_instance) return nullptr;
        std::lock_guard field(s_instance->_adapterMutex);
        if (s_instance->_robotAdapter.get() != adapter) return nullptr;
        previous = std::move(s_instance->_robotAdapter);
        return s_instance;
    }

    /// The adapter this client forwards to now; may be empty.
    std::shared_ptr<Adapter> RobotAdapter() const {
        std::lock_guard lock(_adapterMutex);
        return _robotAdapter;
    }

    ClientSingleton(const ClientSingleton&) = delete;
    ClientSingleton& operator=(const ClientSingleton&) = delete;

protected:
    explicit ClientSingleton(std::shared_ptr<Adapter> adapter) : _robotAdapter(std::move(adapter)) {}
    ~ClientSingleton() = default;

private:
    friend struct ClientTestSeam<Client>;

    static void Create(std::shared_ptr<Adapter> adapter) {
        s_instance = std::shared_ptr<Client>(new Client(std::move(adapter)));
        s_created.store(true, std::memory_order_release);
    }

    static inline std::mutex s_lock;
    static inline std::shared_ptr<Client> s_instance;  // written once, under s_lock, before s_created
    static inline std::atomic<bool> s_created{false};

    mutable std::mutex _adapterMutex;
    std::shared_ptr<Adapter> _robotAdapter;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
