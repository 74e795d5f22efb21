#pragma once
// IPerceptionConnectionStateListener: the application's listener of the perception link.
//
// Raised by TKRobotPerceptionAdapter: onPerceptionConnected when the link opens (the link's
// connecting thread), onPerceptionDisConnect when it is lost (the link's threads) or released (the
// thread that releases it), onPerceptionFailed when starting the connection fails (the thread that
// starts it). Calls may come from several threads at once; no SDK lock is held while one runs.

namespace Quorvel::OrvantaBot::SDK::API {

class IPerceptionConnectionStateListener {
public:
    virtual ~IPerceptionConnectionStateListener() = default;
    virtual void onPerceptionConnected() = 0;
    virtual void onPerceptionFailed() = 0;
    virtual void onPerceptionDisConnect() = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
