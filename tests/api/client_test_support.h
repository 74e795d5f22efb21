#pragma once
// Shared by the client tests: the test-only reset of a client class's process-wide object, and the
// text forms in which the tables compare results.

#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_perception_adapter.h"
#include "orvanta/adapters/robot_task_operation_response.h"
#include "orvanta/api/perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

template <class Client>
struct ClientTestSeam {
    using Singleton = ClientSingleton<Client, typename Client::AdapterType>;
    /// Forgets the process-wide object, so that the next Instance call creates a new one.
    static void Reset() {
        std::lock_guard lock(Singleton::s_lock);
        Singleton::s_created.store(false);
        Singleton::s_instance.reset();
    }
};

}  // namespace Quorvel::OrvantaBot::SDK::API

namespace Quorvel::OrvantaBot::Test {

inline std::string Str(const API::OperationResult& r) { return (r.success ? "true|" : "false|") + r.message; }
inline std::string Str(const API::TransferResult& r) { return r.status + "|" + r.message; }
inline std::string Str(const API::NameListResult& r) {
    std::string names;
    for (const auto& n : r.names) names += (names.empty() ? "" : ",") + n;
    return (r.success ? "true|" : "false|") + names + "|" + r.message;
}
inline std::string Str(bool b) { return b ? "true" : "false"; }
inline std::string Str(const std::vector<std::string>& v) {
    std::string out = "[";
    for (const auto& n : v) out += (out.size() > 1 ? "," : "") + n;
    return out + "]";
}
inline std::string Str(const API::RobotTaskOperationResponse& r) {
    std::string ids = "<none>";
    if (r.taskIds) ids = Str(*r.taskIds);
    return Str(r.success) + "|" + r.message.value_or("<none>") + "|" + r.status.value_or("<none>") + "|" + ids;
}
template <class T>
std::string Str(const std::optional<T>& v) {
    if (!v) return "<none>";
    std::ostringstream o;
    if constexpr (std::is_same_v<T, PInterface::PoseStamped>) {
        o << FakePerceptionAdapter::Stamped(*v);
    } else if constexpr (std::is_same_v<T, PInterface::Point3D>) {
        o << v->x << " " << v->y << " " << v->z;
    } else if constexpr (std::is_same_v<T, std::string>) {
        o << *v;
    } else {
        o << v->first << " " << v->second;
    }
    return o.str();
}

}  // namespace Quorvel::OrvantaBot::Test
