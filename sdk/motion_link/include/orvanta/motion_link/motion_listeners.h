#pragma once
// The listeners of the motion link.
//
// IMotionConnectStateListener: handed to GrpcEngine::ConnectAsync and called only by the link's
// supervision (SDKConnectionManager), on the supervision's own threads (its state monitor, its
// heartbeat and its reconnect), never with an SDK lock held and never on the UI thread. Calls may
// repeat and overlap: the monitor and a reconnect may both report the same recovery, and the
// heartbeat may report a loss while the monitor does. After GrpcEngine::Disconnect (or
// SDKConnectionManager::stopMonitor) has returned on another thread, the listener of that
// connection is not called again. An implementation may call Disconnect, DisconnectAsync,
// ConnectAsync or stopMonitor from inside a call; it must not wait there for a ConnectAsync or
// DisconnectAsync to finish, nor for another thread that is itself inside this listener.
// An exception thrown by a listener is logged by the supervision task that made the call.
//
// IOTAUpgradeStatusListener: handed to GrpcEngine::UploadFileAsync and called from the upload's
// asynchronous flow (see that operation for the thread).

#include <string>

#include "orvanta/core/enums.h"

namespace Quorvel::OrvantaBot::SDK::Core::Motion {

class IMotionConnectStateListener {
public:
    virtual ~IMotionConnectStateListener() = default;
    /// The supervised channel is ready and the liveness probe answered: at the start, after the
    /// channel became ready again, or after a reconnect.
    virtual void onConnected() = 0;
    /// Never called by the motion link (a lost link is reported by onDisConnect, and the link keeps
    /// reconnecting until it is stopped).
    virtual void onFailed() = 0;
    /// The supervised channel went to TransientFailure or Idle, or a heartbeat probe failed;
    /// repeated every heartbeat interval (5 s) while the link stays down.
    virtual void onDisConnect() = 0;
};

class IOTAUpgradeStatusListener {
public:
    virtual ~IOTAUpgradeStatusListener() = default;
    /// InProgress when the upload starts; Completed or Failed, with a message, when it ends.
    virtual void onOTAUpgradeStatusChanged(UpgradeStatus status, const std::string& message = "") = 0;
    /// Percentage of the package sent so far [0, 100].
    virtual void onOTAUpgradeProgress(float progress) = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core::Motion
