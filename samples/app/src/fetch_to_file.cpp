/*
 * Builds the callback that turns one fetch reply into a stored file and the matching console and
 * status lines. The reply is checked where the callback runs; the bytes then go to the writer's
 * queue, and a completion lambda reports the outcome from the writer's thread. Both stages share
 * one `post` helper.
 */
#include "fetch_to_file.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "orvanta/platform/console.h"
#include "orvanta/sample/perception_sample.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;

// Keeps the address of `writer`, so the writer must outlive the returned handler.
FetchReplyHandler StoreFetchedFile(std::int32_t requestId, const DownloadTexts& t, std::function<void()> unregister,
                                   SerialFileWriter& writer, const std::shared_ptr<PerceptionLink>& link,
                                   const char* statusLabel, std::string name, std::string savePath) {
    // The handler may stay registered for long; holding the link weakly keeps it from extending
    // the link's life. Once the link is gone, status texts are dropped while console lines still
    // appear.
    std::weak_ptr<PerceptionLink> weak = link;
    auto post = [weak, statusLabel](std::string text) {
        if (auto l = weak.lock()) l->PostText(statusLabel, std::move(text));
    };
    return [requestId, t, unregister = std::move(unregister), writer = &writer, post, name = std::move(name),
            savePath = std::move(savePath)](const SDK::Protocal::Engine::FetchAssetResponse& reply) {
        // Checked before unregistering, so a reply to another request leaves this handler in
        // place.
        if (reply.request_id != requestId) return;
        try {
            if (unregister) unregister();
            // A successful reply without bytes counts as a failure, so no empty file is stored.
            if (!reply.IsSuccess() || !reply.data || reply.data->empty()) {
                Console::LogError(t.failedLine + reply.error_message);
                post(t.failedText + reply.error_message);
                return;
            }
            const auto size = static_cast<std::int64_t>(reply.data->size());
            Console::Log(fmt::format(fmt::runtime(t.receivedLine), size));
            const std::filesystem::path target(savePath);
            std::error_code ec;
            // Looked up before queuing because the writer creates missing folders itself.
            const bool newFolder = target.has_parent_path() && !std::filesystem::exists(target.parent_path(), ec);
            writer->Write(target, *reply.data,
                          [t, post, name, savePath, size, newFolder, folder = target.parent_path().string()](
                              bool stored, const std::string& error) {
                              if (!stored) {
                                  Console::LogError(t.failedLine + error);
                                  post(t.failedText + error);
                                  return;
                              }
                              if (newFolder) Console::Log("Created directory: " + folder);
                              Console::Log(t.savedLine + savePath);
                              post(t.savedText + name + "\n文件大小: " + PerceptionSDKSample::FormatBytes(size) +
                                   "\n保存路径: " + savePath);
                          });
        } catch (const std::exception& e) {
            Console::LogError(std::string(t.exceptionLine) + e.what());
            post(std::string("✗ 回调处理异常\n") + e.what());
        }
    };
}

}  // namespace Quorvel::OrvantaBot::Sample
