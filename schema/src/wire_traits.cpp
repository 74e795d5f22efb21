// The payload of every call of RobotServiceMiddleware is the message's contract encoding.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include "orvanta/schema/contract.h"
#include "orvanta/schema/messages.h"

namespace {

grpc::Status SerializePayload(const google::protobuf::Message& message, grpc::ByteBuffer* buffer, bool* ownBuffer) {
    const std::string bytes = robot::middleware::contract::Encode(message);
    grpc::Slice slice(bytes);
    *buffer = grpc::ByteBuffer(&slice, 1);
    *ownBuffer = true;
    return grpc::Status::OK;
}

grpc::Status DeserializePayload(grpc::ByteBuffer* buffer, google::protobuf::Message* message) {
    std::string bytes;
    if (buffer->Valid()) {
        std::vector<grpc::Slice> slices;
        if (!buffer->Dump(&slices).ok()) return grpc::Status(grpc::StatusCode::INTERNAL, "Unreadable payload");
        bytes.reserve(buffer->Length());
        for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
        buffer->Clear();
    }
    message->Clear();
    auto parsed = robot::middleware::contract::detail::ParseFresh(*message, bytes);
    if (!parsed) {
        message->Clear();  // no partial message reaches the caller
        return grpc::Status(grpc::StatusCode::INTERNAL, parsed.Err().message);
    }
    return grpc::Status::OK;
}

}  // namespace

#define ORVANTA_DEFINE_WIRE_TRAITS(Ns, Name)                                                                 \
    grpc::Status grpc::SerializationTraits<::Ns::Name, void>::Serialize(const ::Ns::Name& message,         \
                                                                       grpc::ByteBuffer* buffer,         \
                                                                       bool* ownBuffer) {                \
        return SerializePayload(message, buffer, ownBuffer);                                             \
    }                                                                                                    \
    grpc::Status grpc::SerializationTraits<::Ns::Name, void>::Deserialize(grpc::ByteBuffer* buffer,       \
                                                                         ::Ns::Name* message) {          \
        return DeserializePayload(buffer, message);                                                      \
    }

ORVANTA_RSM_MESSAGES(ORVANTA_DEFINE_WIRE_TRAITS)
