// GrpcEngine's queries (status, identity, errors, joints, lights, power), the explicit handshake
// and the generic call, and the Wi-Fi operations.
//
// Failure values stay distinct in the types: an empty reply is a default message, no reply an
// empty optional, no value an empty optional text, and a query that fails hands back a failed task.
//
// Every call is asynchronous: a query's worker only builds its request and starts the call, and
// the call's end is handled where gRPC reports it (the task's continuations, if any, on the
// background pool), so a robot that stops answering holds no thread (its calls end at the engine's
// call bound, or with the engine).

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "engine_operations.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Core::Common::RobotType;
using Utilities::SDKLogger;

namespace {

// One bounded blocking unary call through `client` on the caller's thread; NotConnected without one.
template <class Q, class R>
Core::Outcome<R> Call(const ClientPtr& client, Core::Outcome<R> (Client::*rpc)(const Q&, const mw::CallOptions&),
                      const Q& request, const WorkGate& gate) {
    if (!client) return NoClientError();
    // The ->* operator needs the raw pointer. The caller's ClientPtr is held by reference, so it
    // must stay alive until this blocking call has returned.
    return (client.get()->*rpc)(request, BoundedCall(gate));
}

// Strips white space at both ends, so "  TK\n" becomes "TK" and a text of blanks becomes empty.
// The casts matter: std::isspace is undefined for a negative char, which a byte above 127 can be.
// The empty checks come first because front() and back() need at least one character.
std::string Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // A copy is returned because the view points into the caller's text, which may be a temporary.
    return std::string(text);
}

// One query's call: `prepare` gives the request (or the result at once, without a call), `finish`
// turns the call's end into the result (it may throw: the query's task then fails).
template <class T, class Q, class R>
struct QueryWork {
    // The client member that StartCall starts once prepare has given a request. It is not used
    // when prepare answers at once.
    AsyncRpc<Q, R> rpc;
    // The variant's position decides what happens: index 0 is a request to send, index 1 a
    // finished result. The lambdas return either one by plain conversion, so Q and T must be
    // different types. The client passed in may be null, and a query with its own answer for that
    // case must test it here.
    std::function<std::variant<Q, T>(const ClientPtr&)> prepare;
    // Runs for failed calls too, so it must check the outcome before it reads the value. It runs
    // where the call's end is reported, not on the thread that asked, so it should hold its data
    // by value and must not block.
    std::function<T(const Core::Outcome<R>&)> finish;
};

// Runs `work` through `client` and settles `promise` with its result; `pass` is held until then.
template <class T, class Q, class R>
void Ask(const QueryWork<T, Q, R>& work, const ClientPtr& client, const WorkGate& gate,
         WorkGate::SharedPass pass, Core::Promise<T> promise) {
    // Declared outside the try block so that only prepare's exceptions are turned into errors
    // here. It is filled by the time StartCall reads it, since each other path has returned.
    std::optional<Q> request;
    try {
        auto first = work.prepare(client);
        // A result that is ready at once settles the task on the current thread, with no call
        // made. The trailing void() gives the return expression type void, whatever SetValue
        // returns.
        if (first.index() == 1) return promise.SetValue(std::get<1>(std::move(first))), void();
        request = std::get<0>(std::move(first));
    } catch (const Core::SdkException& e) {
        // An SDK exception is caught first, so the task keeps its original Error. The handler
        // below can only build a new Error from the exception's text.
        promise.SetError(e.error());
        return;
    } catch (const std::exception& e) {
        // A failure in prepare ends in the task, not in the caller's stack. Without this the
        // promise would stay unsettled and, under StartQuery, the exception would leave a pool
        // job.
        promise.SetError(Core::Error::Failed(e.what()));
        return;
    }
    // The call's end is handled where it arrives (a gRPC callback thread) while the query's task
    // has only blocked waiters: they are woken from there, with no hand-over to the pool. A task
    // with a continuation attached is settled on the pool, so no caller's code ever runs on a gRPC
    // thread. The call's handle is let go there too; its channel never goes there (see the client).
    StartCall(client, work.rpc, *request, BoundedCall(gate), Core::Inline(),
              [finish = work.finish, promise, pass](const Core::Outcome<R>& outcome) mutable {
                  // Turns whatever finish does into an Outcome, so no exception leaves the
                  // callback. For example, PowerWork's finish calls Value() on a failed reply;
                  // that throws, the catch turns the exception back into an error, and the battery
                  // task fails with it.
                  auto result = [&]() -> Core::Outcome<T> {
                      try {
                          return finish(outcome);
                      } catch (...) {
                          return Core::ErrorFromCurrentException();
                      }
                  }();
                  // The result is passed without a move because it is needed again when this
                  // returns false. True means the task has been settled and its waiters woken
                  // here, and nothing is left for the pool to do.
                  if (promise.SettleForWaitersOnly(result)) return;
                  // The pass moves into the job, so the engine's gate counts this query until the
                  // task is settled, not just until the call has ended. The lambda is mutable
                  // because the result is moved out of it.
                  Core::BackgroundPool().Post([promise, pass = std::move(pass), result = std::move(result)]() mutable {
                      promise.Settle(std::move(result));
                  });
              });
}

}  // namespace

// Common start of the queries that a newer call can replace. The task is handed back at once and a
// pool job later runs `begin`. The token is read just once, before `begin`: a query replaced while
// it waits in the pool is cancelled, but one whose call has started runs on and settles with its
// own result.
template <class T, class Begin>
Task<T> GrpcEngine::StartQuery(std::stop_token token, Begin begin) {
    Core::Promise<T> promise;
    auto task = promise.GetTask();
    // The job holds its own copy of the gate, so it can ask for a pass without going through
    // `this`. The engine may have ended while the job waited, so `this` must not be used before
    // the pass is in hand.
    Core::BackgroundPool().Post([this, gate = _ops->gate, promise, token, begin = std::move(begin)]() mutable {
        auto pass = gate->Share();
        if (!pass || token.stop_requested()) {  // replaced by a newer call before it began, or the engine ended
            // A replaced query ends as cancelled, which a caller can tell from a failed call. It
            // never becomes an empty or default result.
            promise.Cancel();
            return;
        }
        // From here the pass belongs to `begin`, which must keep it for as long as its work needs
        // the engine. The promise is copied; both copies settle the same task.
        begin(promise, std::move(pass));
    });
    // The job may not have begun, or may already have settled the task, when this returns. Neither
    // order matters to the caller.
    return task;
}

// Replace() runs on the caller's thread, so the order of the calls decides which query is the
// newest, not the order in which the pool runs the jobs. Each slot belongs to one kind of query: a
// new battery query replaces a waiting battery query and leaves a charging query alone.
template <class T, class Work>
Task<T> GrpcEngine::RunQuery(SourceSlot& slot, Work work) {
    return StartQuery<T>(slot.Replace().get_token(), [this, work = std::move(work)](Core::Promise<T> promise, WorkGate::SharedPass pass) {
        // Client() is read when the job runs, not when the query was asked. A link that came up in
        // between is used, and one that went away gives prepare a null client.
        Ask(work, Client(), *_ops->gate, std::move(pass), std::move(promise));
    });
}

// A query without a cancellation source: the request is built and the call started on the
// caller's thread; the task settles when the call has ended.
template <class T, class Work>
Task<T> GrpcEngine::AskNow(const Work& work) {
    // Has no slot, so nothing replaces it: two calls in a row both go out, and each settles its
    // own task. prepare also runs on the caller's thread, so its log entry is written before this
    // returns.
    Core::Promise<T> promise;
    auto task = promise.GetTask();
    auto pass = _ops->gate->Share();
    if (!pass) {
        // Without a pass the engine is ending and no call may start. The caller still gets a
        // settled task, so a wait on it returns.
        promise.Cancel("The motion engine has ended");
        return task;
    }
    // The pass travels with the call and is let go after the task has settled.
    Ask(work, Client(), *_ops->gate, std::move(pass), promise);
    return task;
}

// --- Status ------------------------------------------------------------------------------------

Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatus() {
    using Result = std::optional<mcs::CommonStatusReply>;
    mcs::NullRequest request;
    request.set_dummy(true);
    // Two steps: the slot makes the query replaceable while it waits in the pool, then
    // GetSystemStatusAsync does the real work without a slot of its own.
    return StartQuery<Result>(_ops->getSystemStatusCancellationTokenSource.Replace().get_token(),
                              [this, request](Core::Promise<Result> promise, WorkGate::SharedPass) {
                                  // The unnamed pass covers only this start. GetSystemStatusAsync
                                  // takes a pass of its own that lasts until the call has ended,
                                  // and ForwardTo links its task to the outer promise, so the pool
                                  // thread does not wait for the robot.
                                  GetSystemStatusAsync(request).ForwardTo(std::move(promise));
                              });
}

Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatusAsync(mcs::NullRequest nullRequest) {
    using Result = std::optional<mcs::CommonStatusReply>;
    // The control mode is read once, at the call. A mode change while the request is being
    // prepared does not alter what this query sends.
    const mcs::NavOrJoy mode = _controlMode.load();
    return AskNow<Result>(QueryWork<Result, mcs::NullRequest, mcs::CommonStatusReply>{
        &Client::GetCommonStatusAsync,
        [nullRequest, mode](const ClientPtr& client) mutable -> std::variant<mcs::NullRequest, Result> {
            if (!client) {
                SDKLogger::LOGD(TAG, "Cannot get system status - client is null");
                // An empty optional sits at index 1 of the variant, so Ask settles the task with
                // it and makes no call.
                return Result();
            }
            nullRequest.set_from(mode);  // our copy: the caller's object stays as it was
            SDKLogger::LOGD(TAG, "send get system status command");
            return nullRequest;
        },
        [](const Core::Outcome<mcs::CommonStatusReply>& reply) -> Result {
            if (!reply) {
                SDKLogger::LOGE(TAG, "send get system status exception: " + reply.Err().message);
                // A failed call still gives a task that succeeds, with an empty optional inside.
                // Callers must test the optional; the reason for the failure is only in the log.
                return std::nullopt;
            }
            // The check avoids building the text when debug entries are off, which matters for a
            // status that may be read often.
            if (SDKLogger::DebugOn())
                SDKLogger::LOGD(TAG, fmt::format("get system status result scene : {} speed : {}",
                                                 NameOf(reply.Value().cur_scene()), reply.Value().cur_speed()));
            return reply.Value();
        }});
}

void GrpcEngine::StopGetSystemStatus() {
    // Reaches a GetSystemStatus that still waits in the pool. Once its call has started, the token
    // is not read again and the reply is delivered as usual. Calls made straight to
    // GetSystemStatusAsync have no source and are not affected.
    _ops->getSystemStatusCancellationTokenSource.Cancel(/*clear=*/true);
    SDKLogger::LOGI(TAG, "StopGetSystemStatus");
}

Task<std::optional<mw::rps::EstopStateResponse>> GrpcEngine::GetEStopState(mw::common::Empty empty) {
    using Result = std::optional<mw::rps::EstopStateResponse>;
    // prepare does not look at the client, so there is no separate answer for a missing one here,
    // unlike in the status query above.
    return RunQuery<Result>(_ops->getEStopStatusCancellationTokenSource,
                            QueryWork<Result, mw::common::Empty, mw::rps::EstopStateResponse>{
                                &Client::RpsGetEstopStateAsync,
                                [empty](const ClientPtr&) -> std::variant<mw::common::Empty, Result> { return empty; },
                                [](const Core::Outcome<mw::rps::EstopStateResponse>& reply) -> Result {
                                    if (!reply) {
                                        SDKLogger::LOGE(TAG, "get estop status exception: " + reply.Err().message);
                                        // Empty means that the stop state is unknown. A caller
                                        // must not read it as "not stopped".
                                        return std::nullopt;
                                    }
                                    SDKLogger::LOGI(TAG, fmt::format("get estop status : {}", BoolText(reply.Value().is_estop())));
                                    return reply.Value();
                                }});
}

// --- Identity ----------------------------------------------------------------------------------

Task<std::string> GrpcEngine::GetRobotName() {
    // Only this entry replaces a waiting name query. GetRobotNameAsync takes whatever token its
    // caller gives it and leaves the slot alone.
    return GetRobotNameAsync(_ops->getRobotNameCancellationTokenSource.Replace().get_token());
}

Task<std::string> GrpcEngine::GetRobotNameAsync(std::stop_token token) {
    // Each of the three ways to a result (no client, failed call, reply) goes through this helper,
    // so the final name is logged in one form, even when it is empty.
    const auto named = [](const std::string& name) {
        SDKLogger::LOGI(TAG, "robotNameReply : " + name);
        return name;
    };
    const QueryWork<std::string, mcs::McIndexRequest, mcs::RobotNameReply> work{
        &Client::GetRobotNameAsync,
        [named](const ClientPtr& client) -> std::variant<mcs::McIndexRequest, std::string> {
            if (!client) {
                SDKLogger::LOGE(TAG, "Cannot get robot name - client is null");
                return named(std::string());
            }
            mcs::McIndexRequest request;
            request.set_index(1);
            return request;
        },
        [named](const Core::Outcome<mcs::RobotNameReply>& reply) {
            if (!reply) {
                // For an error from the RPC itself the status code's name is logged; any other
                // error is logged by its message. Both give an empty name, so a caller cannot tell
                // them from a robot that reports no name.
                SDKLogger::LOGE(TAG, IsRpcError(reply.Err()) ? fmt::format("RPC error getting robot name: {}", CodeName(reply.Err()))
                                                             : "Error getting robot name: " + reply.Err().message);
                return named(std::string());
            }
            const std::string& name = reply.Value().name();
            SDKLogger::LOGD(TAG, name.empty() ? "Robot name is empty (server may not be fully initialized)" : "Robot name: " + name);
            return named(name);
        }};
    // Uses StartQuery directly because the token already exists; RunQuery would take a new one
    // from a slot.
    return StartQuery<std::string>(std::move(token), [this, work](Core::Promise<std::string> promise, WorkGate::SharedPass pass) {
        Ask(work, Client(), *_ops->gate, std::move(pass), std::move(promise));
    });
}

namespace {

// The robot's type text: a decimal number (any 32-bit value) or a member name in any case.
std::optional<RobotType> ParseRobotTypeText(const std::string& text) {
    // Needed before text[0] is examined below. A reply of blanks only arrives here as empty text
    // after Trim.
    if (text.empty()) return std::nullopt;
    // The first character alone picks the branch. A text that starts with a digit or a sign is
    // never tried as a name, even when it fails as a number.
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+') {
        // std::from_chars accepts a minus sign but not a plus sign, so a leading plus is stepped
        // over: "+3" is read from the "3".
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const char* last = text.data() + text.size();
        std::int32_t number = 0;
        const auto [end, ec] = std::from_chars(first, last, number);
        // The whole text must be used up and must fit in 32 bits. "3x" stops at the x and is
        // refused, "4000000000" is out of range, and a lone "+" leaves nothing to read.
        if (ec != std::errc() || end != last || first == last) return std::nullopt;
        // The number is not checked against the enum's members, so a caller can get a value that
        // has no name and needs a default branch in its switches.
        return static_cast<RobotType>(number);
    }
    return Core::Common::ParseRobotType(text, /*ignoreCase=*/true);
}

}  // namespace

Task<RobotType> GrpcEngine::GetRobotType() {
    const mcs::NavOrJoy mode = _controlMode.load();
    // No client, a failed call, an empty text and an unreadable text all give TK. The result alone
    // does not show whether the robot reported TK or the default was used; the log does.
    return RunQuery<RobotType>(
        _ops->getRobotTypeCancellationTokenSource,
        QueryWork<RobotType, mcs::NullRequest, mcs::RobotTypeReply>{
            &Client::GetRobotTypeAsync,
            [mode](const ClientPtr& client) -> std::variant<mcs::NullRequest, RobotType> {
                if (!client) {
                    SDKLogger::LOGE(TAG, "Cannot get robot type - client is null, returning default: TK");
                    return RobotType::TK;
                }
                mcs::NullRequest request;
                request.set_dummy(true);
                request.set_from(mode);
                return request;
            },
            [](const Core::Outcome<mcs::RobotTypeReply>& reply) {
                if (!reply) {
                    SDKLogger::LOGE(TAG, IsRpcError(reply.Err())
                                             ? fmt::format("RPC error getting robot type: {}, using default: TK", CodeName(reply.Err()))
                                             : "Error getting robot type: " + reply.Err().message + ", using default: TK");
                    return RobotType::TK;
                }
                const std::string& text = reply.Value().robot_type();
                // Tested before trimming. A text of blanks passes this check, is trimmed to
                // nothing, is refused by the parser and ends in the parse warning below, with the
                // same default.
                if (text.empty()) {
                    SDKLogger::LOGW(TAG, "Robot type data is empty, using default: TK");
                    return RobotType::TK;
                }
                SDKLogger::LOGI(TAG, "Robot type: " + text);
                // The raw text is logged above and only the trimmed copy is parsed, so stray
                // blanks from the robot stay visible in the log but do not spoil the match.
                if (auto type = ParseRobotTypeText(Trim(text))) return *type;
                SDKLogger::LOGW(TAG, "Failed to parse robot type: " + text + ", using default: TK");
                return RobotType::TK;
            }});
}

Task<std::string> GrpcEngine::GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest robotVersionInfoRequest) {
    // The result is the reply's JSON text as received, neither parsed nor checked. An empty string
    // can mean no client, a failed call or empty data, and the log entries tell these apart.
    return RunQuery<std::string>(
        _ops->getRobotSystemVersionCancellationTokenSource,
        QueryWork<std::string, mw::ota::RobotVersionInfoRequest, mw::ota::RobotVersionInfoResponse>{
            &Client::GetRobotVersionInfoAsync,
            [robotVersionInfoRequest](const ClientPtr& client)
                -> std::variant<mw::ota::RobotVersionInfoRequest, std::string> {
                if (!client) {
                    SDKLogger::LOGE(TAG, "Cannot get robot version - client is null");
                    return std::string();
                }
                // The caller's request goes out unchanged: unlike the robot type query, it gets no
                // control mode.
                return robotVersionInfoRequest;
            },
            [](const Core::Outcome<mw::ota::RobotVersionInfoResponse>& reply) {
                if (!reply) {
                    SDKLogger::LOGE(TAG, IsRpcError(reply.Err()) ? fmt::format("RPC error getting robot version: {}", CodeName(reply.Err()))
                                                                 : "Error getting robot version: " + reply.Err().message);
                    return std::string();
                }
                const std::string& json = reply.Value().json_data();
                if (json.empty()) {
                    SDKLogger::LOGW(TAG, "Robot version data is empty");
                } else {
                    SDKLogger::LOGD(TAG, "Robot version: " + json);
                }
                return json;
            }});
}

// Throws on the caller's thread before anything is sent, because the plain return type has no
// place for an error.
mcs::McVersionReply GrpcEngine::GetSystemVersion(mcs::NullRequest) { throw Core::SdkException(Core::Error::NotImplemented()); }
mcs::ErrorListReply GrpcEngine::GetHistoryError(mcs::NullRequest) { throw Core::SdkException(Core::Error::NotImplemented()); }

// --- Errors and joints -------------------------------------------------------------------------

Task<std::optional<std::string>> GrpcEngine::GetLatestError(mcs::NullRequest nullRequest) {
    using Result = std::optional<std::string>;
    // The parameter is this method's own copy, so the caller's object is not changed. The mode is
    // fixed here, at the call, and not later when the pool job runs.
    nullRequest.set_from(_controlMode.load());
    return RunQuery<Result>(_ops->getLatestErrorCancellationTokenSource,
                            QueryWork<Result, mcs::NullRequest, mcs::ErrorReply>{
                                &Client::GetLatestErrorAsync,
                                [nullRequest](const ClientPtr& client) -> std::variant<mcs::NullRequest, Result> {
                                    // A missing client gives the same empty optional as a failed
                                    // call, but without a log entry.
                                    if (!client) return Result();
                                    return nullRequest;
                                },
                                [](const Core::Outcome<mcs::ErrorReply>& reply) -> Result {
                                    if (!reply) {
                                        SDKLogger::LOGE(TAG, "send get latest error exception: " + reply.Err().message);
                                        return std::nullopt;
                                    }
                                    return reply.Value().error_code();
                                }});
}

Task<std::optional<mcs::ErrorExtReply>> GrpcEngine::GetLatestErrorExt(mcs::NullRequest nullRequest) {
    using Result = std::optional<mcs::ErrorExtReply>;
    nullRequest.set_from(_controlMode.load());
    return RunQuery<Result>(
        _ops->getLatestErrorExtCancellationTokenSource,
        QueryWork<Result, mcs::NullRequest, mcs::ErrorExtReply>{
            &Client::GetLatestErrorExtAsync,
            [nullRequest](const ClientPtr& client) -> std::variant<mcs::NullRequest, Result> {
                if (!client) {
                    // Logs the same text as a reply without a value does, so this entry alone does
                    // not show that the client was missing.
                    SDKLogger::LOGD(TAG, "get latest error ext : ");
                    return Result();
                }
                return nullRequest;
            },
            [](const Core::Outcome<mcs::ErrorExtReply>& reply) -> Result {
                if (!reply) {
                    SDKLogger::LOGE(TAG, "send get latest error ext exception: " + reply.Err().message);
                    return std::nullopt;
                }
                // has_value() is asked first because protobuf gives a default message for an unset
                // field: without it, a reply with no error would be logged as error code 0. The
                // reply itself is handed on in both cases.
                if (SDKLogger::DebugOn())
                    SDKLogger::LOGD(TAG, "get latest error ext : " +
                                             (reply.Value().has_value() ? std::to_string(reply.Value().value().error_code()) : ""));
                return reply.Value();
            }});
}

std::optional<mcs::JointsStatusReply> GrpcEngine::GetJointsStatus(mcs::NullRequest nullRequest) {
    // The contract hands the reply back directly: this one waits on the caller's thread.
    const auto client = Client();
    // Two failures, two answers: an empty optional says there was no client to ask, while a
    // default message below says the call was made and failed. This blocks until the call ends, so
    // keep it off threads that must not wait.
    if (!client) return std::nullopt;
    auto reply = Call(client, &Client::GetJointsStatus, nullRequest, *_ops->gate);
    if (!reply) {
        SDKLogger::LOGE(TAG, "get joints status exception: " + reply.Err().message);
        return mcs::JointsStatusReply();
    }
    // The outcome is no longer needed, so it is passed as an rvalue and the joint data can be
    // moved out instead of copied.
    return std::move(reply).Value();
}

Task<std::optional<mcs::JointsActivePVQReply>> GrpcEngine::GetJointsActivePVQ(mcs::NullRequest nullRequest) {
    using Result = std::optional<mcs::JointsActivePVQReply>;
    // Follows GetJointsStatus in its results: empty without a client, a default message after a
    // failed call. Code that only tests the optional will take that default for joint data.
    return RunQuery<Result>(_ops->jointsPVQCancellationTokenSource,
                            QueryWork<Result, mcs::NullRequest, mcs::JointsActivePVQReply>{
                                &Client::GetJointsPVQAsync,
                                [nullRequest](const ClientPtr& client) -> std::variant<mcs::NullRequest, Result> {
                                    if (!client) {
                                        SDKLogger::LOGD(TAG, "get joints active pvq");
                                        return Result();
                                    }
                                    return nullRequest;
                                },
                                [](const Core::Outcome<mcs::JointsActivePVQReply>& reply) -> Result {
                                    if (!reply) {
                                        SDKLogger::LOGE(TAG, "get joints active pvq exception: " + reply.Err().message);
                                        return mcs::JointsActivePVQReply();
                                    }
                                    SDKLogger::LOGD(TAG, "get joints active pvq");
                                    return reply.Value();
                                }});
}

// --- Lights and power --------------------------------------------------------------------------

namespace {

// A light request: its before-entry, its after-entry from the reply, its error entry's lead.
struct LightLines {
    // Formatted on the caller's thread from the arguments, before the request is moved away, and
    // logged later when prepare runs.
    std::string before;
    // A plain function pointer, so the lambda given here cannot capture anything. It is called for
    // successful calls only.
    std::string (*after)(const mw::rps::RpsResponse&);
    const char* error;
};

template <class Q>
QueryWork<mw::rps::RpsResponse, Q, mw::rps::RpsResponse> LightWork(AsyncRpc<Q, mw::rps::RpsResponse> rpc, Q request,
                                                                   LightLines lines) {
    // The braces fill QueryWork in its field order: rpc, prepare, finish. prepare logs the
    // "before" text without looking at the client, so that entry shows that a send was attempted,
    // not that the robot got it.
    return {rpc,
            [request, before = lines.before](const ClientPtr&) -> std::variant<Q, mw::rps::RpsResponse> {
                SDKLogger::LOGI(GrpcEngine::TAG, before);
                return request;
            },
            [lines](const Core::Outcome<mw::rps::RpsResponse>& reply) {
                if (!reply) {
                    SDKLogger::LOGE(GrpcEngine::TAG, lines.error + reply.Err().message);
                    // After a failed call the caller gets a reply with default fields in a task
                    // that succeeds. The error's text goes to the log and not into the reply's
                    // message.
                    return mw::rps::RpsResponse();
                }
                SDKLogger::LOGI(GrpcEngine::TAG, lines.after(reply.Value()));
                return reply.Value();
            }};
}

// The lead is joined to the flag without a separator, so it must bring its own trailing colon and
// space.
std::string SuccessAndMessage(const char* lead, const mw::rps::RpsResponse& r) {
    return fmt::format("{}{}, message: {}", lead, BoolText(r.success()), r.message());
}

// A power query: the reply's value; the task fails with the call's error.
template <class T, class R>
QueryWork<T, mw::common::Empty, R> PowerWork(AsyncRpc<mw::common::Empty, R> rpc, T (*value)(const R&)) {
    // Power queries let the task fail where the light commands give a default reply: a made-up
    // level of 0 or a false charging flag would look like a true reading. The exception from
    // Value() is caught in Ask and becomes the task's error.
    return {rpc, [](const ClientPtr&) -> std::variant<mw::common::Empty, T> { return mw::common::Empty(); },
            [value](const Core::Outcome<R>& reply) { return value(reply.Value()); }};  // Value() throws the error
}

}  // namespace

Task<mw::rps::RpsResponse> GrpcEngine::SetLightingStyle(mw::rps::SetLightStyleRequest lightStyleRequest) {
    // The style is read here, before the request is moved into LightWork below. The two steps must
    // stay in this order.
    const LightLines lines{fmt::format("send set light emoji command : {}", lightStyleRequest.style()),
                           [](const mw::rps::RpsResponse& r) { return fmt::format("set light emoji result: {}", BoolText(r.success())); },
                           "set light emoji exception: "};
    return RunQuery<mw::rps::RpsResponse>(_ops->setLightingStyleCancellationTokenSource,
                                          LightWork(AsyncRpc<mw::rps::SetLightStyleRequest, mw::rps::RpsResponse>(&Client::SetRpsLightStyleAsync),
                                                    std::move(lightStyleRequest), lines));
}

Task<mw::rps::RpsResponse> GrpcEngine::SetFlashLight(std::int32_t flashIndex, bool enable) {
    mw::rps::SetFlashLightRequest request;
    request.set_flash_index(flashIndex);
    request.set_enable(enable);
    const LightLines lines{fmt::format("send set flash light command: flashIndex={}, enable={}", flashIndex, BoolText(enable)),
                           [](const mw::rps::RpsResponse& r) { return SuccessAndMessage("set flash light result: ", r); },
                           "set flash light exception: "};
    // The slot belongs to the method, not to the lamp. SetFlashLight(0, true) followed at once by
    // SetFlashLight(1, true) can cancel the first command if its pool job has not begun, so wait
    // for one task before setting the next lamp.
    return RunQuery<mw::rps::RpsResponse>(_ops->setFlashLightCancellationTokenSource,
                                          LightWork(AsyncRpc<mw::rps::SetFlashLightRequest, mw::rps::RpsResponse>(&Client::SetRpsFlashLightAsync),
                                                    std::move(request), lines));
}

Task<mw::rps::RpsResponse> GrpcEngine::SetBackLightStyle(std::int32_t backStyle) {
    mw::rps::SetBackLightStyleRequest request;
    request.set_back_style(backStyle);
    const LightLines lines{fmt::format("send set back light style command: backStyle={}", backStyle),
                           [](const mw::rps::RpsResponse& r) { return SuccessAndMessage("set back light style result: ", r); },
                           "set back light style exception: "};
    // Has its own slot, so a back light command never replaces a waiting flash light or lighting
    // style command.
    return RunQuery<mw::rps::RpsResponse>(
        _ops->setBackLightStyleCancellationTokenSource,
        LightWork(AsyncRpc<mw::rps::SetBackLightStyleRequest, mw::rps::RpsResponse>(&Client::SetRpsBackLightStyleAsync),
                  std::move(request), lines));
}

Task<bool> GrpcEngine::GetChargingStatus() {
    // The unary plus turns the lambda into the plain function pointer that PowerWork takes. It
    // runs for a good reply only, because Value() throws before it for a failed one.
    return RunQuery<bool>(_ops->getChargingStatusCancellationTokenSource,
                          PowerWork<bool, mw::rps::ChargingStatusResponse>(
                              &Client::RpsGetChargingStatusAsync, +[](const mw::rps::ChargingStatusResponse& r) {
                                  SDKLogger::LOGD(TAG, fmt::format("get charging status : {}", BoolText(r.is_charging())));
                                  return r.is_charging();
                              }));
}

Task<std::int32_t> GrpcEngine::GetBatteryLevel() {
    // The level is passed on as the robot sent it, with no range check. A failed call reaches the
    // caller as a failed task, never as a number.
    return RunQuery<std::int32_t>(_ops->getBatteryLevelCancellationTokenSource,
                                  PowerWork<std::int32_t, mw::rps::BatteryLevelResponse>(
                                      &Client::RpsGetBatteryLevelAsync, +[](const mw::rps::BatteryLevelResponse& r) {
                                          SDKLogger::LOGD(TAG, fmt::format("get battery level : {}", r.battery_level()));
                                          return r.battery_level();
                                      }));
}

// --- Handshake and generic call ----------------------------------------------------------------

Task<mw::ServerInfoResponse> GrpcEngine::ShakeHands(mw::ClientInfoRequest clientInfoRequest) {
    // A failed handshake still gives a task that succeeds, with a default message. The caller has
    // to look at the reply's content to know whether the robot answered.
    return RunQuery<mw::ServerInfoResponse>(
        _ops->shakeHandsCancellationTokenSource,
        QueryWork<mw::ServerInfoResponse, mw::ClientInfoRequest, mw::ServerInfoResponse>{
            &Client::ShakeHandsAsync,
            [clientInfoRequest](const ClientPtr&) -> std::variant<mw::ClientInfoRequest, mw::ServerInfoResponse> {
                SDKLogger::LOGI(TAG, "send shake hand client version: " + clientInfoRequest.client_version());
                return clientInfoRequest;
            },
            [](const Core::Outcome<mw::ServerInfoResponse>& reply) {
                if (!reply) {
                    SDKLogger::LOGE(TAG, "send shake hand exception: " + reply.Err().message);
                    return mw::ServerInfoResponse();
                }
                SDKLogger::LOGI(TAG, "shake hand result server version : " + reply.Value().server_version());
                return reply.Value();
            }});
}

Task<mw::GenericResponse> GrpcEngine::GenericCall(mw::GenericRequest genericRequest) {
    // One slot serves all method names: a new generic call cancels an earlier one that still waits
    // in the pool, even when it names another method. Calls that must all reach the robot need to
    // be made one after the other.
    return RunQuery<mw::GenericResponse>(
        _ops->genericCallCancellationTokenSource,
        QueryWork<mw::GenericResponse, mw::GenericRequest, mw::GenericResponse>{
            &Client::GenericCallAsync,
            [genericRequest](const ClientPtr&) -> std::variant<mw::GenericRequest, mw::GenericResponse> {
                SDKLogger::LOGI(TAG, "send genericCall method name : " + genericRequest.method_name());
                return genericRequest;
            },
            [](const Core::Outcome<mw::GenericResponse>& reply) {
                if (!reply) {
                    SDKLogger::LOGE(TAG, "send genericCall exception: " + reply.Err().message);
                    return mw::GenericResponse();
                }
                // Logs the robot's own success flag, which is separate from the call's outcome: a
                // call can end well and still carry false here. The reply's other content stays
                // out of the log.
                SDKLogger::LOGI(TAG, fmt::format("send genericCall result : {}", BoolText(reply.Value().success())));
                return reply.Value();
            }});
}

// --- Wi-Fi -------------------------------------------------------------------------------------

namespace {

// Used for log texts only. Each value other than WIFI_5G, an unknown one included, reads as
// "Wifi24G".
const char* WifiTypeText(mw::snmp::WifiType type) { return type == mw::snmp::WIFI_5G ? "Wifi5G" : "Wifi24G"; }

// `text` with every occurrence of `secret` masked.
std::string Masked(std::string text, const std::string& secret) {
    // Needed for the loop below: an empty text is found at every position, so the loop would
    // insert masks without end.
    if (secret.empty()) return text;
    // The search goes on 3 characters further, just past the mask, so a secret made of asterisks
    // cannot match its own mask forever. With the secret "ab", "key ab ab" has its first match at
    // 4, goes on from 7 and ends as "key *** ***".
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), "***");
    return text;
}

// One Wi-Fi operation: started on the caller's thread; its task settles with the robot's reply,
// or with the failure reply that `fail` fills from the error's message.
template <class Q, class R>
QueryWork<R, Q, R> WifiWork(AsyncRpc<Q, R> rpc, Q request, std::string before, std::string (*after)(const R&),
                            const char* error, void (*fail)(R&, const std::string&), std::string secret = {}) {
    return {rpc,
            [request = std::move(request), before = std::move(before)](const ClientPtr&) -> std::variant<Q, R> {
                // `before` is logged as it stands, without masking, so whoever builds it must
                // leave secrets out.
                SDKLogger::LOGI(GrpcEngine::TAG, before);
                return request;
            },
            [after, error, fail, secret = std::move(secret)](const Core::Outcome<R>& reply) {
                if (!reply) {
                    // Masked once, ahead of both uses: the log entry and the failure reply get the
                    // same text, so an error that echoes the secret does not carry it further.
                    const std::string message = Masked(reply.Err().message, secret);
                    SDKLogger::LOGE(GrpcEngine::TAG, error + message);
                    R failure;
                    // The type R decides how a failure is shown, so each operation brings its own
                    // filler. The task itself succeeds, and callers must read the reply.
                    fail(failure, message);
                    return failure;
                }
                SDKLogger::LOGI(GrpcEngine::TAG, after(reply.Value()));
                return reply.Value();
            }};
}

// Fits any reply type that has both set_success and set_message. The scan status and network list
// replies use it as well as the plain one.
template <class R>
void SuccessFalse(R& r, const std::string& message) {
    r.set_success(false);
    r.set_message(message);
}

std::string SnmpResult(const char* lead, const mw::snmp::SnmpResponse& r) {
    return fmt::format("{}success={}, message={}", lead, BoolText(r.success()), r.message());
}

}  // namespace

Task<mw::snmp::SnmpResponse> GrpcEngine::StartWifiScanAsync(mw::snmp::WifiScanRequest wifiScanRequest) {
    // The request is copied, not moved: another argument of the same call reads it for the log
    // text, and C++ does not fix the order in which arguments are evaluated. A move could leave
    // that text with an emptied request.
    return AskNow<mw::snmp::SnmpResponse>(WifiWork<mw::snmp::WifiScanRequest, mw::snmp::SnmpResponse>(&Client::StartWifiScanAsync, wifiScanRequest,
                fmt::format("send start wifi scan command, enable: {}", BoolText(wifiScanRequest.enable())),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("start wifi scan result: ", r); },
                "start wifi scan exception: ", &SuccessFalse<mw::snmp::SnmpResponse>));
}

Task<mw::snmp::WifiScanStatusResponse> GrpcEngine::GetWifiScanStatusAsync(mw::snmp::SnmpRequest snmpRequest) {
    return AskNow<mw::snmp::WifiScanStatusResponse>(WifiWork<mw::snmp::SnmpRequest, mw::snmp::WifiScanStatusResponse>(&Client::GetWifiScanStatusAsync, snmpRequest, "send get wifi scan status command",
                +[](const mw::snmp::WifiScanStatusResponse& r) {
                    // Two separate flags: success tells whether the robot could answer, scan
                    // completed whether the scan is over. A caller that polls must look at both.
                    return fmt::format("get wifi scan status result: success={}, scanCompleted={}", BoolText(r.success()),
                                       BoolText(r.scan_completed()));
                },
                "get wifi scan status exception: ", &SuccessFalse<mw::snmp::WifiScanStatusResponse>));
}

Task<mw::snmp::AvailableWifiListResponse> GrpcEngine::GetAvailableWifiListAsync(mw::snmp::SnmpRequest snmpRequest) {
    return AskNow<mw::snmp::AvailableWifiListResponse>(WifiWork<mw::snmp::SnmpRequest, mw::snmp::AvailableWifiListResponse>(&Client::GetAvailableWifiListAsync, snmpRequest, "send get available wifi list command",
                +[](const mw::snmp::AvailableWifiListResponse& r) {
                    // Only the sizes of the two lists are logged, which keeps the entry short
                    // however many networks were found.
                    return fmt::format("get available wifi list result: success={}, 2.4G count={}, 5G count={}",
                                       BoolText(r.success()), r.wifi_2_4g_list_size(), r.wifi_5g_list_size());
                },
                "get available wifi list exception: ", &SuccessFalse<mw::snmp::AvailableWifiListResponse>));
}

Task<mw::snmp::WifiStatusResponse> GrpcEngine::GetWifiStatusAsync(mw::snmp::SnmpRequest snmpRequest) {
    // The filler at the end does nothing, so a failed call gives an all-default reply that looks
    // like "not linked" with no names. The error is then found only in the log.
    return AskNow<mw::snmp::WifiStatusResponse>(WifiWork<mw::snmp::SnmpRequest, mw::snmp::WifiStatusResponse>(&Client::GetWifiStatusAsync, snmpRequest, "send get wifi status command",
                +[](const mw::snmp::WifiStatusResponse& r) {
                    return fmt::format("get wifi status result: isLinked={}, wifi2.4g={}, wifi5g={}", BoolText(r.is_linked()),
                                       r.wifi_2_4g_name(), r.wifi_5g_name());
                },
                "get wifi status exception: ", +[](mw::snmp::WifiStatusResponse&, const std::string&) {}));  // all defaults
}

// The request's password is handed over as the secret to mask in a failed call's message. The
// entry written before the call is built from the network name, type and encryption alone; keep it
// so when adding fields, since that entry is not masked.
Task<mw::snmp::SnmpResponse> GrpcEngine::ConnectWifiV2Async(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2) {
    // The password goes to the robot only: into no log entry and no error text.
    return AskNow<mw::snmp::SnmpResponse>(WifiWork<mw::snmp::ConnectWifiRequestV2, mw::snmp::SnmpResponse>(&Client::ConnectWifiV2Async, connectWifiRequestV2,
                fmt::format("send connect wifi v2 command, ssid: {}, wifiType: {}, encryption: {}", connectWifiRequestV2.ssid(),
                            WifiTypeText(connectWifiRequestV2.wifi_type()), connectWifiRequestV2.encryption()),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("connect wifi v2 result: ", r); },
                "connect wifi v2 exception: ", &SuccessFalse<mw::snmp::SnmpResponse>, connectWifiRequestV2.password()));
}

Task<mw::snmp::SnmpResponse> GrpcEngine::DisconnectWifiV2Async(mw::snmp::DisconnectWifiRequest disconnectWifiRequest) {
    // Builds its log text from the band only. Like the other operations here it has no slot, so a
    // later connect does not cancel it.
    return AskNow<mw::snmp::SnmpResponse>(WifiWork<mw::snmp::DisconnectWifiRequest, mw::snmp::SnmpResponse>(&Client::DisconnectWifiV2Async, disconnectWifiRequest,
                fmt::format("send disconnect wifi v2 command, wifiType: {}", WifiTypeText(disconnectWifiRequest.wifi_type())),
                +[](const mw::snmp::SnmpResponse& r) { return SnmpResult("disconnect wifi v2 result: ", r); },
                "disconnect wifi v2 exception: ", &SuccessFalse<mw::snmp::SnmpResponse>));
}

// The contract's Wi-Fi operations run their twins.
Task<mw::snmp::SnmpResponse> GrpcEngine::StartWifiScan(mw::snmp::WifiScanRequest wifiScanRequest) {
    // The request is already this method's own copy, so it is moved on and not copied again. No
    // pool job is involved: the call has been started, or the task cancelled because the engine
    // has ended, by the time this returns.
    return StartWifiScanAsync(std::move(wifiScanRequest));
}
Task<mw::snmp::WifiScanStatusResponse> GrpcEngine::GetWifiScanStatus(mw::snmp::SnmpRequest snmpRequest) {
    return GetWifiScanStatusAsync(std::move(snmpRequest));
}
Task<mw::snmp::AvailableWifiListResponse> GrpcEngine::GetAvailableWifiList(mw::snmp::SnmpRequest snmpRequest) {
    return GetAvailableWifiListAsync(std::move(snmpRequest));
}
Task<mw::snmp::WifiStatusResponse> GrpcEngine::GetWifiStatus(mw::snmp::SnmpRequest snmpRequest) {
    return GetWifiStatusAsync(std::move(snmpRequest));
}
Task<mw::snmp::SnmpResponse> GrpcEngine::ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2) {
    // After a failed call the task still succeeds and the reply has success set to false, so check
    // the reply and not just the task.
    return ConnectWifiV2Async(std::move(connectWifiRequestV2));
}
Task<mw::snmp::SnmpResponse> GrpcEngine::DisconnectWifiV2(mw::snmp::DisconnectWifiRequest disconnectWifiRequest) {
    return DisconnectWifiV2Async(std::move(disconnectWifiRequest));
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
