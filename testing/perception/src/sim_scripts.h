#pragma once
// The simulated perception computer's scripts: how it answers the opening, a "call_service" (by
// path: a script or a handler, else the default reply), a "ping", any other op (a handler, else the
// file store) and binary frames (a handler, else the file store). Holds the file store.
//
// Threads: every member may be called from any thread; one lock guards the scripts and the file
// store. Handlers run with the lock released, on the caller's thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanta/testing/sim_perception_server.h"
#include "sim_assets.h"

namespace Quorvel::OrvantaBot::Testing::detail {

/// "seconds.milliseconds" of the wall clock, as the robot stamps its messages.
std::string SimTimestamp();

class SimScripts {
public:
    /// Upgrades accepted; a plain GET answered with 426 and an error record.
    SimScripts();

    /// The scripted answer to an opening request.
    struct Opening {
        bool refuse = false;  // every upgrade refused
        unsigned status = 426;  // the refusal's, or the plain GET's answer while upgrades are accepted
        std::string body;
        std::optional<std::string> subprotocol;
    };
    Opening OpeningAnswer() const;
    void RefuseUpgrades(unsigned status, std::string body);
    void AcceptUpgrades();
    void SelectSubprotocol(std::optional<std::string> protocol);
    void ErrorRecord(unsigned status, std::string body);

    void OnService(std::string path, ServiceHandler handler);
    void OnAnyService(ServiceHandler handler);
    /// An empty handler gives the op back to the default handling.
    void OnOp(std::string op, OpHandler handler);
    void OnBinary(BinaryHandler handler);
    void AnswerPings(bool answer);

    /// The answer to a received text message (nothing for one that is not a JSON object).
    std::vector<SimOutgoing> AnswerText(const std::string& text, int connection);
    /// The answer to a received binary frame.
    std::vector<SimOutgoing> AnswerFrame(std::span<const std::uint8_t> frame, int connection);

    /// Runs `use` on the file store under the lock.
    template <class Use>
    auto WithAssets(Use use) const {
        std::lock_guard lock(_mutex);
        return use(_assets);
    }
    template <class Use>
    auto WithAssets(Use use) {
        std::lock_guard lock(_mutex);
        return use(_assets);
    }

private:
    mutable std::mutex _mutex;  // guards everything below
    bool _refuse = false;
    unsigned _refuseStatus = 403;
    std::string _refuseBody;
    unsigned _recordStatus = 426;
    std::string _recordBody;
    std::optional<std::string> _subprotocol = "comm.websocket.v1";
    std::map<std::string, ServiceHandler> _services;
    ServiceHandler _anyService;  // the paths without a handler of their own
    std::map<std::string, OpHandler> _ops;
    BinaryHandler _binary;
    bool _answerPings = true;
    SimAssets _assets;
};

}  // namespace Quorvel::OrvantaBot::Testing::detail
