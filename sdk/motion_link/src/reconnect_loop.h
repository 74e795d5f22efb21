#pragma once
// The motion link's one reconnect loop, shared by the link's supervision (SDKConnectionManager: a
// fixed wait and a liveness probe) and the alternative channel manager (SDKProtocolManager: an
// exponential backoff): before attempt n (from 1) it waits delay(n), ending at once on the stop;
// then it asks the channel to connect and waits, without a deadline but ending on the stop, until
// the channel is ready; `judge` decides whether the attempt brought the link back. The steps log.

#include <functional>
#include <stop_token>

#include "orvanta/core/settings.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_channel.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct ReconnectSteps {
    std::function<Core::Millis(int attempt)> delay;
    std::function<void(int attempt, Core::Millis delay)> waiting;  // before the wait
    std::function<void(int attempt)> connecting;                  // after the wait
    bool resetBackoff = false;  // reset the channel's own connect backoff before each attempt
    /// True: the link is back and the loop ends. An exception fails the attempt (`failed`).
    std::function<bool(int attempt, grpc_connectivity_state before, const Core::Outcome<void>& ready,
                       grpc_connectivity_state after)>
        judge;
    /// An attempt that threw; with `reportCancelledWait`, also a wait that the stop ended.
    std::function<void(int attempt, const std::exception& failure)> failed;
    bool reportCancelledWait = false;
};

/// Runs the attempts until one succeeds (true) or `stop` is requested (false).
inline bool RunReconnectLoop(MotionChannel& channel, std::stop_token stop, const ReconnectSteps& steps) {
    for (int attempt = 1; !stop.stop_requested(); ++attempt) {
        try {
            const Core::Millis wait = steps.delay(attempt);
            if (steps.waiting) steps.waiting(attempt, wait);
            if (!Core::SleepFor(stop, wait)) {
                if (!steps.reportCancelledWait) break;
                throw Core::SdkException(Core::Error::Cancelled());
            }
            if (steps.connecting) steps.connecting(attempt);
            const auto before = channel.State();
            if (steps.resetBackoff) channel.ResetConnectBackoff();
            const auto ready = channel.WaitForReady(stop);
            if (steps.judge(attempt, before, ready, channel.State())) return true;
        } catch (const std::exception& e) {
            if (steps.failed) steps.failed(attempt, e);
        }
    }
    return false;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
