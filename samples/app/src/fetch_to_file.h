#pragma once
// The reply handler of a file download that the panels start (a map, a camera image): it takes the
// first reply of its own request id, unregisters itself, stores the data through the serial file
// writer and queues the status text, "saved" only once the file is in place. Each download makes
// its own handler with its own name and target.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvanta/perception_link/perception_records.h"
#include "orvanta/sample/file_writer.h"

namespace Quorvel::OrvantaBot::Sample {

class PerceptionLink;

/// The texts of one kind of download.
struct DownloadTexts {
    const char* failedLine;     // console error, followed by the reason
    const char* failedText;     // status, followed by the reason
    const char* receivedLine;   // console, "{}" the size in bytes
    const char* savedLine;      // console, followed by the path
    const char* savedText;      // status head, followed by the name
    const char* exceptionLine;  // console error, followed by the message
};

using FetchReplyHandler = std::function<void(const SDK::Protocal::Engine::FetchAssetResponse&)>;

/// Runs on the link's thread; `unregister` removes the handler from its slot, `link` is held weakly.
FetchReplyHandler StoreFetchedFile(std::int32_t requestId, const DownloadTexts& texts, std::function<void()> unregister,
                                   SerialFileWriter& writer, const std::shared_ptr<PerceptionLink>& link,
                                   const char* statusLabel, std::string name, std::string savePath);

}  // namespace Quorvel::OrvantaBot::Sample
