// The payload of every call of RobotServiceMiddleware is the message's contract encoding.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include "orvanta/schema/contract.h"
#include "orvanta/schema/messages.h"
#include "orvanta/schema/payload_errors.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace robot::middleware::detail {
namespace {
std::mutex& WatchMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<const void*, std::optional<std::string>>& Watched() {
    static std::unordered_map<const void*, std::optional<std::string>> watched;
    return watched;
}
}  // namespace

PayloadWatch::PayloadWatch(const void* message) : _message(message) {
    std::lock_guard lock(WatchMutex());
    Watched()[message].reset();
}

PayloadWatch::~PayloadWatch() {
    std::lock_guard lock(WatchMutex());
    Watched().erase(_message);
}

std::optional<std::string> PayloadWatch::Error() const {
    std::lock_guard lock(WatchMutex());
    const auto it = Watched().find(_message);
    return it == Watched().end() ? std::nullopt : it->second;
}

void ReportPayloadError(const void* message, const std::string& error) {
    std::lock_guard lock(WatchMutex());
    const auto it = Watched().find(message);
    if (it != Watched().end() && !it->second) it->second = error;
}

}  // namespace robot::middleware::detail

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
        robot::middleware::detail::ReportPayloadError(message, parsed.Err().message);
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
