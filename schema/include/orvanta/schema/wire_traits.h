#pragma once
// gRPC serialization traits for every request and reply type of RobotServiceMiddleware.
//
// gRPC turns a message into its payload through grpc::SerializationTraits<M>. Its own
// specialization for protobuf messages writes libprotobuf's encoding, which differs from our wire
// contract in a few places (negative zero, map entries, order of unknown fields) and rejects input
// that the contract accepts (text fields holding invalid UTF-8). These explicit specializations
// route every payload of the service through orvanta/schema/contract.h instead: one per request and
// reply type (templates instantiated with the concrete type, such as a stream's reads) and one for
// google::protobuf::MessageLite, the base type through which the generated stub and server base
// serialize. The latter applies to every protobuf message that generated gRPC code carries in a
// program linking the schema library; a message of the lite runtime keeps libprotobuf's encoding.
//
// The build force-includes this header into every translation unit that links the schema library,
// so no unit can see gRPC's generic version for these types. It declares only; the definitions are
// in wire_traits.cpp.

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
ORVANTA_DECLARE_WIRE_TRAITS(google::protobuf, MessageLite)

#undef ORVANTA_DECLARE_WIRE_TRAITS

#endif  // __cplusplus
