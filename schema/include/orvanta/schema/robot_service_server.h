#pragma once
// RobotServiceMiddlewareBase: the server base of robot.middleware.RobotServiceMiddleware, and
// BindService, which turns an implementation into what a gRPC server serves.
//
// In gRPC C++ 1.51 terms:
//   - The server base has one virtual handler per method, in method-table order (the 74 rows of
//     robot_service_methods.h), in the synchronous shape of the runtime's services: the handler
//     runs on a thread of the server, fills the reply (or writes the response stream, or reads the
//     request stream) and its returned status ends the call.
//       unary             grpc::Status X(grpc::ServerContext* context, const Q* request, R* reply)
//       server streaming  grpc::Status X(grpc::ServerContext* context, const Q* request,
//                                        grpc::ServerWriter<R>* responseStream)
//       client streaming  grpc::Status X(grpc::ServerContext* context,
//                                        grpc::ServerReader<Q>* requestStream, R* reply)
//     Every handler of the base answers Unimplemented (12) with the empty detail; an implementation
//     derives from the base and overrides the handlers it serves. The base has no state and can only
//     be made through a subclass.
//   - A service definition is a grpc::Service: ServerBuilder::RegisterService serves it. It owns the
//     handlers, which own (share) the implementation; keep the definition alive while the server runs.
//   - A service binder (ServiceBinder) is handed, method by method in table order, the method's row
//     of the table (MethodInfo: name, kind, path, request and reply types) and the runtime's handler
//     for it (grpc::internal::MethodHandler, the type the runtime registers for a method), bound to
//     the implementation; or no handler at all when there is no implementation.
// Requests and replies travel through the wire traits of wire_traits.h: the same contract encoding
// as the client stub's.
//
// Threads: the server's threads call the handlers, several at a time and for different calls at
// once; an implementation guards its own state. A handler that throws ends its call with Unknown
// (the exception's text as the detail), is logged, and the server goes on.

#include <memory>

#include <grpcpp/impl/service_type.h>
#include <grpcpp/server_context.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "orvanta/schema/messages.h"
#include "orvanta/schema/robot_service_client.h"
#include "orvanta/schema/robot_service_methods.h"

namespace robot::middleware {

#define ORVANTA_SERVER_DECLARE_Unary(Name, Q, R) \
    virtual grpc::Status Name(grpc::ServerContext* context, const Q* request, R* reply);
#define ORVANTA_SERVER_DECLARE_ServerStreaming(Name, Q, R) \
    virtual grpc::Status Name(grpc::ServerContext* context, const Q* request, grpc::ServerWriter<R>* responseStream);
#define ORVANTA_SERVER_DECLARE_ClientStreaming(Name, Q, R) \
    virtual grpc::Status Name(grpc::ServerContext* context, grpc::ServerReader<Q>* requestStream, R* reply);
#define ORVANTA_SERVER_DECLARE(Name, Kind, Q, R) ORVANTA_SERVER_DECLARE_##Kind(Name, Q, R)

class RobotServiceMiddlewareBase {
public:
    virtual ~RobotServiceMiddlewareBase();
    RobotServiceMiddlewareBase(const RobotServiceMiddlewareBase&) = delete;
    RobotServiceMiddlewareBase& operator=(const RobotServiceMiddlewareBase&) = delete;

    ORVANTA_RSM_METHODS(ORVANTA_SERVER_DECLARE)

protected:
    RobotServiceMiddlewareBase() = default;
};

#undef ORVANTA_SERVER_DECLARE
#undef ORVANTA_SERVER_DECLARE_Unary
#undef ORVANTA_SERVER_DECLARE_ServerStreaming
#undef ORVANTA_SERVER_DECLARE_ClientStreaming

/// Receives the methods of the service, one call per method in table order.
class ServiceBinder {
public:
    virtual ~ServiceBinder() = default;
    /// `method` is the method's row of the table (static, never freed); `handler` is the runtime's
    /// handler bound to the implementation, or nullptr when there is none.
    virtual void AddMethod(const MethodInfo& method, std::unique_ptr<grpc::internal::MethodHandler> handler) = 0;
};

/// The service definition of `serviceImpl`: a grpc::Service with the 74 methods in table order, each
/// calling the handler of the same name on `serviceImpl`. Throws std::invalid_argument when
/// `serviceImpl` is null.
std::unique_ptr<grpc::Service> BindService(std::shared_ptr<RobotServiceMiddlewareBase> serviceImpl);

/// Hands `serviceBinder` the 74 methods in table order, each with a handler bound to `serviceImpl`,
/// or without a handler when `serviceImpl` is null.
void BindService(ServiceBinder& serviceBinder, std::shared_ptr<RobotServiceMiddlewareBase> serviceImpl);

}  // namespace robot::middleware
