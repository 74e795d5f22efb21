/*
 * Runs a gRPC server that takes and returns raw bytes for each robot method, answers by a script
 * set per method and records what it was sent. RecordingService passes a call to Impl, which
 * copies the script, records the call and answers through a reactor: at once, after a delay on the
 * background pool, or not at all. One mutex in Impl guards the scripts, records and held calls,
 * and MethodScript edits under that same mutex. Reactors delete themselves when gRPC is done with
 * them, so each has to be finished exactly once. Stop relies on this: it ends delayed and held
 * calls first and shuts the server down last.
 */
#include "orvanta/testing/sim_motion_server.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stop_token>

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/schema/robot_service_client.h"
#include "robot_service.grpc.pb.h"

namespace Quorvel::OrvantaBot::Testing {
namespace {

namespace Core = SDK::Core;
using robot::middleware::RobotServiceMiddleware;

// Joins the slices of a message into one string. An invalid buffer or a failed dump gives an empty
// string, which looks the same as a message with no fields set.
std::string ToBytes(const grpc::ByteBuffer& buffer) {
    std::string out;
    std::vector<grpc::Slice> slices;
    if (!buffer.Valid() || !buffer.Dump(&slices).ok()) return out;
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

grpc::ByteBuffer ToBuffer(const std::string& bytes) {
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

// The answer of a unary or client-streaming call.
grpc::Status Answer(const MethodScript::Behaviour& b, const RecordedCall& call, std::string& reply) {
    // Checked first: a method nobody scripted answers as if the robot did not have it.
    if (!b.scripted) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
    // A handler wins over a fixed reply and a fixed status, whichever was set last.
    if (b.unary) return b.unary(call, reply);
    reply = b.reply;
    return b.status;
}

// The status of a call that was still waiting for its scripted answer when the server stopped.
grpc::Status Stopped() { return grpc::Status(grpc::StatusCode::UNAVAILABLE, "The simulated robot stopped"); }

// Delayed answers still running on the background pool; the server's stop waits for them before it
// destroys the server they answer through.
struct DelayedAnswers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    // Returns once no delayed answer is left. Without a stop request beforehand it would wait out
    // the full scripted delays.
    void WaitIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return running == 0; });
    }
};

// Runs `answer(true)` now, or after the scripted delay on the background pool; a stop of the
// server cuts the delay short and runs `answer(false)` at once.
void AnswerAfter(const std::shared_ptr<DelayedAnswers>& delayed, std::chrono::milliseconds delay, std::stop_token stop,
                 std::function<void(bool)> answer) {
    // Runs on the caller's thread, before the gRPC method has returned its reactor; gRPC holds
    // back operations started that early until the reactor is in place.
    if (delay.count() <= 0) return answer(true);
    {
        std::lock_guard lock(delayed->mutex);
        // Counted before the job is posted, so a stop in between cannot see 0 and go on to destroy
        // the server.
        ++delayed->running;
    }
    // Counted down when the job ends, also when the pool drops it unrun.
    auto done = std::shared_ptr<void>(nullptr, [delayed](void*) {
        {
            std::lock_guard lock(delayed->mutex);
            --delayed->running;
        }
        delayed->idle.notify_all();
    });
    // The job carries the only lasting reference to `done`. shared_ptr runs its deleter even for a
    // null pointer, so the count falls whether the job runs or is destroyed unrun.
    Core::BackgroundPool().Post([delay, stop, answer = std::move(answer), done = std::move(done)]() mutable {
        Core::SleepFor(stop, delay);
        answer(!stop.stop_requested());  // (SleepFor's own result does not tell a stop apart)
        // Only after the answer, so WaitIdle cannot return while a call is still being finished.
        done.reset();
    });
}

grpc::Status CancelledByClient() { return grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled by the client"); }

// The scripted delay, or one drawn from the scripted range.
std::chrono::milliseconds DrawDelay(const MethodScript::Behaviour& b) {
    // A single scripted delay sets both ends alike and is returned as it is. Delay(10ms, 30ms)
    // draws a whole number of milliseconds from 10 to 30, both included.
    if (b.delayMax <= b.delay) return b.delay;
    // Calls on several threads share the one generator, which is not thread-safe by itself.
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    std::lock_guard lock(mutex);
    return std::chrono::milliseconds(std::uniform_int_distribution<long>(b.delay.count(), b.delayMax.count())(random));
}

}  // namespace

// A call that is never answered: it ends once, by the client's cancellation or the server's stop.
struct HungCall {
    std::atomic<bool> ended{false};
    std::function<void(const grpc::Status&)> finish;
    void End(const grpc::Status& s) {
        // A cancellation and a stop may come together. The exchange lets just the first one
        // through; a second Finish would break gRPC's rule and might reach a reactor that is
        // already deleted.
        if (!ended.exchange(true)) finish(s);
    }
};

namespace {

// Sends the replies one at a time: Begin starts the first write, and each OnWriteDone starts the
// next. After the last one it finishes with the end status or, with a Hold, stays open. It must be
// created with new, since OnDone deletes it.
class StreamWriter final : public grpc::ServerWriteReactor<grpc::ByteBuffer> {
public:
    // `hold`, when given, registers the call as hung once its replies are written (HoldOpen);
    // `cancelled` runs when the client cancels.
    using Hold = std::function<std::pair<std::shared_ptr<HungCall>, std::function<void()>>(StreamWriter*)>;
    StreamWriter(std::vector<std::string> replies, grpc::Status end, std::function<void()> cancelled = {}, Hold hold = {})
        : _replies(std::move(replies)), _end(std::move(end)), _hold(std::move(hold)), _cancelled(std::move(cancelled)) {}
    void Begin() { Next(); }
    // Leaves the call open until `hung` ends it; `forget` runs when the call is over.
    void HangOn(std::shared_ptr<HungCall> hung, std::function<void()> forget) {
        std::lock_guard lock(_mutex);
        _hung = std::move(hung);
        _forget = std::move(forget);
    }
    void OnWriteDone(bool ok) override {
        // The write did not go out, so the remaining replies are dropped.
        if (!ok) return Finish(grpc::Status(grpc::StatusCode::CANCELLED, ""));
        Next();
    }
    // For a writer that exists before its call is recorded. If the cancellation has already been
    // seen, OnCancel found no callback to run, so it is run here.
    void OnCancelled(std::function<void()> cancelled) {
        bool already;
        {
            std::lock_guard lock(_mutex);
            _cancelled = cancelled;
            already = _cancelSeen;
        }
        if (already) cancelled();
    }
    void OnCancel() override {
        std::shared_ptr<HungCall> hung;
        std::function<void()> cancelled;
        {
            std::lock_guard lock(_mutex);
            _cancelSeen = true;
            hung = _hung;  // a copy: ending the call may let OnDone delete this reactor at once
            cancelled = _cancelled;
        }
        // Run after the lock is released, as this callback takes the server's mutex and ending the
        // call can lead to the deletion of this object and its mutex.
        if (cancelled) cancelled();
        if (hung) hung->End(CancelledByClient());
    }
    void OnDone() override {
        std::function<void()> forget;
        {
            std::lock_guard lock(_mutex);
            forget = _forget;
        }
        if (forget) forget();
        // Nothing may touch the reactor after this; gRPC makes no further calls to it.
        delete this;
    }

private:
    void Next() {
        // With two replies, _next goes 0, 1, 2: two writes, and the third visit takes one of the
        // branches below. With no replies the first visit does.
        if (_next < _replies.size()) {
            _buffer = ToBuffer(_replies[_next++]);
            StartWrite(&_buffer);
        } else if (_hold) {
            // Called without _mutex, because registering the call takes the server's mutex.
            auto [hung, forget] = _hold(this);
            bool cancelled;
            {
                std::lock_guard lock(_mutex);
                _hung = hung;
                _forget = std::move(forget);
                cancelled = _cancelSeen;
            }
            // If the client cancelled before _hung was set, OnCancel had nothing to end and the
            // call would stay open; so it is ended here. If both see each other, HungCall lets one
            // through.
            if (cancelled) hung->End(CancelledByClient());
        } else {
            Finish(_end);
        }
    }
    std::vector<std::string> _replies;
    grpc::Status _end;
    Hold _hold;
    std::size_t _next = 0;
    // A member, since gRPC reads it until OnWriteDone; a local would be gone too early.
    grpc::ByteBuffer _buffer;
    std::mutex _mutex;  // guards the four below (OnCancel runs on its own callback thread)
    std::function<void()> _cancelled;
    bool _cancelSeen = false;
    std::shared_ptr<HungCall> _hung;
    std::function<void()> _forget;
};

// A unary call that gets no answer of its own. HangOn has to come before the reactor is returned
// to gRPC, as OnCancel and OnDone use both fields without a check; that order is also why they
// need no lock.
class HungUnary final : public grpc::ServerUnaryReactor {
public:
    void HangOn(std::shared_ptr<HungCall> hung, std::function<void()> forget) {
        _hung = std::move(hung);
        _forget = std::move(forget);
    }
    void OnCancel() override {
        auto hung = _hung;  // ending the call may let OnDone delete this reactor at once
        hung->End(CancelledByClient());
    }
    void OnDone() override {
        _forget();
        delete this;
    }

private:
    std::shared_ptr<HungCall> _hung;
    std::function<void()> _forget;
};

}  // namespace

// The state shared by the server object, the gRPC service and the running calls. It is held by
// shared_ptr because callbacks of a call may still come in late; those that only mark or forget
// something hold a weak_ptr and do nothing once it is gone.
struct SimMotionServer::Impl : std::enable_shared_from_this<SimMotionServer::Impl> {
    // Guards hung, scripts, calls, service, server, host and port. Scripted handlers are called
    // without it.
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<HungCall>> hung;  // calls left unanswered, until they end
    mutable std::condition_variable changed;
    // Has an entry for each method from construction on, and none is ever erased. The transparent
    // comparison allows lookup by string_view.
    std::map<std::string, MethodScript::Behaviour, std::less<>> scripts;
    std::vector<RecordedCall> calls;
    // Replaced at each Start, as a stop once requested cannot be taken back.
    std::stop_source stopping;
    std::shared_ptr<DelayedAnswers> delayed = std::make_shared<DelayedAnswers>();
    std::unique_ptr<grpc::Service> service;
    std::unique_ptr<grpc::Server> server;
    std::string host;
    int port = 0;

    // Records a call; returns its index in `calls`.
    std::size_t Record(std::string_view method, grpc::CallbackServerContext* context, std::vector<std::string> requests) {
        RecordedCall call;
        call.method = std::string(method);
        call.requests = std::move(requests);
        // gRPC gives the largest time point for a call without a deadline; the record's deadline
        // is then left unset.
        if (context->deadline() != std::chrono::system_clock::time_point::max()) call.deadline = context->deadline();
        for (const auto& [k, v] : context->client_metadata()) {
            std::string key(k.data(), k.size());
            // Keeps what the caller added and leaves out the transport's own entries: names
            // starting with "grpc-" or ":" and the user agent.
            if (key.rfind("grpc-", 0) == 0 || key == "user-agent" || key.rfind(':', 0) == 0) continue;
            call.headers.emplace(std::move(key), std::string(v.data(), v.size()));
        }
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            index = calls.size() - 1;
        }
        // Wakes WaitForCalls, which counts the records again.
        changed.notify_all();
        return index;
    }

    MethodScript::Behaviour Script(std::string_view method) const {
        std::lock_guard lock(mutex);
        // Needs a known method name, as the lookup is not checked. It returns a copy, so an answer
        // under way keeps its script while a test changes it.
        return scripts.find(method)->second;
    }

    // Marks call `index` as cancelled by the client.
    std::function<void()> Canceller(std::size_t index) {
        return [owner = weak_from_this(), index] {
            if (auto self = owner.lock()) {
                {
                    std::lock_guard lock(self->mutex);
                    // The bound check covers a record list that Reset has emptied in the meantime.
                    if (index < self->calls.size()) self->calls[index].cancelledByClient = true;
                }
                self->changed.notify_all();
            }
        };
    }

    // A copy, so a handler can read the call without the lock while new records move the vector's
    // storage.
    RecordedCall CallAt(std::size_t index) const {
        std::lock_guard lock(mutex);
        return calls[index];
    }

    // Registers a call that is never answered; `finish` ends it. The returned function forgets it.
    std::pair<std::shared_ptr<HungCall>, std::function<void()>> Hold(std::function<void(const grpc::Status&)> finish) {
        auto h = std::make_shared<HungCall>();
        h->finish = std::move(finish);
        {
            std::lock_guard lock(mutex);
            hung.push_back(h);
        }
        std::weak_ptr<Impl> owner = weak_from_this();
        // The raw pointer only identifies the entry and is never dereferenced. Forgetting a call
        // that is already gone does nothing.
        return {h, [owner, raw = h.get()] {
                    if (auto self = owner.lock()) {
                        {
                            std::lock_guard lock(self->mutex);
                            std::erase_if(self->hung, [raw](const auto& x) { return x.get() == raw; });
                        }
                        self->changed.notify_all();
                    }
                }};
    }

    // Takes the script once at the start, so one call keeps to one script. Hang is looked at
    // before reply, status and handler.
    grpc::ServerUnaryReactor* Unary(std::string_view method, grpc::CallbackServerContext* context,
                                    const grpc::ByteBuffer* request, grpc::ByteBuffer* response) {
        const auto b = Script(method);
        if (b.scripted && b.hang) {
            // Held before it is recorded, so a stop that follows the recording ends it.
            auto* reactor = new HungUnary();
            auto [h, forget] = Hold([reactor](const grpc::Status& s) { reactor->Finish(s); });
            reactor->HangOn(std::move(h), std::move(forget));
            Record(method, context, {ToBytes(*request)});
            return reactor;
        }
        const auto index = Record(method, context, {ToBytes(*request)});
        // Owned by gRPC, unlike the reactors created with new here.
        auto* reactor = context->DefaultReactor();
        // The captured response pointer stays valid until Finish, so the reply is written before
        // it. A failed status sends no reply bytes.
        AnswerAfter(delayed, DrawDelay(b), stopping.get_token(), [b, call = CallAt(index), reactor, response](bool answer) {
            if (!answer) return reactor->Finish(Stopped());
            std::string reply;
            const grpc::Status status = Answer(b, call, reply);
            if (status.ok()) *response = ToBuffer(reply);
            reactor->Finish(status);
        });
        return reactor;
    }

    // Collects the replies and the end status up front and leaves the sending to a StreamWriter. A
    // hanging script gives a writer that never begins and is ended by cancellation or stop.
    grpc::ServerWriteReactor<grpc::ByteBuffer>* ServerStreaming(std::string_view method,
                                                                grpc::CallbackServerContext* context,
                                                                const grpc::ByteBuffer* request) {
        const auto b = Script(method);
        if (b.scripted && b.hang) {
            auto* writer = new StreamWriter({}, grpc::Status::OK);
            auto [h, forget] = Hold([writer](const grpc::Status& s) { writer->Finish(s); });
            writer->HangOn(std::move(h), std::move(forget));
            // The writer is held before the call is recorded, for the same reason as in Unary. The
            // index exists only after recording, so the cancellation callback is added afterwards.
            writer->OnCancelled(Canceller(Record(method, context, {ToBytes(*request)})));
            return writer;
        }
        const auto index = Record(method, context, {ToBytes(*request)});
        std::vector<std::string> replies;
        grpc::Status end(grpc::StatusCode::UNIMPLEMENTED, "");
        if (b.scripted) {
            end = b.status;
            replies = b.stream;
            // The handler runs now, before the scripted delay, gets the fixed replies and its
            // status replaces the scripted one.
            if (b.streaming) end = b.streaming(CallAt(index), replies);
        }
        StreamWriter::Hold hold;
        if (b.scripted && b.holdOpen) {
            // Runs only after the last reply has been written. As the call is then ended by a
            // cancellation or a stop, the end status above is not sent.
            hold = [self = shared_from_this()](StreamWriter* w) {
                return self->Hold([w](const grpc::Status& s) { w->Finish(s); });
            };
        }
        auto* writer = new StreamWriter(std::move(replies), std::move(end), Canceller(index), std::move(hold));
        AnswerAfter(delayed, b.delay, stopping.get_token(), [writer](bool answer) { answer ? writer->Begin() : writer->Finish(Stopped()); });
        return writer;
    }

    // Reads a client stream message by message into the call's record, then answers once: at the
    // end of the stream, after a scripted number of messages, or never if told to stop reading.
    // One read is in progress at a time, and each is started by the one before it.
    class StreamReader final : public grpc::ServerReadReactor<grpc::ByteBuffer> {
    public:
        StreamReader(std::shared_ptr<Impl> owner, std::string method, std::size_t index, grpc::ByteBuffer* response)
            : _owner(std::move(owner)), _method(std::move(method)), _index(index), _response(response) {
            StartRead(&_buffer);
        }
        void OnReadDone(bool ok) override {
            if (ok) {
                std::size_t received = 0;
                {
                    std::lock_guard lock(_owner->mutex);
                    auto& requests = _owner->calls[_index].requests;
                    requests.push_back(ToBytes(_buffer));
                    // Includes the message just read, so a limit of 2 takes effect on the second
                    // message.
                    received = requests.size();
                }
                _owner->changed.notify_all();
                _buffer.Clear();
                // Fetched again for each message, so a script changed in mid-stream applies from
                // the next message on.
                const auto b = _owner->Script(_method);
                // Tested before answerAfterMessages, so with equal limits the call is left open. A
                // limit of 0 means none.
                if (b.scripted && b.stopReadingAfter > 0 && received >= b.stopReadingAfter) return StopReading();
                // Returns without starting another read, so Respond cannot be reached a second
                // time.
                if (b.scripted && b.answerAfterMessages > 0 && received >= b.answerAfterMessages) return Respond(b);
                StartRead(&_buffer);
                return;
            }
            {
                std::lock_guard lock(_owner->mutex);
                _owner->calls[_index].requestStreamComplete = true;
            }
            _owner->changed.notify_all();
            // No more messages will come, so the answer is due now. The record is marked complete
            // first, so a handler sees it in its copy of the call.
            Respond(_owner->Script(_method));
        }
        void OnCancel() override {
            std::shared_ptr<HungCall> hung;
            {
                std::lock_guard lock(_mutex);
                _cancelSeen = true;
                hung = _hung;  // a copy: ending the call may let OnDone delete this reactor at once
            }
            _owner->Canceller(_index)();
            if (hung) hung->End(CancelledByClient());
        }
        void OnDone() override {
            std::function<void()> forget;
            {
                std::lock_guard lock(_mutex);
                forget = _forget;
            }
            if (forget) forget();
            delete this;
        }

    private:
        // Reads nothing more and leaves the call open until the client cancels or the server stops.
        void StopReading() {
            // Not under _mutex, as Hold takes the server's mutex. The cancellation check below
            // closes the same gap as in StreamWriter.
            auto [hung, forget] = _owner->Hold([this](const grpc::Status& s) { Finish(s); });
            bool cancelled;
            {
                std::lock_guard lock(_mutex);
                _hung = hung;
                _forget = std::move(forget);
                cancelled = _cancelSeen;
            }
            if (cancelled) hung->End(CancelledByClient());
        }
        void Respond(const MethodScript::Behaviour& b) {
            // The copy of the call is taken here, so a handler sees the messages received up to
            // now. `this` stays valid during the delay because the reactor is deleted only after
            // Finish.
            AnswerAfter(_owner->delayed, b.delay, _owner->stopping.get_token(), [this, b, call = _owner->CallAt(_index)](bool answer) {
                if (!answer) return Finish(Stopped());
                std::string reply;
                const grpc::Status status = Answer(b, call, reply);
                if (status.ok()) *_response = ToBuffer(reply);
                Finish(status);
            });
        }

        std::shared_ptr<Impl> _owner;
        std::string _method;
        std::size_t _index;
        grpc::ByteBuffer* _response;
        grpc::ByteBuffer _buffer;
        std::mutex _mutex;  // guards the three below (OnCancel runs on its own callback thread)
        bool _cancelSeen = false;
        std::shared_ptr<HungCall> _hung;
        std::function<void()> _forget;
    };
};

namespace {

// The generated server base with every method in its raw callback form.
#define ORVANTA_RAW_OPEN(Name, Kind, Q, R) RobotServiceMiddleware::WithRawCallbackMethod_##Name<
// The method list is expanded twice, once for the opening wrappers and once for the closing
// brackets. For two methods A and B this gives
// WithRawCallbackMethod_A<WithRawCallbackMethod_B<Service>>.
#define ORVANTA_RAW_CLOSE(Name, Kind, Q, R) >
using RawService = ORVANTA_RSM_METHODS(ORVANTA_RAW_OPEN) RobotServiceMiddleware::Service ORVANTA_RSM_METHODS(ORVANTA_RAW_CLOSE);
#undef ORVANTA_RAW_OPEN
#undef ORVANTA_RAW_CLOSE

// Overrides each method of the list with a one-line hand-over to Impl, using the method's name as
// the key of its script and record.
class RecordingService final : public RawService {
public:
    explicit RecordingService(std::shared_ptr<SimMotionServer::Impl> impl) : _impl(std::move(impl)) {}

#define ORVANTA_RAW_Unary(Name)                                                                             \
    grpc::ServerUnaryReactor* Name(grpc::CallbackServerContext* context, const grpc::ByteBuffer* request,   \
                                   grpc::ByteBuffer* response) override {                                  \
        return _impl->Unary(#Name, context, request, response);                                             \
    }
#define ORVANTA_RAW_ServerStreaming(Name)                                                                   \
    grpc::ServerWriteReactor<grpc::ByteBuffer>* Name(grpc::CallbackServerContext* context,                  \
                                                     const grpc::ByteBuffer* request) override {            \
        return _impl->ServerStreaming(#Name, context, request);                                             \
    }
// Recorded with no requests when the call opens; StreamReader adds the messages. So WaitForCalls
// can return before the first message is there.
#define ORVANTA_RAW_ClientStreaming(Name)                                                                   \
    grpc::ServerReadReactor<grpc::ByteBuffer>* Name(grpc::CallbackServerContext* context,                   \
                                                    grpc::ByteBuffer* response) override {                  \
        const auto index = _impl->Record(#Name, context, {});                                               \
        return new SimMotionServer::Impl::StreamReader(_impl, #Name, index, response);                      \
    }
// Picks one of the three macros above by the method's kind; a kind without a macro would not
// compile.
#define ORVANTA_RAW_OVERRIDE(Name, Kind, Q, R) ORVANTA_RAW_##Kind(Name)
    ORVANTA_RSM_METHODS(ORVANTA_RAW_OVERRIDE)
#undef ORVANTA_RAW_OVERRIDE
#undef ORVANTA_RAW_Unary
#undef ORVANTA_RAW_ServerStreaming
#undef ORVANTA_RAW_ClientStreaming

private:
    // Impl owns this service in turn, so the two keep each other alive until Stop moves the
    // service out of Impl.
    std::shared_ptr<SimMotionServer::Impl> _impl;
};

}  // namespace

template <class F>
MethodScript& MethodScript::Change(F f) {
    // The server's own mutex, so `f` must not call back into the server. Each setter changes only
    // its own fields, which lets On(m).Reply(r).Delay(d) combine.
    std::lock_guard lock(_mutex);
    // Any setter is enough: a method given only a delay no longer answers UNIMPLEMENTED.
    _b.scripted = true;
    f(_b);
    return *this;
}

MethodScript& MethodScript::Reply(const google::protobuf::Message& reply) {
    return ReplyBytes(robot::middleware::contract::Encode(reply));
}
MethodScript& MethodScript::ReplyBytes(std::string payload) {
    // Sent as it is, so the payload need not be a valid message. An earlier Fail keeps its status,
    // and the reply is then not sent.
    return Change([&](Behaviour& b) { b.reply = std::move(payload); });
}
MethodScript& MethodScript::Stream(const std::vector<const google::protobuf::Message*>& replies) {
    std::vector<std::string> payloads;
    // Encoded before the lock is taken; the pointed-to messages are needed only during this call.
    for (const auto* r : replies) payloads.push_back(robot::middleware::contract::Encode(*r));
    return Change([&](Behaviour& b) { b.stream = std::move(payloads); });
}
MethodScript& MethodScript::Fail(grpc::StatusCode code, std::string detail) {
    // Ends a unary or client-streaming call without a reply, but a server stream still sends its
    // replies first and then this status.
    return Change([&](Behaviour& b) { b.status = grpc::Status(code, std::move(detail)); });
}
MethodScript& MethodScript::Delay(std::chrono::milliseconds delay) {
    return Change([&](Behaviour& b) {
        b.delay = delay;
        b.delayMax = delay;
    });
}
MethodScript& MethodScript::Delay(std::chrono::milliseconds min, std::chrono::milliseconds max) {
    return Change([&](Behaviour& b) {
        b.delay = min;
        b.delayMax = max;
    });
}
MethodScript& MethodScript::HoldOpen() {
    // Read by ServerStreaming only.
    return Change([&](Behaviour& b) { b.holdOpen = true; });
}

MethodScript& MethodScript::AnswerAfterMessages(std::size_t messages) {
    // Read by StreamReader only. With 3, the answer is due after the third message, even if the
    // client goes on sending; 0 waits for the end of the stream.
    return Change([&](Behaviour& b) { b.answerAfterMessages = messages; });
}
MethodScript& MethodScript::StopReadingAfter(std::size_t messages) {
    return Change([&](Behaviour& b) { b.stopReadingAfter = messages; });
}
MethodScript& MethodScript::Hang() {
    return Change([&](Behaviour& b) { b.hang = true; });
}
MethodScript& MethodScript::Handle(UnaryHandler handler) {
    // Called on a copy of the script and without the server's mutex, so a handler may use the
    // server. Calls that overlap can run it on several threads at once.
    return Change([&](Behaviour& b) { b.unary = std::move(handler); });
}
MethodScript& MethodScript::HandleStream(StreamHandler handler) {
    return Change([&](Behaviour& b) { b.streaming = std::move(handler); });
}

SimMotionServer::SimMotionServer() : _impl(std::make_shared<Impl>()) {
    for (const auto& m : robot::middleware::RobotServiceMiddlewareMethods()) {
        // The entries that On checks names against and that Script relies on.
        _impl->scripts.emplace(m.name, MethodScript::Behaviour{});
    }
}

SimMotionServer::~SimMotionServer() { Stop(); }

void SimMotionServer::Start(std::string host, int port) {
    if (Running()) throw std::runtime_error("The simulated motion server is already running");
    robot::middleware::detail::KeepCallbackQueueAlive();
    // Before the server is built, since a call can arrive as soon as it listens.
    _impl->stopping = std::stop_source();
    auto service = std::make_unique<RecordingService>(_impl);
    // Receives the real port, which matters when `port` is 0. It stays 0 if the address could not
    // be bound.
    int selected = 0;
    grpc::ServerBuilder builder;
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);  // a port in use is an error, not shared
    builder.AddListeningPort(fmt::format("{}:{}", host, port), grpc::InsecureServerCredentials(), &selected);
    builder.RegisterService(service.get());
    auto server = builder.BuildAndStart();
    if (!server || selected == 0)
        throw std::runtime_error(fmt::format("The simulated motion server cannot listen on {}:{}", host, port));
    std::lock_guard lock(_impl->mutex);
    _impl->service = std::move(service);
    _impl->server = std::move(server);
    _impl->host = std::move(host);
    _impl->port = selected;
}

void SimMotionServer::Stop() {
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<grpc::Service> service;
    {
        std::lock_guard lock(_impl->mutex);
        // Taking both out under the lock makes Running false at once and a second Stop return
        // early. The rest runs unlocked, as calls that end take this mutex to be forgotten.
        server = std::move(_impl->server);
        service = std::move(_impl->service);
    }
    if (!server) return;
    _impl->stopping.request_stop();  // ends scripted delays at once
    std::vector<std::shared_ptr<HungCall>> hung;
    {
        std::lock_guard lock(_impl->mutex);
        // A copy, because each ended call removes itself from the original list, perhaps on
        // another thread during the loop.
        hung = _impl->hung;
    }
    for (auto& h : hung) h->End(Stopped());
    // Delayed answers, cut short above, have finished their calls before the server goes.
    _impl->delayed->WaitIdle();

    // A short grace: the calls just ended (delays cut short, hung calls) send their status before
    // what is left is cancelled.
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    server->Wait();
}

// Comes back on the same address, even if the system chose the port at first, because Port returns
// the chosen one. Scripts and recorded calls are kept.
void SimMotionServer::Restart() {
    const std::string host = Host();
    const int port = Port();
    Stop();
    Start(host, port);
}

bool SimMotionServer::Running() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->server != nullptr;
}

std::string SimMotionServer::Host() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->host;
}

int SimMotionServer::Port() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->port;
}

std::string SimMotionServer::Address() const { return fmt::format("{}:{}", Host(), Port()); }

MethodScript SimMotionServer::On(std::string_view method) {
    std::lock_guard lock(_impl->mutex);
    const auto it = _impl->scripts.find(method);
    if (it == _impl->scripts.end())
        throw std::invalid_argument(fmt::format("\"{}\" is not a method of RobotServiceMiddleware", method));
    // Refers to the entry inside the map, whose nodes do not move.
    return MethodScript(_impl->mutex, it->second);
}

void SimMotionServer::Reset() {
    std::lock_guard lock(_impl->mutex);
    // Assigned in place instead of cleared, so a MethodScript obtained earlier still refers to a
    // live entry. The methods answer UNIMPLEMENTED again until scripted.
    for (auto& [name, b] : _impl->scripts) b = MethodScript::Behaviour{};
    _impl->calls.clear();
}

// Returns copies in the order of recording; an empty name selects the calls of all methods.
std::vector<RecordedCall> SimMotionServer::Calls(std::string_view method) const {
    std::lock_guard lock(_impl->mutex);
    std::vector<RecordedCall> out;
    for (const auto& c : _impl->calls)
        if (method.empty() || c.method == method) out.push_back(c);
    return out;
}

// Counts every matching record since construction or the last Reset, not just new ones: after 2
// earlier calls, waiting for 3 needs one more, and a count of 0 succeeds at once. At the timeout
// the result is that of a last count.
bool SimMotionServer::WaitForCalls(std::string_view method, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_impl->mutex);
    return _impl->changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& c : _impl->calls) n += (method.empty() || c.method == method) ? 1 : 0;
        return n >= count;
    });
}

}  // namespace Quorvel::OrvantaBot::Testing
