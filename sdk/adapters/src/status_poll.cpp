#include "orvanta/adapters/status_poll.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "adapter_text.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

using Utilities::SDKLogger;
namespace Text = SDK::Adapters::Text;

struct StatusPoll::Loop {
    std::stop_source source;
    std::thread thread;
    std::thread::id id;
    Core::ManualResetEvent done;
    std::shared_ptr<Loop> predecessor;  // waited for before the first cycle, then dropped
};

struct StatusPoll::Shared {
    std::shared_ptr<ProtocolManager> pm;
    std::shared_ptr<API::SportStateMachine> sport;
    std::shared_ptr<Core::BasicSystemStateMachine> basic;
    StatusPollProfile profile;

    mutable std::mutex mutex;  // guards everything below
    std::shared_ptr<Loop> current;               // the loop not yet stopped
    std::shared_ptr<Loop> latest;                // the most recently started loop
    std::vector<std::shared_ptr<Loop>> retired;  // stopped loops whose thread is not joined yet
    std::optional<mcs::CommonStatusReply> lastStatus;
    Core::Task<std::optional<mcs::CommonStatusReply>> statusCall;
    Core::Task<std::optional<std::string>> errorCall;
    Core::Task<std::optional<mcs::ErrorExtReply>> errorExtCall;
};

namespace {

using Shared = StatusPoll::Shared;
using Loop = StatusPoll::Loop;

constexpr const char* kCancelled = "The operation was canceled.";

// The query in flight when there is one, else a new one, made on this thread: the engine starts
// the call and hands back its task at once (the call is asynchronous), and the task is awaited as
// the engine handed it back, so its end wakes this thread straight from where it arrives. A loop
// runs its first cycle only after its predecessor has ended, so one loop at a time gets here.
template <class T, class Call>
Core::Task<T> InFlight(Shared& shared, Core::Task<T> Shared::*slot, Call call) {
    {
        std::lock_guard lock(shared.mutex);
        const Core::Task<T>& task = shared.*slot;
        if (task.Valid() && !task.Ready()) return task;
    }
    // The call is made without the lock: an engine that blocks never holds a stop up.
    auto task = [&]() -> Core::Task<T> {
        if (!shared.pm) return Core::Task<T>::FromError(Core::Error::NotConnected("No protocol manager"));
        try {
            auto made = call(*shared.pm);
            return made.Valid() ? made : Core::Task<T>::FromError(Core::Error::Failed("No task"));
        } catch (const Core::SdkException& e) {
            return Core::Task<T>::FromError(e.error());
        } catch (const std::exception& e) {
            return Core::Task<T>::FromError(Core::Error::Failed(e.what()));
        }
    }();
    std::lock_guard lock(shared.mutex);
    shared.*slot = task;
    return task;
}

// The task's outcome; none when `token` stopped first.
template <class T>
std::optional<Core::Outcome<T>> Await(const Core::Task<T>& task, std::stop_token token) {
    if (!task.WaitUntil(token)) return std::nullopt;
    return task.TryGet();
}

// The value of an answered query; none for a failed one.
template <class T>
std::optional<T> Answer(const Core::Outcome<std::optional<T>>& outcome) {
    return outcome.Ok() ? outcome.Value() : std::nullopt;
}

template <class F>
void Guarded(const std::string& tag, F step) {
    try {
        step();
    } catch (const std::exception& e) {
        SDKLogger::LOGE(tag, std::string("listenMotionCommonStatus error : ") + e.what());
    } catch (...) {
        SDKLogger::LOGE(tag, "listenMotionCommonStatus error : unknown exception");
    }
}

class Cycle {
public:
    Cycle(Shared& shared, std::stop_token token, const mcs::NullRequest& request, Core::Millis period)
        : _s(shared), _p(shared.profile), _token(std::move(token)), _request(request), _period(period),
          _nextRead(std::chrono::steady_clock::now() + period) {}

    // One cycle; false once the loop must end.
    bool Run() {
        Step("2");
        // Reads are one period apart (the first one period after the start), however long the
        // rest of a cycle took: a change on the robot reaches the listener within one period
        // and the three queries' round trips.
        const auto now = std::chrono::steady_clock::now();
        if (!Core::SleepFor(_token, std::max<std::chrono::nanoseconds>(_nextRead - now, std::chrono::nanoseconds(0))) ||
            _token.stop_requested())
            return Cancelled();
        _nextRead = std::max(_nextRead, now) + _period;
        if (SDKLogger::DebugOn()) SDKLogger::LOGD(_p.tag, "listenMotionCommonStatus 3");
        const mcs::NullRequest request = _request;
        auto status = Await(InFlight(_s, &Shared::statusCall,
                                     [request](ProtocolManager& pm) { return pm.GetSystemStatusAsync(request); }),
                            _token);
        if (!status) return Cancelled();
        const auto reply = Answer(*status);
        if (!reply) {
            SDKLogger::LOGW(_p.tag, "listenMotionCommonStatus: received null motion status, skipping this iteration");
            return true;
        }
        if (_token.stop_requested()) return false;
        {
            std::lock_guard lock(_s.mutex);
            _s.lastStatus = *reply;
        }
        if (_p.onStatus) Guarded(_p.tag, [&] { _p.onStatus(*reply); });
        if (_p.detailedStatusEntry) {
            FileLog("4");
            if (SDKLogger::DebugOn()) {
                SDKLogger::LOGD(_p.tag, fmt::format("listenMotionCommonStatus 4 : {} max speed : {}", reply->cur_speed(), reply->max_speed()));
                SDKLogger::LOGD(_p.tag, "listenMotionCommonStatus : " + Text::Name(reply->cur_scene()));
            }
        } else {
            Step("4");
        }

        auto error = Await(InFlight(_s, &Shared::errorCall, [request](ProtocolManager& pm) { return pm.GetLatestError(request); }),
                           _token);
        if (!error) return Cancelled();
        Step("5");
        auto errorExt = Await(
            InFlight(_s, &Shared::errorExtCall, [request](ProtocolManager& pm) { return pm.GetLatestErrorExt(request); }), _token);
        if (!errorExt) return Cancelled();
        Step("6");

        if (_token.stop_requested()) return false;
        const auto errorText = Answer(*error);
        const auto extended = Answer(*errorExt);
        Guarded(_p.tag, [&] { _s.sport->UpdateCommonStatus(*reply, extended, errorText); });
        Step("7");
        if (_token.stop_requested()) return false;
        Guarded(_p.tag, [&] { _s.basic->UpdateBasicSystemStatus(*reply); });
        FileLog("end");
        if (SDKLogger::DebugOn())
            SDKLogger::LOGD(_p.tag, fmt::format(" driver state : {} estop state : {}", Text::Name(reply->driver_enable_state()),
                                                Text::Bool(reply->emergency())));
        return true;
    }

private:
    void Step(const char* n) {
        if (SDKLogger::DebugOn()) SDKLogger::LOGD(_p.tag, std::string("listenMotionCommonStatus ") + n);
        FileLog(n);
    }
    void FileLog(const char* n) {
        if (_p.fileLogPrefix.empty()) return;
        std::string line;
        line.reserve(_p.fileLogPrefix.size() + 28);
        line.append(_p.fileLogPrefix).append("listenMotionCommonStatus ").append(n);
        LocalFileLog::Info(line);
    }
    bool Cancelled() {
        SDKLogger::LOGE(_p.tag, std::string("listenMotionCommonStatus error : ") + kCancelled);
        return false;
    }

    Shared& _s;
    const StatusPollProfile& _p;
    std::stop_token _token;
    const mcs::NullRequest& _request;
    Core::Millis _period;
    std::chrono::steady_clock::time_point _nextRead;  // when the next status read is due
};

void RunLoop(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Loop>& loop, mcs::NullRequest request) {
    struct Done {
        Loop& loop;
        ~Done() { loop.done.Set(); }
    } done{*loop};
    const std::stop_token token = loop->source.get_token();
    const auto period = Core::GetSettings().loops.statusPollInterval;
    SDKLogger::LOGD(shared->profile.tag, "listenMotionCommonStatus 1");
    std::shared_ptr<Loop> before;
    {
        std::lock_guard lock(shared->mutex);
        before = std::exchange(loop->predecessor, nullptr);
    }
    if (before && !before->done.Wait(token)) return;  // one loop at a time on the state machines
    before.reset();
    Cycle cycle(*shared, token, request, period);
    while (!token.stop_requested()) {
        bool more = true;
        Guarded(shared->profile.tag, [&] { more = cycle.Run(); });
        if (!more) break;
    }
}

// Joins the retired loops that have ended (all of them with `all`), except one on this thread,
// which is let go.
void JoinRetired(Shared& shared, bool all) {
    std::vector<std::shared_ptr<Loop>> joinable;
    {
        std::lock_guard lock(shared.mutex);
        auto& r = shared.retired;
        for (auto it = r.begin(); it != r.end();) {
            if (all || (*it)->done.IsSet()) {
                joinable.push_back(std::move(*it));
                it = r.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& loop : joinable) {
        if (!loop->thread.joinable()) continue;
        if (loop->thread.get_id() == std::this_thread::get_id()) loop->thread.detach();
        else loop->thread.join();
    }
}

}  // namespace

StatusPoll::StatusPoll(std::shared_ptr<ProtocolManager> protocolManager, std::shared_ptr<API::SportStateMachine> sportStateMachine,
                       std::shared_ptr<Core::BasicSystemStateMachine> basicSystemStateMachine, StatusPollProfile profile)
    : _shared(std::make_shared<Shared>()) {
    _shared->pm = std::move(protocolManager);
    _shared->sport = std::move(sportStateMachine);
    _shared->basic = std::move(basicSystemStateMachine);
    _shared->profile = std::move(profile);
}

StatusPoll::~StatusPoll() {
    cancelListenMotionCommonStatus();
    JoinRetired(*_shared, /*all=*/true);
}

bool StatusPoll::IsRunning() const {
    std::lock_guard lock(_shared->mutex);
    const auto& c = _shared->current;
    return c && !c->source.stop_requested() && !c->done.IsSet();
}

bool StatusPoll::listenMotionCommonStatus() {
    auto& s = *_shared;
    SDKLogger::LOGI(s.profile.tag, "listenMotionCommonStatus");
    JoinRetired(s, /*all=*/false);
    std::lock_guard lock(s.mutex);
    if (s.current) {
        const bool live = !s.current->source.stop_requested() && !s.current->done.IsSet();
        if (live && !s.profile.restartLiveSource) {
            SDKLogger::LOGI(s.profile.tag, "listenMotionCommonStatus - Listener already running, skip starting a new one");
            return false;
        }
        s.current->source.request_stop();
        s.retired.push_back(std::exchange(s.current, nullptr));
    }
    mcs::NullRequest request;  // one request for this start's every query
    request.set_dummy(true);
    auto loop = std::make_shared<Loop>();
    loop->predecessor = s.latest;
    loop->thread = std::thread([shared = _shared, loop, request] {
        pthread_setname_np(pthread_self(), "orvanta-poll");
        RunLoop(shared, loop, request);
    });
    loop->id = loop->thread.get_id();
    s.current = loop;
    s.latest = loop;
    return true;
}

void StatusPoll::cancelListenMotionCommonStatus() {
    auto& s = *_shared;
    const std::string& tag = s.profile.tag;
    SDKLogger::LOGI(tag, "cancelListenMotionCommonStatus - Starting cancellation");
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard lock(s.mutex);
        loop = std::exchange(s.current, nullptr);  // out first: a start from now on makes a new loop
        if (loop) loop->source.request_stop();
    }
    if (!loop) {
        SDKLogger::LOGI(tag, "cancelListenMotionCommonStatus - CancellationTokenSource was already null");
        return;
    }
    SDKLogger::LOGI(tag, "cancelListenMotionCommonStatus - Cancellation signal sent");
    if (loop->id == std::this_thread::get_id()) {
        // Inside a listener: the loop ends when the listener returns; it is joined later.
        std::lock_guard lock(s.mutex);
        s.retired.push_back(std::move(loop));
    } else {
        if (!loop->done.WaitFor(Core::GetSettings().loops.statusPollStopWait)) {
            SDKLogger::LOGW(tag, "cancelListenMotionCommonStatus - Waiting for the running cycle to end");
            loop->done.Wait();
        }
        loop->thread.join();
        SDKLogger::LOGI(tag, "cancelListenMotionCommonStatus - CancellationTokenSource disposed");
    }
    JoinRetired(s, /*all=*/false);
    SDKLogger::LOGI(tag, "cancelListenMotionCommonStatus - Completed");
}

std::optional<mcs::CommonStatusReply> StatusPoll::LastStatus() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->lastStatus;
}

void StatusPoll::ForgetLastStatus() {
    std::lock_guard lock(_shared->mutex);
    _shared->lastStatus.reset();
}

void StatusPoll::SetLastStatus(std::optional<mcs::CommonStatusReply> status) {
    std::lock_guard lock(_shared->mutex);
    _shared->lastStatus = std::move(status);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
