// The perception adapter's life and its link: construction, release and the connection's start,
// with the relay that the perception engine holds as its connection listener.

#include <exception>

#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"
#include "perception_adapter_state.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {
namespace {

using Utilities::SDKLogger;
constexpr const char* TAG = TKRobotPerceptionAdapter::TAG;

void Info(const std::string& text) { SDKLogger::LOGI(TAG, text); }

// A start the engine refused at once reaches the application's listener as a failure.
void TellStartFailed(const TKRobotPerceptionAdapter::Listener& listener) {
    if (listener) Core::CallApplication(TAG, "onPerceptionFailed", [&] { listener->onPerceptionFailed(); });
}

/// What the engine holds as its connection listener: the adapter's state, weakly.
class LinkRelay final : public Core::Motion::IPerceptionConnectStateListener {
public:
    explicit LinkRelay(std::weak_ptr<TKRobotPerceptionAdapter::State> state) : _state(std::move(state)) {}
    void onPerceptionConnected() override {
        if (auto s = _state.lock()) s->Connected();
    }
    void onPerceptionFailed() override {
        if (auto s = _state.lock()) s->Failed();
    }
    void onPerceptionDisconnected() override {
        if (auto s = _state.lock()) s->Disconnected();
    }

private:
    std::weak_ptr<TKRobotPerceptionAdapter::State> _state;
};

}  // namespace

TKRobotPerceptionAdapter::TKRobotPerceptionAdapter(std::shared_ptr<PerceptionDispatch> protocolManager)
    : _protocolManager(std::move(protocolManager)), _state(std::make_shared<State>(_protocolManager)) {
    _state->Attach();
}

// The release: no callback or listener of the application runs past it (one running on another
// thread is waited for; one on this thread, releasing the adapter from inside, finishes after it).
TKRobotPerceptionAdapter::~TKRobotPerceptionAdapter() { _state->calls->Close(); }

Core::Common::RobotType TKRobotPerceptionAdapter::RobotType() const { return _state->robotType.load(); }
void TKRobotPerceptionAdapter::RobotType(Core::Common::RobotType type) { _state->robotType.store(type); }

void TKRobotPerceptionAdapter::onPerceptionConnected() { _state->Connected(); }
void TKRobotPerceptionAdapter::onPerceptionFailed() { _state->Failed(); }
void TKRobotPerceptionAdapter::onPerceptionDisconnected() { _state->Disconnected(); }

void TKRobotPerceptionAdapter::AdapterConnectPerception(Listener connectionStateListener) {
    _state->SetListener(connectionStateListener);
    try {
        _protocolManager->ConnectPerceptionAsync(std::make_shared<LinkRelay>(_state));
        Info("Connecting to perception host (auto IP)");
    } catch (...) {
        SDKLogger::LOGE(TAG, "Failed to connect to perception host: " + ErrorText(std::current_exception()));
        TellStartFailed(connectionStateListener);
    }
}

void TKRobotPerceptionAdapter::AdapterConnectPerception(std::string hostIP, std::string hostPort,
                                                        Listener connectionStateListener) {
    _state->SetListener(connectionStateListener);
    const auto target = hostIP + ":" + hostPort;
    try {
        _protocolManager->ConnectPerceptionAsync(hostIP, hostPort, std::make_shared<LinkRelay>(_state));
        Info("Connecting to perception host: " + target);
    } catch (...) {
        SDKLogger::LOGE(TAG, "Failed to connect to perception host " + target + ": " + ErrorText(std::current_exception()));
        TellStartFailed(connectionStateListener);
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
