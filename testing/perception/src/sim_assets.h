#pragma once
// The simulated perception computer's file store: uploads in one frame or in chunks (CRC-32 of
// every chunk and MD5 of the whole file checked, chunks kept across failed uploads so that a new
// upload resumes), audio pieces, and fetches answered whole or by a meta reply and chunks.
// Not synchronised: the server calls it under its own lock.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvanta/testing/sim_perception_server.h"

namespace Quorvel::OrvantaBot::Testing::detail {

class SimAssets {
public:
    SimAssetOptions options;

    /// The answer to a text message with one of the transfer ops; nothing for other ops.
    std::optional<std::vector<SimOutgoing>> OnText(const std::string& op, const nlohmann::json& message);
    /// The answer to a binary frame.
    std::vector<SimOutgoing> OnFrame(std::span<const std::uint8_t> frame);

    std::map<std::string, std::vector<std::uint8_t>> stored;  // by URI: complete uploads and PutAsset
    std::vector<SimAudioPiece> audio;
    std::vector<SimUploadChunk> chunksReceived;
    std::map<std::int32_t, int> failChunk;     // upload chunk index -> refusals left
    std::map<std::int32_t, int> corruptChunk;  // fetch chunk index -> corrupted answers left

private:
    struct Upload {
        std::string sessionId;
        std::string uri;
        std::string md5;
        std::int64_t fileSize = 0;
        std::int32_t chunkSize = 0;
        std::int32_t totalChunks = 0;
        std::map<std::int32_t, std::vector<std::uint8_t>> chunks;
    };
    struct Fetch {
        std::string uri;
        std::int32_t chunkSize = 0;
        std::int32_t totalChunks = 0;
    };

    std::vector<SimOutgoing> BeginUpload(const nlohmann::json& m);
    std::vector<SimOutgoing> CompleteUpload(const nlohmann::json& m);
    std::vector<SimOutgoing> FetchAsset(const nlohmann::json& m);
    std::vector<SimOutgoing> FetchChunk(const nlohmann::json& m);
    std::vector<SimOutgoing> UploadChunk(std::span<const std::uint8_t> frame);
    std::vector<SimOutgoing> WholeUpload(std::uint8_t opcode, std::span<const std::uint8_t> frame);

    std::map<std::string, Upload> _uploads;  // by session id
    std::map<std::string, Fetch> _fetches;   // by session id
    int _nextSession = 1;
};

}  // namespace Quorvel::OrvantaBot::Testing::detail
