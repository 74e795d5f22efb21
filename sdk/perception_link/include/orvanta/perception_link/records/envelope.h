#pragma once
// The envelope records: a received envelope as the router reads it, what reply matching reads of
// a reply, and the body of a refused opening handshake.

#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// A received envelope as the router reads it. `args`, `result`, `msg` and `values` are never
/// filled: whoever needs the content of "msg" takes it from the raw text.
struct ServiceMessage {
    Text op;
    Text service;
    Text topic;
    Text type;
    Text timestamp;
    Text id;
    Json::RawJson args;
    Json::RawJson result;
    Json::RawJson msg;
    Text request_type;
    Text reply_type;
    bool success = false;
    Text message;
    Text from;
    Text to;
    Json::RawJson values;
    ORVANTA_JSON_RECORD(ServiceMessage, op, service, topic, type, timestamp, id, request_type, reply_type, success,
                        message, from, to)
};

/// What reply matching reads of a reply.
struct ServiceResponseBase {
    Text op;
    Text service;
    Text id;
    Text timestamp;
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(ServiceResponseBase, op, service, id, timestamp, success, message)
};

/// The body with which the perception computer refuses an opening handshake.
struct HandshakeErrorInfo {
    std::string error;
    std::string message;
    std::string sn;  // the device serial number
    bool success = false;
    ORVANTA_JSON_RECORD(HandshakeErrorInfo, error, message, sn, success)
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
