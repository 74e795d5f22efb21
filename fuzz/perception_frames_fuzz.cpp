// The perception engine on one received binary frame: whole-asset replies and chunk replies, each
// checked against the chunked fetch a meta reply opened before.

#include <cstdint>
#include <vector>

#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto engine = [] {
        auto e = Quorvel::OrvantaBot::Fuzz::MakeEngine("perception_frames");
        // A chunked fetch in progress (10 chunks of 100 bytes, chunk i asked as request 100 + i), so
        // chunk frames meet a session.
        e->OnMessageReceived(R"({"op":"fetch_asset_meta_response","request_id":1,"requires_chunked":true,)"
                             R"("file_size":1000,"recommended_chunk_size":100,"total_chunks":10,)"
                             R"("md5":"","session_id":"fuzz"})");
        for (int i = 0; i < 10; ++i) e->FetchAssetChunk("fuzz", i, 100 + i);
        return e;
    }();
    engine->OnBinaryMessageReceived(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
