/*
 * Keeps one locked record of what the server saw and lets other threads block until that record
 * meets a condition. The recording methods alter it under the lock, release the lock and then call
 * Changed, which raises a version number and notifies. WaitFor sleeps on that number, and the
 * text, op and close waits are conditions for it built on the copying getters.
 */
#include "sim_recording.h"

namespace Quorvel::OrvantaBot::Testing::detail {

// Takes the lock itself, and the mutex is not recursive, so callers must have released it first.
void SimRecording::Changed() {
    {
        std::lock_guard lock(_mutex);
        ++_version;
    }
    _changed.notify_all();
}

void SimRecording::Record(PerceptionReceived message) {
    {
        std::lock_guard lock(_mutex);
        // A message that is not kept changes nothing, so it wakes no wait either.
        if (!_keep && message.kind != PerceptionReceived::Kind::Close) return;
        _received.push_back(std::move(message));
    }
    Changed();
}

void SimRecording::RecordHandshake(PerceptionHandshake handshake) {
    {
        std::lock_guard lock(_mutex);
        _handshakes.push_back(std::move(handshake));
    }
    Changed();
}

int SimRecording::Opened() {
    int index;
    {
        std::lock_guard lock(_mutex);
        // This total only grows and doubles as the connection's number, while _open falls again in
        // Closed.
        index = ++_connections;
        ++_open;
    }
    Changed();
    return index;
}

void SimRecording::Closed() {
    {
        std::lock_guard lock(_mutex);
        --_open;
    }
    Changed();
}

// Empties the messages only: handshakes and both connection counts stay, and waits are not woken.
void SimRecording::Clear() {
    std::lock_guard lock(_mutex);
    _received.clear();
}

std::vector<PerceptionReceived> SimRecording::Received() const {
    std::lock_guard lock(_mutex);
    return _received;
}

std::vector<std::string> SimRecording::Texts() const {
    std::vector<std::string> texts;
    std::lock_guard lock(_mutex);
    for (const auto& r : _received)
        if (r.kind == PerceptionReceived::Kind::Text) texts.push_back(r.text);
    return texts;
}

std::vector<nlohmann::json> SimRecording::Envelopes(const std::string& op) const {
    std::vector<nlohmann::json> found;
    for (const auto& text : Texts()) {
        // With exceptions off, malformed text yields a discarded value, which the next line skips.
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.value("op", "") == op) found.push_back(std::move(doc));
    }
    return found;
}

std::vector<PerceptionHandshake> SimRecording::Handshakes() const {
    std::lock_guard lock(_mutex);
    return _handshakes;
}

int SimRecording::Connections() const {
    std::lock_guard lock(_mutex);
    return _connections;
}

int SimRecording::OpenConnections() const {
    std::lock_guard lock(_mutex);
    return _open;
}

bool SimRecording::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::uint64_t seen;
        {
            std::lock_guard lock(_mutex);
            // The version is read before the condition runs. A change that lands between the check
            // and the sleep then makes _version differ from seen, so the wait returns at once
            // instead of missing it.
            seen = _version;
        }
        if (condition()) return true;
        bool timedOut;
        {
            std::unique_lock lock(_mutex);
            timedOut = !_changed.wait_until(lock, deadline, [&] { return _version != seen; });
        }
        // One last check at the deadline; even a zero timeout therefore evaluates the condition.
        if (timedOut) return condition();
    }
}

bool SimRecording::WaitForText(const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&] {
            for (const auto& t : Texts())
                if (match(t)) return true;
            return false;
        },
        timeout);
}

nlohmann::json SimRecording::WaitForOp(const std::string& op, int nth, std::chrono::milliseconds timeout) const {
    nlohmann::json found;
    WaitFor(
        [&] {
            auto all = Envelopes(op);
            if (static_cast<int>(all.size()) < nth) return false;
            // nth counts from 1: for nth 2 at least two envelopes must exist, and all[1] is taken.
            found = all[static_cast<std::size_t>(nth - 1)];
            return true;
        },
        timeout);
    // Still a null JSON value if the wait timed out.
    return found;
}

std::optional<PerceptionReceived> SimRecording::WaitForClose(std::chrono::milliseconds timeout) const {
    std::optional<PerceptionReceived> close;
    WaitFor(
        [&] {
            // Takes the oldest close on record, so one recorded before the call satisfies the wait
            // immediately.
            for (const auto& r : Received())
                if (r.kind == PerceptionReceived::Kind::Close) {
                    close = r;
                    return true;
                }
            return false;
        },
        timeout);
    return close;
}

}  // namespace Quorvel::OrvantaBot::Testing::detail
