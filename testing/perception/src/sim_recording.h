#pragma once
// The simulated perception computer's recording: every message received (in order, per
// connection), every opening request, the connections accepted and open; and the waits on it.
//
// Threads: every member may be called from any thread; one lock guards the record. Each change
// wakes the waits, which check their condition with the lock released.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanta/testing/sim_perception_server.h"

namespace Quorvel::OrvantaBot::Testing::detail {

class SimRecording {
public:
    /// `keep` false: only close messages are kept (benchmarks).
    explicit SimRecording(bool keep) : _keep(keep) {}

    bool Keeps() const { return _keep; }
    void Record(PerceptionReceived message);
    void RecordHandshake(PerceptionHandshake handshake);
    /// A connection opened; its number (1 for the first).
    int Opened();
    void Closed();
    void Clear();

    std::vector<PerceptionReceived> Received() const;
    std::vector<std::string> Texts() const;
    /// The received texts whose "op" is `op`, parsed.
    std::vector<nlohmann::json> Envelopes(const std::string& op) const;
    std::vector<PerceptionHandshake> Handshakes() const;
    int Connections() const;
    int OpenConnections() const;

    /// Waits until `condition` holds (checked after every change), at most `timeout`.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
    bool WaitForText(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) const;
    nlohmann::json WaitForOp(const std::string& op, int nth, std::chrono::milliseconds timeout) const;
    std::optional<PerceptionReceived> WaitForClose(std::chrono::milliseconds timeout) const;

    /// Wakes the waits: every change here does, and the server calls it after the scripts changed
    /// what they hold (the file store, the audio pieces), which waits may read too.
    void Changed();

private:

    const bool _keep;
    mutable std::mutex _mutex;  // guards everything below
    mutable std::condition_variable_any _changed;
    std::uint64_t _version = 0;
    std::vector<PerceptionReceived> _received;
    std::vector<PerceptionHandshake> _handshakes;
    int _connections = 0;
    int _open = 0;
};

}  // namespace Quorvel::OrvantaBot::Testing::detail
