#pragma once
// RobotServiceMiddlewareClient: the client stub of robot.middleware.RobotServiceMiddleware, and the
// in-flight call handles it returns.
//
// Call shapes, for a method X with request Q and reply R (the 74 methods come from the one method
// table in robot_service_methods.h):
//   blocking unary     Outcome<R> X(request, headers, deadline, cancellationToken)   convenience form
//                      Outcome<R> X(request, CallOptions)                           options form
//   async unary        AsyncUnaryCall<R> XAsync(request, ...)                       both forms
//   server streaming   ServerStreamingCall<R> X(request, ...)                       both forms
//   client streaming   ClientStreamingCall<Q, R> X(headers, deadline, token)        both forms, no request
// The convenience form builds CallOptions from its arguments (every other setting unset) and calls
// the options form through the virtual operation, so a stub that overrides an options form also
// receives the convenience calls of that name. Headers are sent with the call (keys lower-cased); a
// deadline is a point in time (UTC) after which the runtime gives the call up (none: no limit); a
// stop on the token cancels the call.
//
// Failures: a call that does not end with status OK yields the Error of ToError (rpc_status.h):
// its status code and detail, as text "Status(StatusCode=<Name>, Detail=\"<detail>\")". A payload
// that does not parse fails the call with Internal and delivers no message. A stub without a channel
// answers every call at once with Unimplemented; an invalid header fails the call with
// InvalidArgument before anything is sent.
//
// Constructors, in gRPC C++ terms: over a channel (grpc::ChannelInterface, e.g. grpc::CreateChannel);
// over a CallInvoker (a channel and what it applies to each call's grpc::ClientContext); without
// arguments (every call fails as not implemented); over a ClientConfiguration (a call invoker and a
// host name applied to every call as its authority, grpc::ClientContext::set_authority).
// NewInstance(configuration) makes a stub of the last kind. The stub holds nothing but its call
// invoker (behind one mutex, for SetChannel).
//
// Threads and locks: the stub starts no thread. Blocking forms run on the caller's thread; the
// handles' results are settled on gRPC's callback threads (continuations given Inline() run there:
// keep them short). Several threads may call through one stub at once. SetChannel may run
// concurrently with calls: each call takes the channel and generated stub in force when it starts
// and holds them (shared ownership) until it has ended, so replacing or dropping the channel never
// frees what a running call uses. One mutex guards the current channel; no lock is held while a call
// runs.
//
// Handles are RAII: destroying (or releasing) a handle cancels its call if it is still running and
// waits until the runtime is done with it. Keep the handle while you await its results. A
// default-constructed handle holds no call; only assignment and destruction may be used on it.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/impl/codegen/channel_interface.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/status.h>

#include "orvanta/core/task.h"
#include "orvanta/schema/messages.h"
#include "orvanta/schema/payload_errors.h"
#include "orvanta/schema/robot_service_methods.h"
#include "orvanta/schema/rpc_status.h"

namespace robot::middleware {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;

using Deadline = std::chrono::system_clock::time_point;
using Metadata = std::vector<std::pair<std::string, std::string>>;

/// Settings of one call (the options form).
struct CallOptions {
    // Not an aggregate, so a braced header list always selects the convenience form.
    CallOptions() {}  // NOLINT(modernize-use-equals-default)

    Metadata headers;                 // request headers; default none
    std::optional<Deadline> deadline; // default none: no time limit of the call's own
    std::stop_token cancellationToken;// default: never fires
    bool waitForReady = false;        // wait for the channel instead of failing fast (default off)
};

/// The runtime's method kinds.
enum class MethodKind { Unary = 0, ClientStreaming = 1, ServerStreaming = 2 };

/// One row of the method table (the method descriptor). Its request and reply travel through the
/// wire traits of their types (wire_traits.h), the marshallers of the service.
struct MethodInfo {
    const char* name;  // as the schema spells it, e.g. "GenericCall"
    MethodKind kind;
    const char* path;  // "/robot.middleware.RobotServiceMiddleware/GenericCall"
    const google::protobuf::Descriptor* request;
    const google::protobuf::Descriptor* reply;
    const char* service;  // the service full name
};

inline constexpr const char* kServiceFullName = "robot.middleware.RobotServiceMiddleware";

/// The method table: 74 rows in the order the schema declares them. Built once, read-only.
const std::array<MethodInfo, 74>& RobotServiceMiddlewareMethods();

/// The service descriptor: the first and only service of robot_service.proto.
const google::protobuf::ServiceDescriptor* RobotServiceMiddlewareDescriptor();

/// Each method's row in the table: RobotServiceMiddlewareMethods()[MethodIndex::ShakeHands].
struct MethodIndex {
#define ORVANTA_METHOD_INDEX(Name, Kind, Q, R) Name,
    enum : std::size_t { ORVANTA_RSM_METHODS(ORVANTA_METHOD_INDEX) };
#undef ORVANTA_METHOD_INDEX
};

namespace detail {

class Invoker;  // one channel with its generated stub, shared by the calls that use it

/// gRPC 1.51 runs every callback-style call and server on one shared completion queue with worker
/// threads, which it tears down when its last user goes and builds again for the next; that
/// teardown races its own threads (a double free). The first call of this makes one idle channel
/// hold that queue for the life of the process. The client and the simulated robot call it before
/// they use gRPC. Thread-safe.
void KeepCallbackQueueAlive();

/// Lets go of a channel reference. Dropping the last one on a thread that is settling a call (a
/// gRPC callback thread) would tear down what runs the callback: the channel then goes on the
/// background pool (the invoker sees to it, whichever reference is the last).
void LetGoOfChannel(std::shared_ptr<const Invoker> invoker, bool onCallbackThread);

/// Marks the calling thread as settling a call's result for the scope's life (nestable).
struct SettlingScope {
    SettlingScope();
    ~SettlingScope();
    SettlingScope(const SettlingScope&) = delete;
    SettlingScope& operator=(const SettlingScope&) = delete;
};

/// What every in-flight call shares: its context and its end status. The call's channel and stub
/// are held by its handle (which outlives the call), never by this state, which gRPC's callback
/// threads may destroy; only the runtime's channel object itself is held here as long as the context
/// holds it.
struct CallCore {
    // The runtime channel the context refers to, let go only after the context (declared first,
    // destroyed last): the context's own reference is dropped inside the gRPC library, where no
    // sanitizer sees the count change; were it the last one, the channel would be freed with no
    // visible order to the other threads' use of it. The channel lives no longer than the context
    // kept it alive anyway.
    std::shared_ptr<grpc::ChannelInterface> channelHold;
    grpc::ClientContext context;
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    grpc::Status status;
    std::thread::id settling;  // the thread settling the call's result, until done
    std::optional<std::stop_callback<std::function<void()>>> onCallerStop;

    virtual ~CallCore() = default;
    /// Records the end of the call and wakes every waiter.
    void Finish(grpc::Status s);
    /// Records the end status and marks the calling thread as the one settling the result
    /// (continuations that run inline there may release the handle without waiting for themselves).
    void BeginSettling(const grpc::Status& s);
    /// Waits until the call has ended and its result is settled; true when it returned early
    /// because the calling thread is the one settling the result.
    bool WaitDone() const;
    void Cancel() { context.TryCancel(); }
    /// Gives up what keeps a cancelled call from ending (a client stream's hold).
    virtual void LetGo() {}
    /// Cancels the call when `token` stops.
    void CancelOn(const std::stop_token& token);
    Metadata Headers() const;
    Metadata Trailers() const;
    /// The error of the ended call; the caller holds `mutex`.
    Core::Error FailureLocked() const;
    /// The end status, with a reply payload that failed to parse reported as Internal.
    static grpc::Status WithPayloadError(grpc::Status s, const PayloadWatch& watch);
};

template <class R>
struct UnaryCallState : CallCore {
    R reply;
    PayloadWatch replyWatch{&reply};
    Core::Promise<R> promise;
    std::optional<std::stop_callback<std::function<void()>>> onTaskCancel;

    void Complete(grpc::Status s) {
        const SettlingScope settlingHere;
        s = WithPayloadError(std::move(s), replyWatch);
        BeginSettling(s);
        if (s.ok()) promise.SetValue(std::move(reply));
        else promise.SetError(ToError(s));
        Finish(std::move(s));
    }
    void Fail(grpc::Status s) { Complete(std::move(s)); }
};
template <class Q, class R>
struct UnaryCallStateFor : UnaryCallState<R> {
    Q request;
};

template <class R>
struct ReadState : CallCore, grpc::ClientReadReactor<R> {
    R buffer;
    PayloadWatch bufferWatch{&buffer};
    std::deque<R> queue;
    std::shared_ptr<ReadState> self;  // alive until OnDone
    std::function<void()> onReadable;  // armed by NotifyWhenReadable; run once, without the lock

    void OnReadDone(bool ok) override {
        const SettlingScope settlingHere;
        if (!ok) {
            // The stream ended (OnDone follows with the status), or a reply did not parse: then the
            // call is over for us and the server is told so.
            if (bufferWatch.Error()) Cancel();
            return;
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(buffer));
        }
        cv.notify_all();
        buffer = R();
        this->StartRead(&buffer);
        FireReadable();
    }
    void OnDone(const grpc::Status& s) override {
        const SettlingScope settlingHere;
        auto keep = std::move(self);
        Finish(WithPayloadError(s, bufferWatch));
        FireReadable();
    }
    void FireReadable() {
        std::function<void()> fire;
        {
            std::lock_guard lock(mutex);
            fire.swap(onReadable);
        }
        if (fire) fire();
    }
    void Fail(grpc::Status s) { Finish(std::move(s)); }
};
template <class Q, class R>
struct ReadStateFor : ReadState<R> {
    Q request;
};

template <class Q, class R>
struct WriteState : CallCore, grpc::ClientWriteReactor<Q> {
    Q buffer;
    R reply;
    PayloadWatch replyWatch{&reply};
    Core::Promise<R> promise;
    std::shared_ptr<WriteState> self;  // alive until OnDone
    bool writing = false;
    bool failed = false;      // a write failed: the call is over
    bool completed = false;   // the request stream was completed
    bool completeDone = false;
    bool holdReleased = true;  // until the call starts with its hold
    std::function<void(bool)> onWritten;    // WriteAsync's, until its write has ended
    std::function<void(bool)> onCompleted;  // CompleteAsync's, until the end has been sent

    void OnWriteDone(bool ok) override {
        std::function<void(bool)> written;
        {
            std::lock_guard lock(mutex);
            writing = false;
            failed = failed || !ok;
            written.swap(onWritten);
        }
        cv.notify_all();
        if (!ok) ReleaseHold();
        if (written) written(ok);
    }
    void OnWritesDoneDone(bool ok) override {
        std::function<void(bool)> sent;
        {
            std::lock_guard lock(mutex);
            completeDone = true;
            sent.swap(onCompleted);
        }
        cv.notify_all();
        ReleaseHold();
        if (sent) sent(ok);
    }
    void OnDone(const grpc::Status& s) override {
        auto keep = std::move(self);
        Fail(s);
    }
    void Fail(grpc::Status s) {
        const SettlingScope settlingHere;
        s = WithPayloadError(std::move(s), replyWatch);
        BeginSettling(s);
        if (s.ok()) promise.SetValue(std::move(reply));
        else promise.SetError(ToError(s));
        Finish(std::move(s));
    }
    void LetGo() override { ReleaseHold(); }
    void ReleaseHold() {
        {
            std::lock_guard lock(mutex);
            if (holdReleased) return;
            holdReleased = true;
        }
        this->RemoveHold();
    }
};

}  // namespace detail

/// What every in-flight call handle offers; `State` is the call's shared state.
template <class State>
class CallHandle {
public:
    CallHandle() = default;
    CallHandle(std::shared_ptr<State> state, std::shared_ptr<const detail::Invoker> invoker)
        : _s(std::move(state)), _invoker(std::move(invoker)) {}
    CallHandle(CallHandle&&) noexcept = default;
    CallHandle& operator=(CallHandle&& other) noexcept {
        if (this != &other) {
            Release();
            _s = std::move(other._s);
            _invoker = std::move(other._invoker);
        }
        return *this;
    }
    ~CallHandle() { Release(); }

    /// Blocks until the call has ended; its status.
    grpc::Status GetStatus() const {
        _s->WaitDone();
        std::lock_guard lock(_s->mutex);
        return _s->status;
    }
    /// Block until the call has ended; the server's response headers and trailers. The headers too
    /// wait for the end: gRPC's unary callback call tells of them only then, and the streaming
    /// calls keep to the same rule.
    Metadata ResponseHeaders() const { return _s->Headers(); }
    Metadata GetTrailers() const { return _s->Trailers(); }
    void Cancel() const { _s->Cancel(); }
    /// Cancels the call if it is still open and waits until it has ended; the results stay
    /// readable. Idempotent.
    void Release() {
        if (!_s) return;
        _s->Cancel();
        _s->LetGo();
        const bool early = _s->WaitDone();
        if (_invoker) detail::LetGoOfChannel(std::move(_invoker), early);
    }

protected:
    std::shared_ptr<State> _s;
    std::shared_ptr<const detail::Invoker> _invoker;  // the call's channel and stub, for its whole life
};

/// An asynchronous unary call in flight.
template <class R>
class AsyncUnaryCall : public CallHandle<detail::UnaryCallState<R>> {
public:
    using CallHandle<detail::UnaryCallState<R>>::CallHandle;

    /// The reply, or the call's Error; RequestCancel on the task cancels the call.
    Core::Task<R> ResponseAsync() const { return this->_s->promise.GetTask(); }
};

/// A server-streaming call in flight: its replies are read one at a time.
template <class R>
class ServerStreamingCall : public CallHandle<detail::ReadState<R>> {
public:
    using CallHandle<detail::ReadState<R>>::CallHandle;

    /// Waits for the next reply: the message; nothing when the server ended the stream with OK; the
    /// call's Error otherwise. A stop on `token` cancels the call (the wait then ends with the
    /// Cancelled error once the runtime confirms). One reader at a time.
    Core::Outcome<std::optional<R>> Next(std::stop_token token = {}) {
        auto& s = this->_s;
        std::optional<std::stop_callback<std::function<void()>>> cancel;
        if (token.stop_possible()) cancel.emplace(token, std::function<void()>([state = s] { state->Cancel(); }));
        std::unique_lock lock(s->mutex);
        s->cv.wait(lock, [&] { return !s->queue.empty() || s->done; });
        if (!s->queue.empty()) {
            std::optional<R> next(std::move(s->queue.front()));
            s->queue.pop_front();
            return next;
        }
        if (s->status.ok()) return std::optional<R>();
        return ToError(s->status);
    }
    /// For a reader that does not block: false when Next would return at once (a reply waits or the
    /// call has ended; `onReadable` is dropped); otherwise keeps `onReadable` and runs it once, on a
    /// gRPC callback thread, when a reply has arrived or the call has ended. Keep it short; never
    /// release the handle inside it (the call cannot end while it runs). One reader at a time.
    bool NotifyWhenReadable(std::function<void()> onReadable) {
        auto& s = this->_s;
        std::lock_guard lock(s->mutex);
        if (!s->queue.empty() || s->done) return false;
        s->onReadable = std::move(onReadable);
        return true;
    }
};

/// A client-streaming call in flight: write the requests, complete the stream, await the reply.
template <class Q, class R>
class ClientStreamingCall : public CallHandle<detail::WriteState<Q, R>> {
public:
    using CallHandle<detail::WriteState<Q, R>>::CallHandle;

    /// Writes one request; returns once the runtime has taken it. One write at a time (a second
    /// writer waits). Fails with the call's Error when the call has ended, and with InvalidArgument
    /// after Complete.
    Core::Outcome<void> Write(const Q& request) {
        auto& s = this->_s;
        std::unique_lock lock(s->mutex);
        if (s->completed) return Core::Error::InvalidArgument("The request stream is already completed");
        s->cv.wait(lock, [&] { return !s->writing || s->done || s->failed; });
        if (s->done || s->failed) return Ended(lock);
        s->writing = true;
        s->buffer = request;
        lock.unlock();
        s->StartWrite(&s->buffer);
        lock.lock();
        s->cv.wait(lock, [&] { return !s->writing; });
        if (s->failed) return Ended(lock);
        return {};
    }
    /// Completes the request stream (idempotent); returns once the end has been sent.
    Core::Outcome<void> Complete() {
        auto& s = this->_s;
        std::unique_lock lock(s->mutex);
        if (s->completed) {
            s->cv.wait(lock, [&] { return s->completeDone || s->done; });
            return {};
        }
        s->cv.wait(lock, [&] { return !s->writing || s->done || s->failed; });
        if (s->done || s->failed) return Ended(lock);
        s->completed = true;
        lock.unlock();
        s->StartWritesDone();
        lock.lock();
        s->cv.wait(lock, [&] { return s->completeDone; });
        return {};
    }
    /// Starts writing one request without waiting for it: `written(true)` runs once the runtime has
    /// taken it, `written(false)` once the call is over instead (ResponseAsync then tells why). It
    /// runs once, on a gRPC callback thread, or at once on this thread when the write cannot start
    /// (the call has ended, a write failed, a write is in flight or the stream was completed). Keep
    /// it short; never release the handle inside it. One writer at a time, in either form; nothing
    /// waits, so a server that stops reading holds no thread.
    void WriteAsync(Q request, std::function<void(bool)> written) {
        auto& s = this->_s;
        bool started = false;
        {
            std::lock_guard lock(s->mutex);
            if (!s->completed && !s->writing && !s->done && !s->failed) {
                started = s->writing = true;
                s->buffer = std::move(request);
                s->onWritten = std::move(written);
            }
        }
        if (!started) {
            if (written) written(false);
            return;
        }
        s->StartWrite(&s->buffer);
    }
    /// Completes the request stream without waiting: `sent(ok)` runs once the end has been sent (ok)
    /// or the call is over (not ok), on a gRPC callback thread; `sent(false)` runs at once on this
    /// thread when the stream cannot be completed (as for WriteAsync). Same rules as WriteAsync.
    void CompleteAsync(std::function<void(bool)> sent) {
        auto& s = this->_s;
        bool started = false;
        {
            std::lock_guard lock(s->mutex);
            if (!s->completed && !s->writing && !s->done && !s->failed) {
                started = s->completed = true;
                s->onCompleted = std::move(sent);
            }
        }
        if (!started) {
            if (sent) sent(false);
            return;
        }
        s->StartWritesDone();
    }
    /// The single reply, or the call's Error.
    Core::Task<R> ResponseAsync() const { return this->_s->promise.GetTask(); }

private:
    Core::Error Ended(std::unique_lock<std::mutex>& lock) {
        this->_s->cv.wait(lock, [&] { return this->_s->done; });
        return this->_s->FailureLocked();
    }
};

// Only the options forms are virtual: a convenience form just builds CallOptions and calls its
// options form, so one override covers both (and an override hides no overload it did not name).
#define ORVANTA_CLIENT_DECLARE_Unary(Name, Q, R)                                                             \
    virtual Core::Outcome<R> Name(const Q& request, const CallOptions& options);                            \
    Core::Outcome<R> Name(const Q& request, Metadata headers = {}, std::optional<Deadline> deadline = {},    \
                          std::stop_token cancellationToken = {});                                          \
    virtual AsyncUnaryCall<R> Name##Async(const Q& request, const CallOptions& options);                    \
    AsyncUnaryCall<R> Name##Async(const Q& request, Metadata headers = {}, std::optional<Deadline> deadline = {}, \
                                  std::stop_token cancellationToken = {});
#define ORVANTA_CLIENT_DECLARE_ServerStreaming(Name, Q, R)                                                   \
    virtual ServerStreamingCall<R> Name(const Q& request, const CallOptions& options);                      \
    ServerStreamingCall<R> Name(const Q& request, Metadata headers = {}, std::optional<Deadline> deadline = {}, \
                                std::stop_token cancellationToken = {});
#define ORVANTA_CLIENT_DECLARE_ClientStreaming(Name, Q, R)                                                   \
    virtual ClientStreamingCall<Q, R> Name(const CallOptions& options);                                     \
    ClientStreamingCall<Q, R> Name(Metadata headers = {}, std::optional<Deadline> deadline = {},            \
                                   std::stop_token cancellationToken = {});
#define ORVANTA_CLIENT_DECLARE(Name, Kind, Q, R) ORVANTA_CLIENT_DECLARE_##Kind(Name, Q, R)

/// What the stub's calls run through. gRPC C++ has no call-invoker type of its own (its generated
/// stubs call a grpc::ChannelInterface, the runtime's invoker, directly), so a CallInvoker is a
/// channel together with what it applies to each call's grpc::ClientContext before the call starts.
/// Derive from it to apply more (an authority, headers, credentials). Immutable; shared by the
/// stubs that use it.
class CallInvoker {
public:
    /// Over `channel`; nullptr: an invoker that fails every call as not implemented (Unimplemented,
    /// "The stub has no channel"), at once and sending nothing.
    explicit CallInvoker(std::shared_ptr<grpc::ChannelInterface> channel = nullptr);
    virtual ~CallInvoker();
    CallInvoker& operator=(const CallInvoker&) = delete;

    /// The channel that carries the calls; nullptr for none.
    std::shared_ptr<grpc::ChannelInterface> Channel() const;
    /// Runs on the calling thread before each call of `method` starts, after the call options are
    /// applied to `context`; a status other than OK fails the call with it before anything is sent
    /// (so does an exception, as Unknown). The default applies nothing. Several threads may call it
    /// at once; it must not block.
    virtual grpc::Status PrepareCall(const MethodInfo& method, grpc::ClientContext& context) const;

    /// For the stub: the channel with its generated stub.
    const std::shared_ptr<const detail::Invoker>& Wire() const { return _wire; }

protected:
    /// Over the same channel (and generated stub) as `other`.
    CallInvoker(const CallInvoker& other) = default;

private:
    std::shared_ptr<const detail::Invoker> _wire;
};

/// The runtime's client configuration: a call invoker and a host name that the stub applies to
/// every call as the call's authority (grpc::ClientContext::set_authority: the ":authority" the
/// server sees in place of the channel's target). An empty host applies none.
struct ClientConfiguration {
    std::shared_ptr<const CallInvoker> callInvoker;  // nullptr: every call fails as not implemented
    std::string host;
};

class RobotServiceMiddlewareClient {
public:
    /// A stub whose every call fails as not implemented (Unimplemented), sending nothing.
    RobotServiceMiddlewareClient();
    /// A stub over `channel` (plaintext or not, as the channel was made); opens no connection.
    explicit RobotServiceMiddlewareClient(std::shared_ptr<grpc::ChannelInterface> channel);
    /// A stub whose calls run through `callInvoker` (nullptr: every call fails as not implemented).
    explicit RobotServiceMiddlewareClient(std::shared_ptr<const CallInvoker> callInvoker);
    /// A stub over the configuration's call invoker that applies its host name to every call.
    explicit RobotServiceMiddlewareClient(ClientConfiguration configuration);
    /// A new stub made from `configuration` (the constructor above).
    static std::unique_ptr<RobotServiceMiddlewareClient> NewInstance(ClientConfiguration configuration);
    virtual ~RobotServiceMiddlewareClient();
    RobotServiceMiddlewareClient(const RobotServiceMiddlewareClient&) = delete;
    RobotServiceMiddlewareClient& operator=(const RobotServiceMiddlewareClient&) = delete;

    /// Replaces the call invoker, for calls that start afterwards, by a plain one over `channel`
    /// (nullptr: no channel). Calls already running finish on the channel they started on.
    void SetChannel(std::shared_ptr<grpc::ChannelInterface> channel);
    /// The channel of the current call invoker; nullptr for none.
    std::shared_ptr<grpc::ChannelInterface> Channel() const;

    ORVANTA_RSM_METHODS(ORVANTA_CLIENT_DECLARE)

private:
    std::shared_ptr<const CallInvoker> CurrentInvoker() const;

    mutable std::mutex _mutex;
    std::shared_ptr<const CallInvoker> _invoker;  // never null
};

#undef ORVANTA_CLIENT_DECLARE
#undef ORVANTA_CLIENT_DECLARE_Unary
#undef ORVANTA_CLIENT_DECLARE_ServerStreaming
#undef ORVANTA_CLIENT_DECLARE_ClientStreaming

}  // namespace robot::middleware
