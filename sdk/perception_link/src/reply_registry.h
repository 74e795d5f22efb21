#pragma once
// The engine's reply waiters: every operation that waits for a reply registers one here, beside the
// public callback fields, and never replaces a callback field in order to wait.
//
// Two paths, each a list in registration order: the service-response path (replies of calls and of
// the chunked-upload steps) and the upload-reply path. The receive loop offers each reply to the
// waiters of its path, oldest first, once each. A direct waiter (a blocking call) is offered the
// reply on the transport's I/O thread instead, as soon as it is read, and never again on the
// receive loop. One lock guards the lists; matches and completions run without it.
//
// A claim reserves the next reply that passes its rule for a request that nobody waits on (an
// asynchronous call with a fixed id): taken on the I/O thread like a direct waiter, the reply goes
// to nothing else registered after the claim, so a later blocking call with the same id does not
// take the answer of the earlier request. A claim ends with the reply it takes, by its owner's
// removal (a time limit) or when the link is lost or released.
//
// A wait token ends the blocking waits when the link is lost or released (EndWaits).

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

class ReplyRegistry {
public:
    using Handle = WebSocketEngine::WaiterHandle;
    using Match = WebSocketEngine::ReplyMatch;
    using Completion = WebSocketEngine::ReplyCompletion;

    Handle Register(ReplyPath path, std::string service, std::int32_t id, Match match, Completion completion,
                    bool oneShot, bool direct);
    /// A claim (see above) on the service-response path. Completes nothing.
    Handle Claim(std::string service, std::int32_t id, Match match);
    void Remove(Handle handle);
    /// Every waiter removed (a release); their calls end by their wait token or time-out.
    void Clear();

    /// The receive loop: `reply` to the waiters of `path` that are not direct. `log` reports a
    /// completion that failed.
    void Offer(ReplyPath path, const std::string& text, const std::shared_ptr<const nlohmann::json>& reply,
               const WebSocketEngine& log);
    /// The I/O thread: a whole text to the direct waiters (parsed only when one waits). Logs nothing.
    void OfferEarly(const std::string& text);

    /// Stopped by the next EndWaits.
    std::stop_token WaitToken() const;
    /// Ends the waits that took the current token and starts a new one; the claims are dropped.
    void EndWaits();

private:
    struct Waiter {
        Handle handle = 0;
        std::string service;
        std::int32_t id = 0;
        Match match;
        Completion completion;
        bool oneShot = false;
        bool direct = false;  // offered on the I/O thread (its completion only stores and signals)
        bool claim = false;   // direct; the reply it takes goes to no waiter registered after it
        std::atomic<bool> accepted{false};
    };

    mutable std::mutex _mutex;  // guards the fields below
    std::vector<std::shared_ptr<Waiter>> _service;
    std::vector<std::shared_ptr<Waiter>> _upload;
    Handle _next = 1;
    std::stop_source _waitsEnd;
    std::atomic<int> _direct{0};  // direct waiters registered: the I/O thread's quick test
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
