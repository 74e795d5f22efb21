#include "link_log.h"

#include "orvanta/core/logger_utils.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKLogger;

void LinkLog::Info(const std::string& message) const {
    SDKLogger::LOGI(tag, message);
    if (fileLog) LocalFileLog::Info(std::string("[") + tag + "] " + message);
}

void LinkLog::Error(const std::string& message) const {
    SDKLogger::LOGE(tag, message);
    if (fileLog) LocalFileLog::Error(std::string("[") + tag + "] " + message);
}

DeferredLog::DeferredLog(const LinkLog& log, std::size_t limit) : _log(log), _limit(limit) {}

DeferredLog::~DeferredLog() { Stop(); }

bool DeferredLog::Add(bool error, Make make, bool wakeNow) {
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        if (_lines.size() >= _limit) {
            ++_dropped;
            return false;
        }
        // The log thread waits only on an empty queue: a line behind others needs no wake-up, so a
        // message's second line costs the I/O thread no system call.
        wake = _lines.empty();
        _lines.push_back({error, std::move(make)});
        if (!_started) {
            _started = true;
            _thread.Start("ws-log", [this](std::stop_token stop) { Run(stop); });
        }
    }
    if (wake && wakeNow) _wake.notify_one();
    return wake && !wakeNow;
}

void DeferredLog::Run(std::stop_token stop) {
    std::unique_lock lock(_mutex);
    while (true) {
        _wake.wait(lock, stop, [&] { return !_lines.empty(); });
        if (_lines.empty()) return;  // stopped with nothing left
        auto line = std::move(_lines.front());
        _lines.pop_front();
        const auto dropped = std::exchange(_dropped, 0);
        lock.unlock();
        if (dropped) _log.Error(std::to_string(dropped) + " log lines dropped: the log did not keep up");
        try {
            const auto text = line.make();
            line.error ? _log.Error(text) : _log.Info(text);
        } catch (...) {
            // A line that cannot be built is left out; the link goes on.
        }
        lock.lock();
    }
}

void DeferredLog::Stop() {
    // The thread writes what waits, then ends at the stop.
    _thread.Stop();
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
