#pragma once
// The holders of the schema files' descriptors: one per file, each giving the file's descriptor,
// built by the runtime from the file's serialised descriptor on first use (with the descriptors of
// the files it imports). The descriptor lists the file's messages, enumerations and service in
// declaration order, each field by name and number.
//
//   const auto* file = robot::middleware::ota::OtaServiceReflection::Descriptor();
//   file->message_type(0)->name();   // "UpdateCheckRequest"
//
// Thread safety: Descriptor may be called from any thread; the descriptor never changes.

#include <google/protobuf/descriptor.h>

#include "common_types.pb.h"
#include "log_service.pb.h"
#include "mcs_service.pb.h"
#include "ota_service.pb.h"
#include "robot_service.pb.h"
#include "rps_service.pb.h"
#include "snmp_service.pb.h"

namespace robot::middleware {

namespace detail {
/// The descriptor of the file that declares the message `M`.
template <class M>
struct FileReflection {
    static const google::protobuf::FileDescriptor* Descriptor() { return M::descriptor()->file(); }
};
}  // namespace detail

/// robot_service.proto: the service, the handshake pair and the generic-call envelope; imports the
/// six other files.
struct RobotServiceReflection : detail::FileReflection<ClientInfoRequest> {};

namespace common {
/// common_types.proto; no dependencies.
struct CommonTypesReflection : detail::FileReflection<Empty> {};
}  // namespace common

namespace log {
/// log_service.proto; depends on common_types.proto.
struct LogServiceReflection : detail::FileReflection<FileRequest> {};
}  // namespace log

namespace ota {
/// ota_service.proto; no dependencies.
struct OtaServiceReflection : detail::FileReflection<UpdateCheckRequest> {};
}  // namespace ota

namespace rps {
/// rps_service.proto; depends on common_types.proto.
struct RpsServiceReflection : detail::FileReflection<RpsState> {};
}  // namespace rps

namespace snmp {
/// snmp_service.proto; no dependencies.
struct SnmpServiceReflection : detail::FileReflection<SnmpRequest> {};
}  // namespace snmp

namespace mcs {
/// mcs_service.proto; no dependencies.
struct McsServiceReflection : detail::FileReflection<NullRequest> {};
}  // namespace mcs

}  // namespace robot::middleware
