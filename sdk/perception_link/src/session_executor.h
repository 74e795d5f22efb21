#pragma once
// The executor of one WebSocket connection: every completion of the connection's socket, stream,
// timers and resolver runs on the client's I/O thread, one at a time, holding the connection's
// lock. A thread outside the I/O thread that holds the same lock may therefore start an operation
// on the stream itself: a caller's message goes onto the socket from the caller's own thread, with
// no hand-over to the I/O thread before it leaves.
//
// Functions given to the executor are always queued (never run inside the call that gives them),
// so no function ever runs inside another one that holds the lock.

#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/require.hpp>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::ws_detail {

class SessionExecutor {
public:
    SessionExecutor(boost::asio::io_context::executor_type inner, std::shared_ptr<std::mutex> lock) noexcept
        : _inner(std::move(inner)), _lock(std::move(lock)) {}

    /// The connection's lock: held by every completion on the I/O thread, and by a caller that
    /// starts an operation from another thread.
    std::mutex& Lock() const noexcept { return *_lock; }
    /// The I/O thread's own executor: what is given to it runs without the lock.
    const boost::asio::io_context::executor_type& Unlocked() const noexcept { return _inner; }

    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
        return boost::asio::query(_inner, boost::asio::execution::context);
    }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    SessionExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F f) const {
        boost::asio::execution::execute(boost::asio::require(_inner, boost::asio::execution::blocking.never),
                                        [lock = _lock, f = std::move(f)]() mutable {
                                            std::lock_guard hold(*lock);
                                            f();
                                        });
    }

    friend bool operator==(const SessionExecutor& a, const SessionExecutor& b) noexcept {
        return a._inner == b._inner && a._lock == b._lock;
    }
    friend bool operator!=(const SessionExecutor& a, const SessionExecutor& b) noexcept { return !(a == b); }

private:
    boost::asio::io_context::executor_type _inner;
    std::shared_ptr<std::mutex> _lock;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::ws_detail
