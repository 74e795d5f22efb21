#include "start_listeners.h"

#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Utilities::SDKLogger;

InternalConnectionStateListener::InternalConnectionStateListener(Core::Promise<bool> connectionTcs,
                                                                 std::shared_ptr<IConnectionStateListener> userListener)
    : _connectionTcs(std::move(connectionTcs)) {
    _userListener.Exchange(std::move(userListener));
}

void InternalConnectionStateListener::onConnected() {
    SDKLogger::LOGI(TAG, "[RobotSDKManager] Motion connected, triggering robot type detection");
    _connectionTcs.SetValue(true);  // only the first report counts
    if (auto user = _userListener.Lease()) Core::CallApplication(TAG, "onConnected", [&] { user->onConnected(); });
}

void InternalConnectionStateListener::onFailed() {
    SDKLogger::LOGE(TAG, "[RobotSDKManager] Motion connection failed");
    _connectionTcs.SetValue(false);
    if (auto user = _userListener.Lease()) Core::CallApplication(TAG, "onFailed", [&] { user->onFailed(); });
}

void InternalConnectionStateListener::onDisConnect() {
    if (auto user = _userListener.Lease()) Core::CallApplication(TAG, "onDisConnect", [&] { user->onDisConnect(); });
}

void InternalConnectionStateListener::Detach() { _userListener.Exchange(nullptr); }

PerceptionRelay::PerceptionRelay(std::shared_ptr<IPerceptionConnectionStateListener> userListener) {
    _userListener.Exchange(std::move(userListener));
}

void PerceptionRelay::onPerceptionConnected() {
    if (auto user = _userListener.Lease())
        Core::CallApplication(TAG, "onPerceptionConnected", [&] { user->onPerceptionConnected(); });
}

void PerceptionRelay::onPerceptionFailed() {
    if (_connecting.load() == std::this_thread::get_id()) _failedWhileConnecting.store(true);
    if (auto user = _userListener.Lease()) Core::CallApplication(TAG, "onPerceptionFailed", [&] { user->onPerceptionFailed(); });
}

void PerceptionRelay::onPerceptionDisConnect() {
    if (auto user = _userListener.Lease())
        Core::CallApplication(TAG, "onPerceptionDisConnect", [&] { user->onPerceptionDisConnect(); });
}

void PerceptionRelay::BeginConnect() {
    _failedWhileConnecting.store(false);
    _connecting.store(std::this_thread::get_id());
}

bool PerceptionRelay::EndConnect() {
    _connecting.store(std::thread::id{});
    return !_failedWhileConnecting.load();
}

void PerceptionRelay::Detach() { _userListener.Exchange(nullptr); }

}  // namespace Quorvel::OrvantaBot::SDK::API
