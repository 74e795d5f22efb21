#pragma once
// gRPC serialization traits for every request and reply type of RobotServiceMiddleware.
//
// gRPC turns a message into its payload through grpc::SerializationTraits<M>. Its own
// specialization for protobuf messages writes libprotobuf's encoding, which differs from our wire
// contract in a few places (negative zero, map entries, order of unknown fields) and rejects input
// that the contract accepts (text fields holding invalid UTF-8). These explicit specializations, one
// per request and reply type of the method table, route every payload of the service through
// orvanta/schema/contract.h instead. No other type is touched: a program's own messages and
// services keep gRPC's protobuf serialization.
//
// An explicit specialization must be seen by every unit that instantiates gRPC's templates with that
// type. The generated service header (robot_service.grpc.pb.h), messages.h and the client's header
// include this one, and the generated service code passes the concrete message types to gRPC (never
// their common base), so no unit can reach gRPC's generic version for these types. It declares
// only; the definitions are in wire_traits.cpp.

#ifdef __cplusplus

#include <grpcpp/impl/serialization_traits.h>

#include "orvanta/schema/robot_service_methods.h"

namespace grpc {
class ByteBuffer;
class Status;
}  // namespace grpc

#define ORVANTA_DECLARE_WIRE_TRAITS(Ns, Name)                                                   \
    namespace Ns {                                                                              \
    class Name;                                                                                 \
    }                                                                                           \
    template <>                                                                                 \
    class grpc::SerializationTraits<::Ns::Name, void> {                                         \
    public:                                                                                     \
        static ::grpc::Status Serialize(const ::Ns::Name& message, ::grpc::ByteBuffer* buffer,  \
                                        bool* ownBuffer);                                       \
        static ::grpc::Status Deserialize(::grpc::ByteBuffer* buffer, ::Ns::Name* message);     \
    };

ORVANTA_RSM_MESSAGES(ORVANTA_DECLARE_WIRE_TRAITS)

#undef ORVANTA_DECLARE_WIRE_TRAITS

#endif  // __cplusplus
