#pragma once
// ProtocolManager: the single dispatch object between the adapters and the two links. The start of
// the SDK builds one per start over the process-wide engines and hands it to the adapters, which
// share it (std::shared_ptr). Its motion operations are MotionDispatch's (motion_dispatch.h); it
// refers to the engines without owning them and has no other state.
//
//   auto pm = std::make_shared<ProtocolManager>(
//       ProtocolManager::NonOwning<IMotionProtocolEngine>(GrpcEngine::Instance()));
//
// Thread safety: no mutable state, no lock; any thread may call any operation.

#include <memory>

#include "orvanta/adapters/motion_dispatch.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

class ProtocolManager : public MotionDispatch {
public:
    /// `motionEngine` may be empty (see MotionDispatch for the answers without an engine).
    explicit ProtocolManager(std::shared_ptr<IMotionProtocolEngine> motionEngine)
        : MotionDispatch(std::move(motionEngine)) {}
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
