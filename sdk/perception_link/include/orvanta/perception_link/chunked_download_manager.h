#pragma once
// ChunkedDownloadManager: a chunked download kept on disk so that it survives an interruption.
//
//   Engine::ChunkedDownloadManager downloads;
//   auto session = downloads.CreateOrResumeSession(meta.uri, meta.session_id, "/data/maps/site.pcd",
//                                                  meta.file_size, meta.recommended_chunk_size,
//                                                  meta.total_chunks, meta.md5);
//   for (auto index : session->GetPendingChunks()) engine->FetchAssetChunk(meta.session_id, index, ...);
//   ... on each chunk: downloads.WriteChunk(session, chunk.chunk_index, *chunk.data);
//   if (session->IsCompleted()) downloads.CompleteDownload(session);   // MD5 checked, file in place
//
// For a target path P the chunks go, at offset index × chunk size, into P + ".part", created at the
// asset's full size; the record of the chunks written stands in P + ".meta.json", rewritten after
// every chunk. A later session for the same asset (same URI, size, chunk size, chunk count and
// MD5) resumes from it; any other record is discarded with the partial file. CompleteDownload
// checks the MD5 of the partial file and renames it onto P in one step: P is replaced whole or
// not at all, never lost.
//
// The manager writes only below the folders of the paths its caller gives. It fetches nothing:
// the caller feeds it the chunks of a chunked fetch (WebSocketEngine::FetchAssetChunk).
//
// Failure values: CreateOrResumeSession gives null, the others false; every failure is logged
// under the tag "ChunkedDownloadManager:", nothing is thrown.
//
// Threads: none of its own. The manager and its sessions are not synchronised: one session is used
// by one thread at a time. OnProgressUpdate runs on the thread that called WriteChunk. The partial
// file is locked while its session is open, so a second session for the same target (in this or
// another process) fails to open.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvanta/core/callback_slot.h"
#include "orvanta/perception_link/json_record.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

class ChunkedDownloadManager {
public:
    static constexpr const char* TAG = "ChunkedDownloadManager:";
    static constexpr const char* META_FILE_SUFFIX = ".meta.json";
    static constexpr const char* TEMP_FILE_SUFFIX = ".part";

    /// The state of one download; made by CreateOrResumeSession, owned by the caller.
    class DownloadSession {
    public:
        DownloadSession();
        ~DownloadSession();
        DownloadSession(const DownloadSession&) = delete;
        DownloadSession& operator=(const DownloadSession&) = delete;

        std::string Uri;
        std::string SessionId;
        std::string LocalPath;       // the target; the work files are this path and a suffix
        std::int64_t FileSize = 0;   // [bytes]
        std::int32_t ChunkSize = 0;  // [bytes]; chunk i starts at i × ChunkSize
        std::int32_t TotalChunks = 0;
        std::string Md5;  // expected, hexadecimal; empty: not checked
        std::set<std::int32_t> CompletedChunks;

        /// Completed ÷ total × 100; 0 without chunks.
        float GetProgress() const;
        bool IsCompleted() const;
        /// The indexes not written yet, ascending.
        std::vector<std::int32_t> GetPendingChunks() const;
        /// The partial file is open (between CreateOrResumeSession and CompleteDownload / CancelSession).
        bool IsOpen() const;
        /// Bytes of the chunks written.
        std::int64_t WrittenBytes() const;

    private:
        friend class ChunkedDownloadManager;
        int _fd = -1;  // the partial file, locked
        void Close();
    };
    using Session = std::shared_ptr<DownloadSession>;

    struct DownloadProgress {
        std::string SessionId;
        std::string Uri;
        std::int32_t CompletedChunks = 0;
        std::int32_t TotalChunks = 0;
        std::int64_t TransferredBytes = 0;  // bytes of the chunks written (at most TotalBytes)
        std::int64_t TotalBytes = 0;
        float Percentage = 0;
        bool IsCompleted = false;
        /// "下载进度: 50.0% (1.00 MB / 2.00 MB) [1/2 分块]"
        std::string GetFormattedProgress() const;
        static std::string FormatBytes(std::int64_t bytes);
    };

    /// The record file's content.
    struct MetaData {
        std::string uri;
        std::string session_id;
        std::int64_t file_size = 0;
        std::int32_t chunk_size = 0;
        std::int32_t total_chunks = 0;
        std::string md5;
        std::vector<std::int32_t> completed_chunks;
        ORVANTA_JSON_RECORD(MetaData, uri, session_id, file_size, chunk_size, total_chunks, md5,
                            completed_chunks)
    };

    /// Opens a download into `localPath`, resuming the chunks a matching record lists. Null when the
    /// plan does not hold together (the chunk count must be the one file size and chunk size give,
    /// within the transfer limits of the settings) or the files cannot be made or are in use.
    Session CreateOrResumeSession(std::string uri, std::string sessionId, std::string localPath,
                                  std::int64_t fileSize, std::int32_t chunkSize, std::int32_t totalChunks,
                                  std::string md5);
    /// Writes chunk `chunkIndex` at its offset and flushes it to disk. False for no (open) session,
    /// an index outside the session or data that is not the chunk's length (ChunkSize, the rest for
    /// the last), or a write failure. A chunk written twice counts once.
    bool WriteChunk(const Session& session, std::int32_t chunkIndex,
                    const std::vector<std::uint8_t>& chunkData);
    /// Closes the partial file, checks its MD5 (unless Md5 is empty) and renames it onto the target.
    /// False before every chunk is in (the session stays open), on a mismatch (the work files stay)
    /// or when the rename fails (the old target stays).
    bool CompleteDownload(const Session& session);
    /// Closes the session; `deleteFiles` removes the work files, else they stay for a later resume.
    void CancelSession(const Session& session, bool deleteFiles);
    /// Nothing for no session.
    std::optional<DownloadProgress> GetProgress(const Session& session) const;
    /// MD5 of a file's contents, 32 lower-case hexadecimal digits; nothing when it cannot be read.
    static std::optional<std::string> CalculateFileMD5(const std::string& filePath);

    /// After every chunk written; on the writing thread.
    Core::CallbackSlot<const DownloadProgress&> OnProgressUpdate;

private:
    void SaveMetaData(const DownloadSession& session);
    void NotifyProgress(const DownloadSession& session);
    static DownloadProgress ProgressOf(const DownloadSession& session);
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
