#pragma once
// StatusPoll: a motion adapter's status poll. Every statusPollInterval (100 ms) it reads the robot's
// common status, its latest error text and its extended error through the ProtocolManager (one
// NullRequest with dummy = true per start, for all three) and feeds the adapter's two state machines.
// Both robot families' adapters own one; the family-specific parts are the profile's.
//
//   StatusPoll poll(pm, sport, basic, {.tag = "QuadrupedAdapter", .fileLogPrefix = "[QuadrupedAdapter] "});
//   poll.listenMotionCommonStatus();        // from SubscribeMotionState
//   poll.cancelListenMotionCommonStatus();  // from AdapterDisconnectMotion
//
// Threads: each start runs one loop on a thread of its own. The status read is made on the SDK's
// background pool (the engine makes it on its caller's thread), the two error queries on the
// engine's own workers, so every wait of the loop ends at once when the poll is stopped. Status
// reads are one period apart, whatever the rest of a cycle took. At most one call of each query is
// in flight per poll,
// a loop started while one is still out waits for that one's answer. All state-machine callbacks run
// on the loop's thread. Only one loop touches the state machines at a time: a new loop waits for the
// end of the one before it.
// Start and stop may be called from any thread, the loop's own included. The stop cancels the loop
// and returns once it has ended (no listener call after that); called from the loop's own thread
// (inside a listener) it only cancels, and the loop ends when the listener returns. A slow listener
// holds the stop up; past statusPollStopWait (200 ms) the stop says so in a warning entry.
// A cycle whose status read fails is skipped; an error query without an answer counts as no
// answer (nothing is reported about it); a listener that throws is logged by its state machine. So
// the poll ends only by its stop, and IsRunning is false for a loop that has ended.
// The destructor stops the poll and joins every loop (called on a loop's own thread, that loop is
// let go: it holds what it uses and ends by itself).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvanta/adapters/basic_system_state_machine.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/adapters/sport_state_machine.h"
#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

namespace mcs = ::robot::middleware::mcs;

/// What a robot family sets of the shared poll.
struct StatusPollProfile {
    /// Console tag of the poll's entries (the adapter's).
    std::string tag = "StatusPoll";
    /// Non-empty: the six file-log lines per cycle, "<prefix>listenMotionCommonStatus 2" and so on.
    std::string fileLogPrefix;
    /// A start while a poll runs: true stops that one and starts anew; false keeps it.
    bool restartLiveSource = true;
    /// The step-4 debug entries with speed, maximum speed and scene (else the bare step entry).
    bool detailedStatusEntry = true;
    /// Called on the loop's thread with each status read, before the error queries (the hexapod's
    /// control-mode step). An exception it throws is logged and the cycle goes on.
    std::function<void(const mcs::CommonStatusReply&)> onStatus;
};

class StatusPoll {
public:
    StatusPoll(std::shared_ptr<ProtocolManager> protocolManager, std::shared_ptr<API::SportStateMachine> sportStateMachine,
               std::shared_ptr<Core::BasicSystemStateMachine> basicSystemStateMachine, StatusPollProfile profile);
    ~StatusPoll();
    StatusPoll(const StatusPoll&) = delete;
    StatusPoll& operator=(const StatusPoll&) = delete;

    /// Starts the poll; false when one runs and the profile keeps it.
    bool listenMotionCommonStatus();
    /// Stops the poll (see above); nothing when none runs.
    void cancelListenMotionCommonStatus();
    /// A loop runs and has not been stopped.
    bool IsRunning() const;

    /// The last status the poll read (none before the first and after ForgetLastStatus).
    std::optional<mcs::CommonStatusReply> LastStatus() const;
    void ForgetLastStatus();
    void SetLastStatus(std::optional<mcs::CommonStatusReply> status);

    struct Shared;
    struct Loop;

private:
    std::shared_ptr<Shared> _shared;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
