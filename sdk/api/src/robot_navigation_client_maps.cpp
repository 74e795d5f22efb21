// RobotNavigationClient: mapping, the map list, map and file transfers.

#include <fmt/format.h>

#include "client_text.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Utilities::SDKLogger;
using Text::Bool;
using Text::Guard;

namespace {

constexpr const char* TAG = RobotNavigationClient::TAG;
constexpr const char* kNoAdapter = "Adapter not available";
constexpr const char* kMapName = "Map name cannot be null or empty";
constexpr const char* kMapData = "Map data cannot be null or empty";
constexpr const char* kUri = "URI cannot be null or empty";
constexpr const char* kFileData = "File data cannot be null or empty";

/// The first failed check of a transfer (its warning written), or none.
std::optional<TransferResult> CheckTransfer(const std::string& name, const char* nameText,
                                            const std::vector<std::uint8_t>& data, const char* dataText) {
    const char* failed = name.empty() ? nameText : data.empty() ? dataText : nullptr;
    if (!failed) return std::nullopt;
    SDKLogger::LOGW(TAG, failed);
    return TransferResult("error", failed);
}

/// A blocking mapping call: info line, adapter or "Adapter not available", error line and value.
template <class Result, class Call>
Result MappingCall(const PerceptionAdapterPtr& adapter, const std::string& info, const std::string& errorPrefix,
                   Result noAdapter, Result (*onError)(const std::string&), Call&& call) {
    return Guard(
        [&]() -> Result {
            SDKLogger::LOGI(TAG, info);
            if (!adapter) return noAdapter;
            return call(*adapter);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, errorPrefix + message);
            return onError(message);
        });
}

OperationResult OperationFailed(const std::string& message) { return {false, "Exception: " + message}; }
NameListResult ListFailed(const std::string& message) { return {false, {}, "Exception: " + message}; }
TransferResult TransferFailed(const std::string& message) { return {"error", "Exception: " + message}; }

}  // namespace

OperationResult RobotNavigationClient::StartMapping(std::int32_t id, std::int32_t timeoutMs) {
    return MappingCall(Adapter(), fmt::format("Starting mapping with ID: {}, timeout: {}ms", id, timeoutMs),
                       "Failed to start mapping: ", OperationResult(false, kNoAdapter), OperationFailed,
                       [&](auto& a) { return a.AdapterStartMapping(id, timeoutMs); });
}

OperationResult RobotNavigationClient::StopMapping(std::string mapName, bool autoReload, std::int32_t id,
                                                   std::int32_t timeoutMs) {
    if (mapName.empty()) {
        SDKLogger::LOGW(TAG, kMapName);
        return {false, kMapName};
    }
    return MappingCall(Adapter(),
                       fmt::format("Stopping mapping: map_name={}, auto_reload={}, ID: {}, timeout: {}ms", mapName,
                                   Bool(autoReload), id, timeoutMs),
                       "Failed to stop mapping: ", OperationResult(false, kNoAdapter), OperationFailed,
                       [&](auto& a) { return a.AdapterStopMapping(mapName, autoReload, id, timeoutMs); });
}

OperationResult RobotNavigationClient::LoadMap(std::string mapName, bool autoReload, std::int32_t id,
                                               std::int32_t timeoutMs) {
    if (mapName.empty()) {
        SDKLogger::LOGW(TAG, kMapName);
        return {false, kMapName};
    }
    return MappingCall(Adapter(),
                       fmt::format("Loading map: map_name={}, auto_reload={}, ID: {}, timeout: {}ms", mapName,
                                   Bool(autoReload), id, timeoutMs),
                       "Failed to load map: ", OperationResult(false, kNoAdapter), OperationFailed,
                       [&](auto& a) { return a.AdapterLoadMap(mapName, autoReload, id, timeoutMs); });
}

NameListResult RobotNavigationClient::GetMapList(std::int32_t id, std::int32_t timeoutMs) {
    return MappingCall(Adapter(), fmt::format("Getting map list, ID: {}, timeout: {}ms", id, timeoutMs),
                       "Failed to get map list: ", NameListResult(false, {}, kNoAdapter), ListFailed,
                       [&](auto& a) { return a.AdapterGetMapList(id, timeoutMs); });
}

TransferResult RobotNavigationClient::UploadMap(std::string mapName, std::vector<std::uint8_t> mapData,
                                                std::int32_t requestId, std::int32_t timeoutMs) {
    if (auto refused = CheckTransfer(mapName, kMapName, mapData, kMapData)) return *refused;
    return MappingCall(Adapter(),
                       fmt::format("Uploading map '{}' ({} bytes), request_id: {}", mapName, mapData.size(), requestId),
                       "Failed to upload map '" + mapName + "': ", TransferResult("error", kNoAdapter), TransferFailed,
                       [&](auto& a) { return a.AdapterUploadMap(mapName, std::move(mapData), requestId, timeoutMs); });
}

void RobotNavigationClient::DownloadMap(std::string mapName, std::int32_t requestId) {
    if (mapName.empty()) {
        SDKLogger::LOGW(TAG, kMapName);
        return;
    }
    Guard(
        [&] {
            SDKLogger::LOGI(TAG, fmt::format("Downloading map '{}', request_id: {}", mapName, requestId));
            if (auto adapter = Adapter()) adapter->AdapterDownloadMap(mapName, requestId);
        },
        [&](const std::string& message) { SDKLogger::LOGE(TAG, "Failed to download map '" + mapName + "': " + message); });
}

TransferResult RobotNavigationClient::UploadAsset(std::string uri, std::vector<std::uint8_t> fileData,
                                                  std::int32_t requestId, std::int32_t timeoutMs) {
    if (auto refused = CheckTransfer(uri, kUri, fileData, kFileData)) return *refused;
    return MappingCall(Adapter(),
                       fmt::format("Uploading asset '{}' ({} bytes), request_id: {}", uri, fileData.size(), requestId),
                       "Failed to upload asset '" + uri + "': ", TransferResult("error", kNoAdapter), TransferFailed,
                       [&](auto& a) { return a.AdapterUploadAsset(uri, std::move(fileData), requestId, timeoutMs); });
}

Core::Task<TransferResult> RobotNavigationClient::UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                                   std::int32_t requestId, std::int32_t timeoutMs) {
    using Result = Core::Task<TransferResult>;
    if (auto refused = CheckTransfer(uri, kUri, fileData, kFileData)) return Result::FromValue(*refused);
    return Guard(
        [&]() -> Result {
            SDKLogger::LOGI(TAG, fmt::format("Uploading asset '{}' asynchronously ({} bytes), request_id: {}", uri,
                                             fileData.size(), requestId));
            auto adapter = Adapter();
            if (!adapter) return Result::FromValue(TransferResult("error", kNoAdapter));
            auto task = adapter->AdapterUploadAssetAsync(uri, std::move(fileData), requestId, timeoutMs);
            if (task.Valid()) return task;
            // An adapter that gives no task gives no result: the caller gets a failed one to await.
            SDKLogger::LOGE(TAG, "Failed to upload asset '" + uri + "' asynchronously: no result from the adapter");
            return Result::FromError(Core::Error::Failed("Asset upload of '" + uri + "' gave no result"));
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, "Failed to upload asset '" + uri + "' asynchronously: " + message);
            return Result::FromValue(TransferFailed(message));
        });
}

void RobotNavigationClient::DownloadAsset(std::string uri, std::int32_t requestId) {
    if (uri.empty()) {
        SDKLogger::LOGW(TAG, kUri);
        return;
    }
    Guard(
        [&] {
            SDKLogger::LOGI(TAG, fmt::format("Downloading asset '{}', request_id: {}", uri, requestId));
            if (auto adapter = Adapter()) adapter->AdapterFetchAsset(uri, requestId);
        },
        [&](const std::string& message) { SDKLogger::LOGE(TAG, "Failed to download asset '" + uri + "': " + message); });
}

}  // namespace Quorvel::OrvantaBot::SDK::API
