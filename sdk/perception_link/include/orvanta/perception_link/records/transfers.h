#pragma once
// The transfer records: upload and fetch replies and requests, the fetched assets and chunks, and
// the progress records raised to the progress callbacks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

enum class TransferType : std::int32_t { Upload = 0, Download = 1 };

/// Progress of an upload or a download, raised to the progress callbacks (never sent).
struct AssetTransferProgress {
    std::int32_t request_id = 0;
    TransferType transfer_type = TransferType::Upload;
    std::int32_t current_chunk = 0;
    std::int32_t total_chunks = 0;
    std::int32_t completed_chunks = 0;
    std::int64_t transferred_bytes = 0;
    std::int64_t total_bytes = 0;
    float progress_percentage = 0;  // 0 to 100
    bool is_completed = false;
    std::string status;  // "uploading", "downloading", "completed" or "failed"
    std::string error_message;

    /// "上传: 50.0% (1.50 KB / 3.00 KB) [1/2 分块]" ("下载" for a download). Never fails.
    std::string GetFormattedProgress() const;
    /// "{0:F2} {1}" with the count divided by 1024 while it is at least 1024: "1.50 KB", "512.00 B".
    static std::string FormatBytes(std::int64_t bytes);
};

/// The reply records of an upload; absent members read as zero, false or empty.
struct UploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    ORVANTA_JSON_RECORD(UploadAssetResponse, op, request_id, status, message)
};
using UploadAudioStreamResponse = UploadAssetResponse;

struct BeginUploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    std::string session_id;
    std::int32_t chunk_size = 0;
    std::int32_t total_chunks = 0;
    std::vector<std::int32_t> received_chunks;
    ORVANTA_JSON_RECORD(BeginUploadAssetResponse, op, request_id, status, message, session_id, chunk_size,
                        total_chunks, received_chunks)
};

struct UploadAssetChunkResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    std::int32_t chunk_index = 0;
    bool crc_valid = false;
    ORVANTA_JSON_RECORD(UploadAssetChunkResponse, op, request_id, status, message, chunk_index, crc_valid)
};

struct CompleteUploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    bool md5_valid = false;
    std::int64_t total_size = 0;
    ORVANTA_JSON_RECORD(CompleteUploadAssetResponse, op, request_id, status, message, md5_valid, total_size)
};

struct FetchAssetRequest {
    std::string op = "fetch_asset";
    std::string uri;
    std::int32_t request_id = 0;
    ORVANTA_JSON_RECORD(FetchAssetRequest, op, uri, request_id)
};

struct FetchAssetChunkRequest {
    std::string op = "fetch_asset_chunk";
    std::string session_id;
    std::int32_t chunk_index = 0;
    std::int32_t request_id = 0;
    ORVANTA_JSON_RECORD(FetchAssetChunkRequest, op, session_id, chunk_index, request_id)
};

struct FetchAssetMetaResponse {
    std::string op;
    std::int32_t request_id = 0;
    bool requires_chunked = false;
    std::int64_t file_size = 0;
    std::int32_t recommended_chunk_size = 0;
    std::int32_t total_chunks = 0;
    std::string md5;
    std::string session_id;
    ORVANTA_JSON_RECORD(FetchAssetMetaResponse, op, request_id, requires_chunked, file_size, recommended_chunk_size,
                        total_chunks, md5, session_id)
};

/// A whole fetched asset (binary frame 4) or a fetch that failed before it was sent.
struct FetchAssetResponse {
    std::uint8_t opcode = 0;
    std::int32_t request_id = 0;
    std::uint8_t status = 0;  // 0 success
    std::string error_message;
    std::optional<std::vector<std::uint8_t>> data;  // absent on failure
    bool IsSuccess() const { return status == 0; }
};

/// One fetched chunk (binary frame 6) or a chunk request that failed before it was sent.
struct FetchAssetChunkResponse {
    std::uint8_t opcode = 0;
    std::int32_t request_id = 0;
    std::int32_t chunk_index = 0;
    std::int32_t total_chunks = 0;
    std::uint8_t status = 0;  // 0 success
    std::string error_message;
    std::uint32_t chunk_crc32 = 0;
    std::optional<std::vector<std::uint8_t>> data;  // absent on failure and for an empty chunk
    bool IsSuccess() const { return status == 0; }
    bool IsLastChunk() const { return total_chunks == chunk_index + 1; }
    /// (chunk_index + 1) / total_chunks * 100; 0 when total_chunks is 0.
    float GetProgressPercentage() const {
        return total_chunks == 0 ? 0.0f : static_cast<float>(chunk_index + 1) / static_cast<float>(total_chunks) * 100.0f;
    }
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
