#pragma once
// ProtocolManager: the single dispatch object between the adapters and the two links. The start of
// the SDK builds one per start over the process-wide engines and hands it to the adapters, which
// share it (std::shared_ptr). Its motion operations are MotionDispatch's (motion_dispatch.h), its
// perception operations PerceptionDispatch's (perception_dispatch.h); it refers to the engines
// without owning them.
//
//   auto pm = std::make_shared<ProtocolManager>(
//       ProtocolManager::NonOwning<IMotionProtocolEngine>(GrpcEngine::Instance()),
//       WebSocketEngine::Instance());
//
// Thread safety: any thread may call any operation (see the two halves).

#include <memory>

#include "orvanta/adapters/motion_dispatch.h"
#include "orvanta/adapters/perception_dispatch.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

class ProtocolManager : public MotionDispatch, public Adapter::PerceptionDispatch {
public:
    /// Either engine may be empty (each half then answers its fixed values).
    explicit ProtocolManager(std::shared_ptr<IMotionProtocolEngine> motionEngine,
                             std::shared_ptr<Interface::IPerceptionProtocolEngine> perceptionEngine = nullptr)
        : MotionDispatch(std::move(motionEngine)), Adapter::PerceptionDispatch(std::move(perceptionEngine)) {}
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
