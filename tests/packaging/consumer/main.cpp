// Checks, in a program of its own linked with the SDK, that its own messages and service keep gRPC's
// stock protobuf serialization while the middleware's messages keep the SDK's wire contract.
// Exit status 0 when every check holds; each failed check is printed.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/byte_buffer.h>

#include "gauge.grpc.pb.h"
#include "orvanta/schema/messages.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

std::string Bytes(grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string out;
    if (buffer.Dump(&slices).ok())
        for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

template <class T, class M>
std::string Serialized(const M& message) {
    grpc::ByteBuffer buffer;
    bool own = false;
    const grpc::Status status = grpc::SerializationTraits<T>::Serialize(message, &buffer, &own);
    return status.ok() ? Bytes(buffer) : std::string("<failed>");
}

template <class T, class M>
bool Deserializes(const std::string& bytes, M* message) {
    grpc::Slice slice(bytes);
    grpc::ByteBuffer buffer(&slice, 1);
    return grpc::SerializationTraits<T>::Deserialize(&buffer, message).ok();
}

class EchoService final : public gauge::Gauge::Service {
    grpc::Status Echo(grpc::ServerContext*, const gauge::Reading* request, gauge::Reading* reply) override {
        *reply = *request;
        return grpc::Status::OK;
    }
};

}  // namespace

int main() {
    gauge::Reading reading;
    reading.set_value(-0.0);  // libprotobuf writes a negative zero; the SDK's contract leaves it out
    reading.set_label("pressure");
    const std::string stock = reading.SerializeAsString();

    // The message type itself and the base type through which generated code serializes.
    Check(Serialized<gauge::Reading>(reading) == stock, "own message: libprotobuf's bytes");
    Check(Serialized<grpc::protobuf::MessageLite>(static_cast<const grpc::protobuf::MessageLite&>(reading)) == stock,
          "own message through the generated code's base type: libprotobuf's bytes");
    // libprotobuf refuses a text field that is not UTF-8; the SDK's contract would take it.
    gauge::Reading parsed;
    Check(!Deserializes<gauge::Reading>(std::string("\x12\x02\xC3\x28", 4), &parsed),
          "own message: invalid UTF-8 refused as libprotobuf does");
    Check(!Deserializes<grpc::protobuf::MessageLite>(std::string("\x12\x02\xC3\x28", 4),
                                                     static_cast<grpc::protobuf::MessageLite*>(&parsed)),
          "own message through the base type: invalid UTF-8 refused as libprotobuf does");

    // A call of its own service over loopback: the negative zero travels both ways.
    EchoService service;
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    const auto server = builder.BuildAndStart();
    Check(server != nullptr && port != 0, "own server starts");
    if (server && port != 0) {
        auto stub = gauge::Gauge::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        gauge::Reading echoed;
        const grpc::Status status = stub->Echo(&context, reading, &echoed);
        Check(status.ok(), "own service call succeeds");
        Check(echoed.label() == "pressure" && echoed.value() == 0.0 && std::signbit(echoed.value()),
              "own service call: the negative zero comes back");
        server->Shutdown(std::chrono::system_clock::now());
    }

    // The middleware's messages keep the contract in the same program.
    robot::middleware::mcs::ChargePileCalibrationRequest calibration;
    calibration.mutable_offset()->set_x(-0.0);
    calibration.set_from(robot::middleware::mcs::joy_control);
    Check(Serialized<robot::middleware::mcs::ChargePileCalibrationRequest>(calibration) ==
              robot::middleware::contract::Encode(calibration),
          "middleware message: the contract's bytes");
    Check(robot::middleware::contract::Encode(calibration) != calibration.SerializeAsString(),
          "middleware message: the contract differs from libprotobuf here");

    if (failures == 0) std::puts("consumer: every check holds");
    return failures == 0 ? 0 : 1;
}
