#pragma once
// What the clients share: the missing-adapter error, and the forward that turns every way an
// adapter can fail to give a result into an already failed task.

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "orvanta/core/error.h"
#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::API::detail {

/// The error of an operation called while the client has no adapter.
inline Core::Error NoAdapter() {
    return Core::Error::NotConnected("No robot adapter: the SDK is not started (RobotSDKManager::InitialRobot)");
}

/// The error a caught exception stands for (an SdkException keeps its Error).
inline Core::Error ErrorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Core::SdkException& e) {
        return e.error();
    } catch (const std::exception& e) {
        return Core::Error::Failed(e.what());
    } catch (...) {
        return Core::Error::Failed("Unknown error");
    }
}

template <class R>
struct TaskValue;
template <class T>
struct TaskValue<Core::Task<T>> {
    using type = T;
};

/// `call(adapter)`'s task, or an already failed one: no adapter, an error raised at once, or no
/// task at all. Never throws.
template <class A, class F>
auto Forward(const std::shared_ptr<A>& adapter, F&& call) -> std::invoke_result_t<F&, A&> {
    using R = std::invoke_result_t<F&, A&>;
    if (!adapter) return R::FromError(NoAdapter());
    try {
        R task = call(*adapter);
        if (!task.Valid()) return R::FromError(Core::Error::NotImplemented("The robot adapter has no result for this operation"));
        return task;
    } catch (...) {
        return R::FromError(ErrorOf(std::current_exception()));
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::API::detail
