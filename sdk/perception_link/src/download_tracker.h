#pragma once
// The engine's record of the chunked fetches in progress (see WebSocketEngine::DownloadTracker).

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

// The chunked fetches in progress, as their meta replies announced them, so that every chunk can be
// checked against its session (count, index, length) and download progress counts what has really
// arrived. A session ends when all its chunks are in; at most kTrackedSessions are kept (the
// oldest goes first).
class WebSocketEngine::DownloadTracker {
public:
    static constexpr std::size_t kTrackedSessions = 16;

    struct Verdict {
        bool tracked = false;
        std::optional<std::string> problem;  // the chunk does not fit its session
        std::int32_t completed = 0;
        std::int64_t bytes = 0;
        std::int64_t fileSize = 0;
        bool done = false;
    };

    void Open(const FetchAssetMetaResponse& meta) {
        std::lock_guard lock(_mutex);
        Drop(meta.session_id);
        auto session = std::make_shared<Session>();
        session->fileSize = meta.file_size;
        session->chunkSize = meta.recommended_chunk_size;
        session->total = meta.total_chunks;
        session->arrived.assign(static_cast<std::size_t>(meta.total_chunks), false);
        _sessions[meta.session_id] = session;
        _order.push_back(meta.session_id);
        while (_order.size() > kTrackedSessions) Drop(_order.front());
    }

    void NoteRequest(const std::string& sessionId, std::int32_t index, std::int32_t requestId) {
        std::lock_guard lock(_mutex);
        const auto it = _sessions.find(sessionId);
        if (it == _sessions.end() || index < 0 || index >= it->second->total) return;
        _requests[requestId] = {sessionId, index};
        it->second->requestIds.push_back(requestId);
    }

    Verdict Accept(std::int32_t requestId, std::int32_t index, std::int32_t total, std::int64_t length) {
        std::lock_guard lock(_mutex);
        Verdict v;
        const auto request = _requests.find(requestId);
        if (request == _requests.end()) return v;
        const auto it = _sessions.find(request->second.sessionId);
        if (it == _sessions.end()) return v;
        auto& s = *it->second;
        v.tracked = true;
        const auto expected = ChunkLength(s.fileSize, s.chunkSize, index);
        if (total != s.total || index != request->second.index || length != expected) {
            v.problem = "chunk does not fit its session: chunk " + std::to_string(index) + "/" +
                        std::to_string(total) + " of " + std::to_string(length) + " bytes answers request " +
                        std::to_string(requestId) + " for chunk " + std::to_string(request->second.index) +
                        "/" + std::to_string(s.total) + " of " + std::to_string(expected) + " bytes";
            return v;
        }
        if (!s.arrived[static_cast<std::size_t>(index)]) {
            s.arrived[static_cast<std::size_t>(index)] = true;
            ++s.completed;
            s.bytes += length;
        }
        v.completed = s.completed;
        v.bytes = s.bytes;
        v.fileSize = s.fileSize;
        v.done = s.completed == s.total;
        if (v.done) Drop(request->second.sessionId);
        return v;
    }

    void Clear() {
        std::lock_guard lock(_mutex);
        _sessions.clear();
        _requests.clear();
        _order.clear();
    }

private:
    struct Session {
        std::int64_t fileSize = 0;
        std::int32_t chunkSize = 0;
        std::int32_t total = 0;
        std::vector<bool> arrived;
        std::int32_t completed = 0;
        std::int64_t bytes = 0;
        std::vector<std::int32_t> requestIds;
    };
    struct Request {
        std::string sessionId;
        std::int32_t index = 0;
    };

    void Drop(std::string sessionId) {  // a copy: callers pass names held by the maps it erases from
        const auto it = _sessions.find(sessionId);
        if (it != _sessions.end()) {
            for (const auto id : it->second->requestIds) {
                const auto r = _requests.find(id);
                if (r != _requests.end() && r->second.sessionId == sessionId) _requests.erase(r);
            }
            _sessions.erase(it);
        }
        std::erase(_order, sessionId);
    }

    std::mutex _mutex;  // guards everything below
    std::map<std::string, std::shared_ptr<Session>> _sessions;
    std::unordered_map<std::int32_t, Request> _requests;
    std::deque<std::string> _order;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
