#include "orvanta/schema/robot_service_server.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <grpcpp/impl/rpc_service_method.h>

#include "orvanta/core/sdk_logger.h"

namespace robot::middleware {
namespace {

using Base = RobotServiceMiddlewareBase;
using Quorvel::OrvantaBot::SDK::Utilities::SDKLogger;
constexpr const char* kTag = "RobotServiceMiddlewareBase";

grpc::Status Unimplemented() { return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""); }

// Runs an implementation's handler; what it throws ends the call with Unknown.
template <class F>
grpc::Status Guarded(const MethodInfo& method, F&& handler) noexcept {
    std::string what;
    try {
        return handler();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception that is not a std::exception";
    }
    try {
        SDKLogger::LOGW(kTag, fmt::format("{} threw: {}", method.name, what));
    } catch (...) {
    }
    return grpc::Status(grpc::StatusCode::UNKNOWN, what);
}

// The runtime's handler of one method, bound to `impl` (shared by the handler); none without `impl`.
template <class Q, class R>
std::unique_ptr<grpc::internal::MethodHandler> BindUnary(
    const MethodInfo& method, const std::shared_ptr<Base>& impl,
    grpc::Status (Base::*handler)(grpc::ServerContext*, const Q*, R*)) {
    if (!impl) return nullptr;
    return std::make_unique<grpc::internal::RpcMethodHandler<Base, Q, R>>(
        [keep = impl, &method, handler](Base* self, grpc::ServerContext* context, const Q* request, R* reply) {
            return Guarded(method, [&] { return (self->*handler)(context, request, reply); });
        },
        impl.get());
}

template <class Q, class R>
std::unique_ptr<grpc::internal::MethodHandler> BindServerStreaming(
    const MethodInfo& method, const std::shared_ptr<Base>& impl,
    grpc::Status (Base::*handler)(grpc::ServerContext*, const Q*, grpc::ServerWriter<R>*)) {
    if (!impl) return nullptr;
    return std::make_unique<grpc::internal::ServerStreamingHandler<Base, Q, R>>(
        [keep = impl, &method, handler](Base* self, grpc::ServerContext* context, const Q* request,
                                        grpc::ServerWriter<R>* responseStream) {
            return Guarded(method, [&] { return (self->*handler)(context, request, responseStream); });
        },
        impl.get());
}

template <class Q, class R>
std::unique_ptr<grpc::internal::MethodHandler> BindClientStreaming(
    const MethodInfo& method, const std::shared_ptr<Base>& impl,
    grpc::Status (Base::*handler)(grpc::ServerContext*, grpc::ServerReader<Q>*, R*)) {
    if (!impl) return nullptr;
    return std::make_unique<grpc::internal::ClientStreamingHandler<Base, Q, R>>(
        [keep = impl, &method, handler](Base* self, grpc::ServerContext* context, grpc::ServerReader<Q>* requestStream,
                                        R* reply) {
            return Guarded(method, [&] { return (self->*handler)(context, requestStream, reply); });
        },
        impl.get());
}

// The definition builder: a grpc::Service that takes each method it is handed.
class ServiceDefinition final : public grpc::Service, public ServiceBinder {
public:
    void AddMethod(const MethodInfo& method, std::unique_ptr<grpc::internal::MethodHandler> handler) override {
        grpc::Service::AddMethod(new grpc::internal::RpcServiceMethod(
            method.path, static_cast<grpc::internal::RpcMethod::RpcType>(method.kind), handler.release()));
    }
};

}  // namespace

RobotServiceMiddlewareBase::~RobotServiceMiddlewareBase() = default;

#define ORVANTA_SERVER_DEFINE_Unary(Name, Q, R) \
    grpc::Status Base::Name(grpc::ServerContext*, const Q*, R*) { return Unimplemented(); }
#define ORVANTA_SERVER_DEFINE_ServerStreaming(Name, Q, R) \
    grpc::Status Base::Name(grpc::ServerContext*, const Q*, grpc::ServerWriter<R>*) { return Unimplemented(); }
#define ORVANTA_SERVER_DEFINE_ClientStreaming(Name, Q, R) \
    grpc::Status Base::Name(grpc::ServerContext*, grpc::ServerReader<Q>*, R*) { return Unimplemented(); }
#define ORVANTA_SERVER_DEFINE(Name, Kind, Q, R) ORVANTA_SERVER_DEFINE_##Kind(Name, Q, R)
ORVANTA_RSM_METHODS(ORVANTA_SERVER_DEFINE)
#undef ORVANTA_SERVER_DEFINE
#undef ORVANTA_SERVER_DEFINE_Unary
#undef ORVANTA_SERVER_DEFINE_ServerStreaming
#undef ORVANTA_SERVER_DEFINE_ClientStreaming

std::unique_ptr<grpc::Service> BindService(std::shared_ptr<RobotServiceMiddlewareBase> serviceImpl) {
    if (!serviceImpl) throw std::invalid_argument("BindService needs an implementation");
    auto definition = std::make_unique<ServiceDefinition>();
    BindService(*definition, std::move(serviceImpl));
    return definition;
}

void BindService(ServiceBinder& serviceBinder, std::shared_ptr<RobotServiceMiddlewareBase> serviceImpl) {
    const auto& table = RobotServiceMiddlewareMethods();
    std::size_t row = 0;
#define ORVANTA_BIND(Name, Kind, Q, R)                                         \
    {                                                                          \
        const MethodInfo& method = table[row++];                               \
        serviceBinder.AddMethod(method, Bind##Kind<Q, R>(method, serviceImpl, &Base::Name)); \
    }
    ORVANTA_RSM_METHODS(ORVANTA_BIND)
#undef ORVANTA_BIND
}

}  // namespace robot::middleware
