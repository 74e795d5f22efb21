// The perception engine on one received binary frame: whole-asset replies and chunk replies, each
// checked against the chunked fetch a meta reply opened before.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;

class FuzzEngine : public Engine::WebSocketEngine {
public:
    FuzzEngine() = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Quorvel::OrvantaBot::Fuzz::QuietProcess("perception_frames");
    static const auto engine = [] {
        auto e = std::make_shared<FuzzEngine>();
        // A chunked fetch in progress (10 chunks of 100 bytes), so chunk frames meet a session.
        e->OnMessageReceived(R"({"op":"fetch_asset_meta_response","request_id":1,"requires_chunked":true,)"
                             R"("file_size":1000,"recommended_chunk_size":100,"total_chunks":10,)"
                             R"("md5":"","session_id":"fuzz"})");
        for (int i = 0; i < 10; ++i) e->FetchAssetChunk("fuzz", i, 100 + i);
        return e;
    }();
    engine->OnBinaryMessageReceived(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
