#include "orvanta/perception_link/chunked_download_manager.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/perception_link/records/transfers.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

namespace fs = std::filesystem;
using Utilities::SDKLogger;

void Info(const std::string& message) { SDKLogger::LOGI(ChunkedDownloadManager::TAG, message); }
void Error(const std::string& message) { SDKLogger::LOGE(ChunkedDownloadManager::TAG, message); }

std::string MetaPath(const std::string& target) { return target + ChunkedDownloadManager::META_FILE_SUFFIX; }
std::string PartPath(const std::string& target) { return target + ChunkedDownloadManager::TEMP_FILE_SUFFIX; }

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void RemoveIfExists(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Writes `text` to `path` through a temporary file and a rename, so a reader never sees half of it.
void WriteWholeFile(const std::string& path, const std::string& text) {
    const auto temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + temporary);
        out << text;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    fs::rename(temporary, path);
}

// The record in the file at `path`; an error text when it cannot be read.
std::optional<ChunkedDownloadManager::MetaData> ReadMeta(const std::string& path, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot open " + path;
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = Json::FromJson<ChunkedDownloadManager::MetaData>(text);
    if (!read.Ok()) {
        reason = read.Err().message;
        return std::nullopt;
    }
    return std::move(read).Value();
}

}  // namespace

// ---- the session -------------------------------------------------------------------------------

ChunkedDownloadManager::DownloadSession::DownloadSession() = default;
ChunkedDownloadManager::DownloadSession::~DownloadSession() { Close(); }

void ChunkedDownloadManager::DownloadSession::Close() {
    if (_fd < 0) return;
    ::flock(_fd, LOCK_UN);
    ::close(_fd);
    _fd = -1;
}

bool ChunkedDownloadManager::DownloadSession::IsOpen() const { return _fd >= 0; }

float ChunkedDownloadManager::DownloadSession::GetProgress() const {
    if (TotalChunks <= 0) return 0.0f;
    return static_cast<float>(CompletedChunks.size()) / static_cast<float>(TotalChunks) * 100.0f;
}

bool ChunkedDownloadManager::DownloadSession::IsCompleted() const {
    return static_cast<std::int64_t>(CompletedChunks.size()) == TotalChunks;
}

std::vector<std::int32_t> ChunkedDownloadManager::DownloadSession::GetPendingChunks() const {
    std::vector<std::int32_t> pending;
    for (std::int32_t i = 0; i < TotalChunks; ++i)
        if (!CompletedChunks.count(i)) pending.push_back(i);
    return pending;
}

std::int64_t ChunkedDownloadManager::DownloadSession::WrittenBytes() const {
    std::int64_t bytes = 0;
    for (const auto index : CompletedChunks) bytes += ChunkLength(FileSize, ChunkSize, index);
    return bytes;
}

// ---- progress ----------------------------------------------------------------------------------

std::string ChunkedDownloadManager::DownloadProgress::FormatBytes(std::int64_t bytes) {
    return AssetTransferProgress::FormatBytes(bytes);
}

std::string ChunkedDownloadManager::DownloadProgress::GetFormattedProgress() const {
    return fmt::format("下载进度: {:.1f}% ({} / {}) [{}/{} 分块]", Percentage, FormatBytes(TransferredBytes),
                       FormatBytes(TotalBytes), CompletedChunks, TotalChunks);
}

ChunkedDownloadManager::DownloadProgress ChunkedDownloadManager::ProgressOf(const DownloadSession& session) {
    DownloadProgress p;
    p.SessionId = session.SessionId;
    p.Uri = session.Uri;
    p.CompletedChunks = static_cast<std::int32_t>(session.CompletedChunks.size());
    p.TotalChunks = session.TotalChunks;
    // The bytes of the chunks written, not completed chunks times the chunk size: a short last
    // chunk that is already in counts as the bytes it has.
    p.TransferredBytes = std::min(session.FileSize, session.WrittenBytes());
    p.TotalBytes = session.FileSize;
    p.Percentage = session.GetProgress();
    p.IsCompleted = session.IsCompleted();
    return p;
}

std::optional<ChunkedDownloadManager::DownloadProgress> ChunkedDownloadManager::GetProgress(
    const Session& session) const {
    if (!session) return std::nullopt;
    return ProgressOf(*session);
}

void ChunkedDownloadManager::NotifyProgress(const DownloadSession& session) {
    if (!OnProgressUpdate) return;
    try {
        OnProgressUpdate(ProgressOf(session));
    } catch (const std::exception& e) {
        Error(std::string("触发进度回调失败: ") + e.what());
    } catch (...) {
        // Whatever the application throws, the chunk stays written and counted.
        Error("触发进度回调失败: unknown exception");
    }
}

// ---- the operations ---------------------------------------------------------------------------

ChunkedDownloadManager::Session ChunkedDownloadManager::CreateOrResumeSession(
    std::string uri, std::string sessionId, std::string localPath, std::int64_t fileSize,
    std::int32_t chunkSize, std::int32_t totalChunks, std::string md5) {
    try {
        const auto settings = Core::GetSettings().perception;
        if (auto problem = CheckTransferPlan(fileSize, chunkSize, totalChunks, settings.maxAssetBytes,
                                             settings.maxTransferChunks))
            throw std::invalid_argument(*problem);
        if (localPath.empty()) throw std::invalid_argument("no target path");

        auto session = std::make_shared<DownloadSession>();
        session->Uri = std::move(uri);
        session->SessionId = std::move(sessionId);
        session->LocalPath = std::move(localPath);
        session->FileSize = fileSize;
        session->ChunkSize = chunkSize;
        session->TotalChunks = totalChunks;
        session->Md5 = std::move(md5);
        const auto meta = MetaPath(session->LocalPath);
        const auto part = PartPath(session->LocalPath);

        if (fs::exists(meta)) {
            std::string reason;
            const auto record = ReadMeta(meta, reason);
            if (!record) {
                Error("加载断点信息失败: " + reason + "，重新开始下载");
                RemoveIfExists(meta);
                RemoveIfExists(part);
            } else if (record->uri != session->Uri || record->file_size != fileSize ||
                       record->md5 != session->Md5 || record->total_chunks != totalChunks ||
                       record->chunk_size != chunkSize) {
                // A record of another asset, or of the same one cut differently: its chunks are not ours.
                Info("断点信息不匹配，重新开始下载: " + session->Uri);
                RemoveIfExists(meta);
                RemoveIfExists(part);
            } else {
                std::error_code ec;
                const auto partSize = fs::file_size(part, ec);
                if (ec || static_cast<std::int64_t>(partSize) != fileSize) {
                    // The chunks the record lists are no longer on disk.
                    Info("断点信息与临时文件不符，重新开始下载: " + session->Uri);
                    RemoveIfExists(meta);
                    RemoveIfExists(part);
                } else {
                    for (const auto index : record->completed_chunks)
                        if (index >= 0 && index < totalChunks) session->CompletedChunks.insert(index);
                    Info(fmt::format("恢复下载会话: {}, 已完成 {}/{} 分块", session->Uri,
                                     session->CompletedChunks.size(), totalChunks));
                }
            }
        }

        const bool created = !fs::exists(part);
        const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) Fail("cannot open " + part);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw std::runtime_error("the file is in use by another download: " + part);
        }
        session->_fd = fd;
        struct stat st {};
        if (::fstat(fd, &st) != 0) Fail("cannot read the size of " + part);
        if (st.st_size != fileSize && ::ftruncate(fd, fileSize) != 0) Fail("cannot size " + part);
        if (created) Info(fmt::format("创建临时文件: {}, 大小: {} bytes", part, fileSize));
        return session;
    } catch (const std::exception& e) {
        Error(std::string("创建下载会话失败: ") + e.what());
        return nullptr;
    }
}

bool ChunkedDownloadManager::WriteChunk(const Session& session, std::int32_t chunkIndex,
                                        const std::vector<std::uint8_t>& chunkData) {
    if (!session || !session->IsOpen()) {
        Error("下载会话无效");
        return false;
    }
    try {
        if (chunkIndex < 0 || chunkIndex >= session->TotalChunks)
            throw std::invalid_argument("chunk index " + std::to_string(chunkIndex) + " outside 0 to " +
                                        std::to_string(session->TotalChunks - 1));
        const auto expected = ChunkLength(session->FileSize, session->ChunkSize, chunkIndex);
        if (static_cast<std::int64_t>(chunkData.size()) != expected)
            throw std::invalid_argument("chunk " + std::to_string(chunkIndex) + " has " +
                                        std::to_string(chunkData.size()) + " bytes, expected " +
                                        std::to_string(expected));
        const std::int64_t offset = static_cast<std::int64_t>(session->ChunkSize) * chunkIndex;
        std::size_t written = 0;
        while (written < chunkData.size()) {
            const auto n = ::pwrite(session->_fd, chunkData.data() + written, chunkData.size() - written,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("cannot write " + PartPath(session->LocalPath));
            }
            written += static_cast<std::size_t>(n);
        }
        if (::fdatasync(session->_fd) != 0) Fail("cannot flush " + PartPath(session->LocalPath));
        session->CompletedChunks.insert(chunkIndex);
        SaveMetaData(*session);
        NotifyProgress(*session);
        Info(fmt::format("分块写入成功: chunk={}/{}, ", chunkIndex, session->TotalChunks) +
             fmt::format("offset={}, size={}, ", offset, chunkData.size()) +
             fmt::format("进度={:.1f}%", session->GetProgress()));
        return true;
    } catch (const std::exception& e) {
        Error(std::string("写入分块失败: ") + e.what());
        return false;
    }
}

void ChunkedDownloadManager::SaveMetaData(const DownloadSession& session) {
    try {
        MetaData meta{session.Uri,
                      session.SessionId,
                      session.FileSize,
                      session.ChunkSize,
                      session.TotalChunks,
                      session.Md5,
                      {session.CompletedChunks.begin(), session.CompletedChunks.end()}};
        WriteWholeFile(MetaPath(session.LocalPath),
                       nlohmann::ordered_json::parse(Json::ToJson(meta)).dump(2));
    } catch (const std::exception& e) {
        Error(std::string("保存断点信息失败: ") + e.what());
    }
}

bool ChunkedDownloadManager::CompleteDownload(const Session& session) {
    if (!session) {
        Error("下载会话无效");
        return false;
    }
    if (!session->IsCompleted()) {
        Error(fmt::format("下载未完成: {}/{}", session->CompletedChunks.size(), session->TotalChunks));
        return false;
    }
    try {
        session->Close();
        const auto part = PartPath(session->LocalPath);
        if (!session->Md5.empty()) {
            const auto digest = CalculateFileMD5(part);
            if (!digest) throw std::runtime_error("cannot read " + part);
            if (!SameDigest(*digest, session->Md5)) {
                Error("MD5 校验失败: 期望=" + session->Md5 + ", 实际=" + *digest);
                return false;
            }
            Info("MD5 校验成功: " + *digest);
        }
        // One rename: the target is the old file or the new one, never missing.
        fs::rename(part, session->LocalPath);
        RemoveIfExists(MetaPath(session->LocalPath));
        Info(fmt::format("下载完成: {}, 大小: {} bytes", session->LocalPath, session->FileSize));
        return true;
    } catch (const std::exception& e) {
        Error(std::string("完成下载失败: ") + e.what());
        return false;
    }
}

void ChunkedDownloadManager::CancelSession(const Session& session, bool deleteFiles) {
    if (!session) return;
    try {
        session->Close();
        if (deleteFiles) {
            RemoveIfExists(PartPath(session->LocalPath));
            RemoveIfExists(MetaPath(session->LocalPath));
            Info("已删除下载临时文件: " + session->LocalPath);
        } else {
            Info("保留断点信息，可稍后恢复下载: " + session->LocalPath);
        }
    } catch (const std::exception& e) {
        Error(std::string("取消下载会话失败: ") + e.what());
    }
}

std::optional<std::string> ChunkedDownloadManager::CalculateFileMD5(const std::string& filePath) {
    return Md5HexOfFile(filePath);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
