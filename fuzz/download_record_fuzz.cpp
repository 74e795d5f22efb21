// The download manager's resume record (<target>.meta.json beside the partial file) with any
// content: the session it resumes lists only chunks of its own plan, never more than the plan has.

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "orvanta/perception_link/chunked_download_manager.h"

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;
namespace Fuzz = Quorvel::OrvantaBot::Fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietProcess("download_record");
    static Engine::ChunkedDownloadManager manager;
    const auto target = Fuzz::WorkFolder("download_record") / "asset.bin";
    Fuzz::WriteFile(target.string() + Engine::ChunkedDownloadManager::META_FILE_SUFFIX,
                    std::string_view(reinterpret_cast<const char*>(data), size));
    // The plan the seeds' records were written for: 1000 bytes in 10 chunks of 100.
    auto session = manager.CreateOrResumeSession("/maps/a.pgm", "s1", target.string(), 1000, 100, 10, "");
    if (!session) return 0;
    if (session->CompletedChunks.size() > 10 || session->WrittenBytes() > 1000) __builtin_trap();
    for (const auto index : session->CompletedChunks)
        if (index < 0 || index >= 10) __builtin_trap();
    (void)session->GetPendingChunks();
    (void)manager.GetProgress(session);
    manager.CancelSession(session, false);  // the partial file stays for the next input's resume
    return 0;
}
