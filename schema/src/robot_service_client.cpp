#include "orvanta/schema/robot_service_client.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <fmt/format.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "robot_service.grpc.pb.h"

namespace robot::middleware {
namespace detail {

void KeepCallbackQueueAlive() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: reachable from this pointer until the process ends.
        static auto* anchor = new std::shared_ptr<grpc::Channel>(
            grpc::CreateChannel("unix:/nonexistent/orvanta-anchor", grpc::InsecureChannelCredentials()));
        // One callback-style call makes the channel take its reference on the shared queue.
        auto stub = RobotServiceMiddleware::NewStub(*anchor);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now());
        ClientInfoRequest request;
        ServerInfoResponse reply;
        Core::ManualResetEvent ended;
        stub->async()->ShakeHands(&context, &request, &reply, [&ended](grpc::Status) { ended.Set(); });
        ended.Wait();
    });
}

namespace {
thread_local int settlingDepth = 0;  // > 0 while this thread settles a call's result
}  // namespace

SettlingScope::SettlingScope() { ++settlingDepth; }
SettlingScope::~SettlingScope() { --settlingDepth; }

class Invoker {
public:
    explicit Invoker(std::shared_ptr<grpc::ChannelInterface> ch)
        : channel(std::move(ch)), stub(RobotServiceMiddleware::NewStub(channel)) {
        KeepCallbackQueueAlive();
    }
    Invoker(const Invoker&) = delete;
    Invoker& operator=(const Invoker&) = delete;
    // Whoever lets go of the last reference, the channel never goes on a thread that is settling a
    // call (a gRPC callback thread, where its teardown would tear down what runs the callback): there
    // it goes on the background pool.
    ~Invoker() {
        if (settlingDepth == 0) return;
        Core::BackgroundPool().Post([ch = std::move(channel), st = std::move(stub)]() mutable {
            st.reset();
            ch.reset();
        });
    }
    std::shared_ptr<grpc::ChannelInterface> channel;
    std::unique_ptr<RobotServiceMiddleware::Stub> stub;
};

void LetGoOfChannel(std::shared_ptr<const Invoker> invoker, bool) { invoker.reset(); }

void CallCore::Finish(grpc::Status s) {
    {
        std::lock_guard lock(mutex);
        status = std::move(s);
        done = true;
    }
    cv.notify_all();
}

void CallCore::BeginSettling(const grpc::Status& s) {
    std::lock_guard lock(mutex);
    status = s;
    settling = std::this_thread::get_id();
}

bool CallCore::WaitDone() const {
    std::unique_lock lock(mutex);
    // The condition variable is not const-qualified; waiting does not change the call's state.
    const_cast<std::condition_variable&>(cv).wait(lock, [&] { return done || settling == std::this_thread::get_id(); });
    return !done;
}

void CallCore::CancelOn(const std::stop_token& token) {
    if (token.stop_possible()) onCallerStop.emplace(token, std::function<void()>([this] { Cancel(); }));
}

namespace {
Metadata Copy(const std::multimap<grpc::string_ref, grpc::string_ref>& from) {
    Metadata out;
    for (const auto& [k, v] : from) out.emplace_back(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    return out;
}
}  // namespace

Metadata CallCore::Headers() const {
    WaitDone();
    return Copy(context.GetServerInitialMetadata());
}

Metadata CallCore::Trailers() const {
    WaitDone();
    return Copy(context.GetServerTrailingMetadata());
}

grpc::Status CallCore::WithPayloadError(grpc::Status s, const PayloadWatch& watch) {
    if (auto error = watch.Error()) return grpc::Status(grpc::StatusCode::INTERNAL, *error);
    return s;
}

Core::Error CallCore::FailureLocked() const {
    return ToError(status.ok() ? grpc::Status(grpc::StatusCode::UNKNOWN, "The call ended without its request stream")
                               : status);
}

namespace {

grpc::Status NoChannel() {
    return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "The stub has no channel");
}

bool ValidHeaderKey(const std::string& key) {
    if (key.empty() || key.rfind("grpc-", 0) == 0) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

bool ValidHeaderValue(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Applies the call options; a bad header gives the status that fails the call before it is sent.
std::optional<grpc::Status> Configure(grpc::ClientContext& context, const CallOptions& options) {
    for (const auto& [rawKey, value] : options.headers) {
        std::string key = rawKey;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool binary = key.size() > 4 && key.compare(key.size() - 4, 4, "-bin") == 0;
        if (!ValidHeaderKey(key))
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, fmt::format("Invalid request header key \"{}\"", rawKey));
        if (!binary && !ValidHeaderValue(value))
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                fmt::format("Invalid value of request header \"{}\"", rawKey));
        context.AddMetadata(key, value);
    }
    if (options.deadline) context.set_deadline(*options.deadline);
    context.set_wait_for_ready(options.waitForReady);
    return std::nullopt;
}

// Applies the options, then the call invoker's own settings; the status that fails the call before
// it is sent, if any.
std::optional<grpc::Status> Configure(grpc::ClientContext& context, const CallOptions& options,
                                      const CallInvoker& callInvoker, std::size_t method) {
    if (auto bad = Configure(context, options)) return bad;
    const MethodInfo& row = RobotServiceMiddlewareMethods()[method];
    grpc::Status prepared;
    try {
        prepared = callInvoker.PrepareCall(row, context);
    } catch (const std::exception& e) {
        prepared = grpc::Status(grpc::StatusCode::UNKNOWN, fmt::format("Preparing {} failed: {}", row.name, e.what()));
    } catch (...) {
        prepared = grpc::Status(grpc::StatusCode::UNKNOWN, fmt::format("Preparing {} failed", row.name));
    }
    if (!prepared.ok()) return prepared;
    return std::nullopt;
}

// Applies the options to a new call state; false (state already failed) when the call cannot start.
template <class State>
bool Prepare(State& state, const std::shared_ptr<const Invoker>& invoker, const CallOptions& options,
             const CallInvoker& callInvoker, std::size_t method) {
    if (!invoker) {
        state.Fail(NoChannel());
        return false;
    }
    if (auto bad = Configure(state.context, options, callInvoker, method)) {
        state.Fail(*bad);
        return false;
    }
    // The runtime channel behind the caller's reference (which may be a holder of its own).
    if (auto* runtime = dynamic_cast<grpc::Channel*>(invoker->channel.get())) state.channelHold = runtime->shared_from_this();
    state.CancelOn(options.cancellationToken);
    return true;
}

template <class R, class Call>
Core::Outcome<R> BlockingUnary(const std::shared_ptr<const CallInvoker>& callInvoker, std::size_t method,
                               const CallOptions& options, Call call) {
    const std::shared_ptr<const Invoker>& invoker = callInvoker->Wire();
    if (!invoker) return ToError(NoChannel());
    grpc::ClientContext context;
    if (auto bad = Configure(context, options, *callInvoker, method)) return ToError(*bad);
    std::optional<std::stop_callback<std::function<void()>>> cancel;
    if (options.cancellationToken.stop_possible())
        cancel.emplace(options.cancellationToken, std::function<void()>([&context] { context.TryCancel(); }));
    R reply;
    const PayloadWatch watch(&reply);
    const grpc::Status status = CallCore::WithPayloadError(call(*invoker->stub, &context, &reply), watch);
    cancel.reset();
    if (!status.ok()) return ToError(status);
    return reply;
}

template <class Q, class R, class Start>
AsyncUnaryCall<R> StartUnary(const std::shared_ptr<const CallInvoker>& callInvoker, std::size_t method,
                             const CallOptions& options, const Q& request, Start start) {
    std::shared_ptr<const Invoker> invoker = callInvoker->Wire();
    auto state = std::make_shared<UnaryCallStateFor<Q, R>>();
    if (!Prepare(*state, invoker, options, *callInvoker, method)) return AsyncUnaryCall<R>(state, nullptr);
    state->request = request;
    auto* raw = state.get();
    state->onTaskCancel.emplace(state->promise.StopToken(), std::function<void()>([raw] { raw->Cancel(); }));
    start(*invoker->stub, &state->context, &state->request, &state->reply,
          std::function<void(grpc::Status)>([state](grpc::Status s) { state->Complete(std::move(s)); }));
    return AsyncUnaryCall<R>(state, std::move(invoker));
}

template <class Q, class R, class Start>
ServerStreamingCall<R> StartServerStreaming(const std::shared_ptr<const CallInvoker>& callInvoker, std::size_t method,
                                            const CallOptions& options, const Q& request, Start start) {
    std::shared_ptr<const Invoker> invoker = callInvoker->Wire();
    auto state = std::make_shared<ReadStateFor<Q, R>>();
    if (!Prepare(*state, invoker, options, *callInvoker, method)) return ServerStreamingCall<R>(state, nullptr);
    state->request = request;
    state->self = state;
    start(*invoker->stub, &state->context, &state->request, static_cast<grpc::ClientReadReactor<R>*>(state.get()));
    state->StartRead(&state->buffer);
    state->StartCall();
    return ServerStreamingCall<R>(state, std::move(invoker));
}

template <class Q, class R, class Start>
ClientStreamingCall<Q, R> StartClientStreaming(const std::shared_ptr<const CallInvoker>& callInvoker,
                                               std::size_t method, const CallOptions& options, Start start) {
    std::shared_ptr<const Invoker> invoker = callInvoker->Wire();
    auto state = std::make_shared<WriteState<Q, R>>();
    if (!Prepare(*state, invoker, options, *callInvoker, method)) return ClientStreamingCall<Q, R>(state, nullptr);
    state->self = state;
    start(*invoker->stub, &state->context, &state->reply, static_cast<grpc::ClientWriteReactor<Q>*>(state.get()));
    state->holdReleased = false;
    state->AddHold();  // writes come from the caller's thread, outside the reactions
    state->StartCall();
    return ClientStreamingCall<Q, R>(state, std::move(invoker));
}

// The configuration's call invoker, applying the configuration's host name to every call.
class HostCallInvoker final : public CallInvoker {
public:
    HostCallInvoker(std::shared_ptr<const CallInvoker> inner, std::string host)
        : CallInvoker(*inner), _inner(std::move(inner)), _host(std::move(host)) {}
    grpc::Status PrepareCall(const MethodInfo& method, grpc::ClientContext& context) const override {
        grpc::Status prepared = _inner->PrepareCall(method, context);
        if (prepared.ok() && !_host.empty()) context.set_authority(_host);
        return prepared;
    }

private:
    const std::shared_ptr<const CallInvoker> _inner;
    const std::string _host;
};

CallOptions MakeOptions(Metadata headers, std::optional<Deadline> deadline, std::stop_token token) {
    CallOptions options;
    options.headers = std::move(headers);
    options.deadline = deadline;
    options.cancellationToken = std::move(token);
    return options;
}

}  // namespace
}  // namespace detail

using Stub = RobotServiceMiddleware::Stub;

const std::array<MethodInfo, 74>& RobotServiceMiddlewareMethods() {
#define ORVANTA_METHOD_ROW(Name, Kind, Q, R)                                                                  \
    MethodInfo{#Name, MethodKind::Kind, "/robot.middleware.RobotServiceMiddleware/" #Name, Q::descriptor(), \
               R::descriptor(), kServiceFullName},
    static const std::array<MethodInfo, 74> table = {ORVANTA_RSM_METHODS(ORVANTA_METHOD_ROW)};
#undef ORVANTA_METHOD_ROW
    return table;
}

const google::protobuf::ServiceDescriptor* RobotServiceMiddlewareDescriptor() {
    return ClientInfoRequest::descriptor()->file()->service(0);
}

CallInvoker::CallInvoker(std::shared_ptr<grpc::ChannelInterface> channel) {
    if (channel) _wire = std::make_shared<const detail::Invoker>(std::move(channel));
}

CallInvoker::~CallInvoker() = default;

std::shared_ptr<grpc::ChannelInterface> CallInvoker::Channel() const { return _wire ? _wire->channel : nullptr; }

grpc::Status CallInvoker::PrepareCall(const MethodInfo&, grpc::ClientContext&) const { return grpc::Status::OK; }

RobotServiceMiddlewareClient::RobotServiceMiddlewareClient() : _invoker(std::make_shared<const CallInvoker>()) {}

RobotServiceMiddlewareClient::RobotServiceMiddlewareClient(std::shared_ptr<grpc::ChannelInterface> channel)
    : _invoker(std::make_shared<const CallInvoker>(std::move(channel))) {}

RobotServiceMiddlewareClient::RobotServiceMiddlewareClient(std::shared_ptr<const CallInvoker> callInvoker)
    : _invoker(callInvoker ? std::move(callInvoker) : std::make_shared<const CallInvoker>()) {}

RobotServiceMiddlewareClient::RobotServiceMiddlewareClient(ClientConfiguration configuration)
    : _invoker(std::make_shared<const detail::HostCallInvoker>(
          configuration.callInvoker ? std::move(configuration.callInvoker) : std::make_shared<const CallInvoker>(),
          std::move(configuration.host))) {}

std::unique_ptr<RobotServiceMiddlewareClient> RobotServiceMiddlewareClient::NewInstance(ClientConfiguration configuration) {
    return std::make_unique<RobotServiceMiddlewareClient>(std::move(configuration));
}

RobotServiceMiddlewareClient::~RobotServiceMiddlewareClient() = default;

void RobotServiceMiddlewareClient::SetChannel(std::shared_ptr<grpc::ChannelInterface> channel) {
    std::shared_ptr<const CallInvoker> next = std::make_shared<const CallInvoker>(std::move(channel));
    std::lock_guard lock(_mutex);
    _invoker.swap(next);
    // The previous invoker dies with the last call that still holds its channel.
}

std::shared_ptr<grpc::ChannelInterface> RobotServiceMiddlewareClient::Channel() const {
    return CurrentInvoker()->Channel();
}

std::shared_ptr<const CallInvoker> RobotServiceMiddlewareClient::CurrentInvoker() const {
    std::lock_guard lock(_mutex);
    return _invoker;
}

#define ORVANTA_CLIENT_DEFINE_Unary(Name, Q, R)                                                                  \
    Core::Outcome<R> RobotServiceMiddlewareClient::Name(const Q& request, const CallOptions& options) {          \
        return detail::BlockingUnary<R>(CurrentInvoker(), MethodIndex::Name, options, [&](Stub& stub, grpc::ClientContext* c, R* r) { \
            return stub.Name(c, request, r);                                                                    \
        });                                                                                                     \
    }                                                                                                           \
    Core::Outcome<R> RobotServiceMiddlewareClient::Name(const Q& request, Metadata headers,                     \
                                                        std::optional<Deadline> deadline, std::stop_token token) { \
        return Name(request, detail::MakeOptions(std::move(headers), deadline, std::move(token)));             \
    }                                                                                                           \
    AsyncUnaryCall<R> RobotServiceMiddlewareClient::Name##Async(const Q& request, const CallOptions& options) { \
        return detail::StartUnary<Q, R>(CurrentInvoker(), MethodIndex::Name, options, request,                                    \
                                        [](Stub& stub, grpc::ClientContext* c, const Q* q, R* r,                \
                                           std::function<void(grpc::Status)> done) {                            \
                                            stub.async()->Name(c, q, r, std::move(done));                       \
                                        });                                                                     \
    }                                                                                                           \
    AsyncUnaryCall<R> RobotServiceMiddlewareClient::Name##Async(const Q& request, Metadata headers,             \
                                                                std::optional<Deadline> deadline,               \
                                                                std::stop_token token) {                        \
        return Name##Async(request, detail::MakeOptions(std::move(headers), deadline, std::move(token)));      \
    }
#define ORVANTA_CLIENT_DEFINE_ServerStreaming(Name, Q, R)                                                        \
    ServerStreamingCall<R> RobotServiceMiddlewareClient::Name(const Q& request, const CallOptions& options) {    \
        return detail::StartServerStreaming<Q, R>(                                                              \
            CurrentInvoker(), MethodIndex::Name, options, request,                                              \
            [](Stub& stub, grpc::ClientContext* c, const Q* q, grpc::ClientReadReactor<R>* reactor) {           \
                stub.async()->Name(c, q, reactor);                                                              \
            });                                                                                                 \
    }                                                                                                           \
    ServerStreamingCall<R> RobotServiceMiddlewareClient::Name(const Q& request, Metadata headers,               \
                                                              std::optional<Deadline> deadline,                 \
                                                              std::stop_token token) {                          \
        return Name(request, detail::MakeOptions(std::move(headers), deadline, std::move(token)));             \
    }
#define ORVANTA_CLIENT_DEFINE_ClientStreaming(Name, Q, R)                                                        \
    ClientStreamingCall<Q, R> RobotServiceMiddlewareClient::Name(const CallOptions& options) {                  \
        return detail::StartClientStreaming<Q, R>(                                                              \
            CurrentInvoker(), MethodIndex::Name, options, [](Stub& stub, grpc::ClientContext* c, R* r, grpc::ClientWriteReactor<Q>* reactor) { \
                stub.async()->Name(c, r, reactor);                                                              \
            });                                                                                                 \
    }                                                                                                           \
    ClientStreamingCall<Q, R> RobotServiceMiddlewareClient::Name(Metadata headers, std::optional<Deadline> deadline, \
                                                                 std::stop_token token) {                       \
        return Name(detail::MakeOptions(std::move(headers), deadline, std::move(token)));                      \
    }
#define ORVANTA_CLIENT_DEFINE(Name, Kind, Q, R) ORVANTA_CLIENT_DEFINE_##Kind(Name, Q, R)

ORVANTA_RSM_METHODS(ORVANTA_CLIENT_DEFINE)

}  // namespace robot::middleware
