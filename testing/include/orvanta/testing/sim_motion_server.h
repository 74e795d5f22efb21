#pragma once
// The simulated robot's motion side: a gRPC server of robot.middleware.RobotServiceMiddleware on
// loopback, built on the generated server base (every method in its raw callback form, so each
// request is recorded byte for byte as it arrived).
//
// Every method answers Unimplemented with an empty detail, exactly like the generated base, until
// a test scripts it:
//
//   SimMotionServer server;
//   server.Start("127.0.0.1", 0);                          // port 0: a free port; see Port()
//   server.On("ShakeHands").Reply(serverInfo);             // typed reply, encoded by the contract
//   server.On("GetCommonStatus").Fail(grpc::StatusCode::UNAVAILABLE, "down").Delay(50ms);
//   server.On("GenericCall").Handle<GenericRequest, GenericResponse>([](const GenericRequest& q) { ... });
//   server.On("SubscribeDualBatteryStatus").Stream({update1, update2});   // then OK
//   server.On("ShakeHands").Hang();                         // never answers
//   ... run the client ...
//   server.WaitForCalls("ShakeHands", 1);
//   auto calls = server.Calls("ShakeHands");               // method, raw bytes, deadline, headers
//
// Threads and locks: gRPC's callback threads run the handlers; a scripted delay runs on the SDK's
// background pool and ends at once when the server stops; a hung call holds no thread. One mutex guards the scripts and the
// recordings; handlers run without it. Stop (also from the destructor) cancels what is in flight,
// waits until every call has ended and is idempotent; it must not be called from inside a handler.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "orvanta/schema/contract.h"

namespace Quorvel::OrvantaBot::Testing {

/// One call as the server received it.
struct RecordedCall {
    std::string method;                  // e.g. "ShakeHands"
    std::vector<std::string> requests;   // raw payloads: one, or each message of a client stream
    std::optional<std::chrono::system_clock::time_point> deadline;  // none: the call had no deadline
    std::multimap<std::string, std::string> headers;  // request headers (runtime's own left out)
    bool requestStreamComplete = false;  // client streaming: the client completed its stream
    bool cancelledByClient = false;      // streaming: the client cancelled the call

    const std::string& Request() const {
        static const std::string kNone;
        return requests.empty() ? kNone : requests.front();
    }
    /// The request (or the i-th streamed request) parsed as T; throws when it does not parse.
    template <class T>
    T RequestAs(std::size_t i = 0) const {
        return robot::middleware::contract::Parse<T>(i < requests.size() ? requests[i] : std::string()).Value();
    }
};

/// Computes the answer of a unary or client-streaming call: fills `reply` (raw payload) and
/// returns the status to end the call with.
using UnaryHandler = std::function<grpc::Status(const RecordedCall& call, std::string& reply)>;
/// Computes the replies of a server-streaming call, then the status that ends it.
using StreamHandler = std::function<grpc::Status(const RecordedCall& call, std::vector<std::string>& replies)>;

class SimMotionServer;

/// The script of one method; every setter returns the script for chaining and replaces what it sets.
class MethodScript {
public:
    /// Answer with `reply` (unary and client-streaming methods).
    MethodScript& Reply(const google::protobuf::Message& reply);
    MethodScript& ReplyBytes(std::string payload);
    /// Send these replies in order, then end the call (server-streaming methods).
    MethodScript& Stream(const std::vector<const google::protobuf::Message*>& replies);
    template <class R>
    MethodScript& Stream(const std::vector<R>& replies) {
        std::vector<const google::protobuf::Message*> pointers;
        for (const auto& r : replies) pointers.push_back(&r);
        return Stream(pointers);
    }
    /// End the call with this status instead of OK (after the streamed replies, if any).
    MethodScript& Fail(grpc::StatusCode code, std::string detail = {});
    /// Wait this long before answering (before the first streamed reply).
    MethodScript& Delay(std::chrono::milliseconds delay);
    /// Wait a time drawn per call, uniformly from [min, max], before answering (unary methods).
    MethodScript& Delay(std::chrono::milliseconds min, std::chrono::milliseconds max);
    /// Server-streaming methods: after the streamed replies keep the call open until the client
    /// cancels it (recorded as cancelledByClient) or the server stops.
    MethodScript& HoldOpen();
    /// Client-streaming methods: answer once `messages` messages have arrived, without waiting for
    /// the client to complete its stream (the robot ends the call early); 0 waits for the end.
    MethodScript& AnswerAfterMessages(std::size_t messages);
    /// Client-streaming methods: once `messages` messages have arrived, read nothing more and never
    /// answer (a robot that stops reading); the call stays open until the client cancels it
    /// (recorded as cancelledByClient) or the server stops. Holds no thread while it waits.
    MethodScript& StopReadingAfter(std::size_t messages);
    /// Never answer (unary and server-streaming methods): the call stays open until the client
    /// cancels it or its deadline passes (then it ends Cancelled) or the server stops (Unavailable).
    /// Holds no thread while it waits.
    MethodScript& Hang();
    /// Compute the answer per call.
    MethodScript& Handle(UnaryHandler handler);
    MethodScript& HandleStream(StreamHandler handler);
    /// Typed handler: the request parsed by the contract (a request that does not parse ends the
    /// call with Internal), the reply encoded by it.
    template <class Q, class R>
    MethodScript& Handle(std::function<R(const Q&)> handler) {
        return Handle([handler = std::move(handler)](const RecordedCall& call, std::string& reply) {
            auto request = robot::middleware::contract::Parse<Q>(call.Request());
            if (!request) return grpc::Status(grpc::StatusCode::INTERNAL, request.Err().message);
            reply = robot::middleware::contract::Encode(handler(request.Value()));
            return grpc::Status::OK;
        });
    }

    struct Behaviour {
        bool scripted = false;
        std::string reply;
        std::vector<std::string> stream;
        grpc::Status status = grpc::Status::OK;
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds delayMax{0};  // above delay: drawn per call from [delay, delayMax]
        bool hang = false;
        bool holdOpen = false;
        std::size_t answerAfterMessages = 0;
        std::size_t stopReadingAfter = 0;
        UnaryHandler unary;
        StreamHandler streaming;
    };

private:
    friend class SimMotionServer;
    MethodScript(std::mutex& mutex, Behaviour& behaviour) : _mutex(mutex), _b(behaviour) {}
    template <class F>
    MethodScript& Change(F f);
    std::mutex& _mutex;
    Behaviour& _b;
};

class SimMotionServer {
public:
    static constexpr const char* kDefaultHost = "127.0.0.103";
    static constexpr int kDefaultPort = 50051;

    SimMotionServer();
    ~SimMotionServer();
    SimMotionServer(const SimMotionServer&) = delete;
    SimMotionServer& operator=(const SimMotionServer&) = delete;

    /// Listens on host:port (port 0: a free one). Throws std::runtime_error when it cannot bind or
    /// is already running.
    void Start(std::string host = kDefaultHost, int port = kDefaultPort);
    /// Cancels the calls in flight, waits until they have ended and closes the port. Idempotent.
    void Stop();
    /// Stops and starts again on the same host and port (a robot that reboots); the scripts and
    /// recordings stay.
    void Restart();
    bool Running() const;
    std::string Host() const;
    int Port() const;
    /// "host:port".
    std::string Address() const;

    /// The script of `method` (its name as the schema spells it); throws std::invalid_argument for a
    /// name that is not a method of the service.
    MethodScript On(std::string_view method);
    /// Forgets every script (all methods answer Unimplemented again) and every recorded call.
    void Reset();

    /// The recorded calls, in arrival order; only those of `method` when given.
    std::vector<RecordedCall> Calls(std::string_view method = {}) const;
    /// Waits until `count` calls of `method` (any method when empty) have arrived; false on time-out.
    bool WaitForCalls(std::string_view method, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::shared_ptr<Impl> _impl;
};

}  // namespace Quorvel::OrvantaBot::Testing
