#pragma once
// ListenerSlot<L>: one listener field that the application replaces from its threads while the
// status poll calls it from its own.
//
//   ListenerSlot<IMotionStateListener> slot;
//   auto old = slot.Exchange(listener);       // returns once no other thread still calls `old`
//   if (auto lease = slot.Lease()) lease->onMotionErrorCallback(0, "");   // a call in progress
//
// A lease keeps the listener it read for as long as it lives, with no lock held. Exchange swaps the
// listener (and the value kept with it) and waits until every lease of an older listener taken on
// another thread has ended, so after Exchange returns the old listener is not called again and no
// lease of another thread holds it any more. A
// lease on the exchanging thread itself (a listener that unsubscribes from inside its callback) is
// not waited for. Do not exchange while holding a lock that a listener takes.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::API {

template <class L, class Extra = std::nullptr_t>
class ListenerSlot {
public:
    struct Entry {
        std::shared_ptr<L> listener;
        Extra extra{};
    };

    class LeaseHandle {
    public:
        LeaseHandle() = default;
        LeaseHandle(LeaseHandle&& o) noexcept : _slot(std::exchange(o._slot, nullptr)), _entry(std::move(o._entry)), _epoch(o._epoch) {}
        LeaseHandle& operator=(LeaseHandle&&) = delete;
        ~LeaseHandle() {
            if (!_slot) return;
            _entry = Entry{};  // let go before an exchanger waiting for this lease may return
            _slot->Finish(_epoch);
        }
        explicit operator bool() const { return _entry.listener != nullptr; }
        L* operator->() const { return _entry.listener.get(); }
        const std::shared_ptr<L>& listener() const { return _entry.listener; }
        const Extra& extra() const { return _entry.extra; }

    private:
        friend class ListenerSlot;
        LeaseHandle(const ListenerSlot* slot, Entry entry, std::uint64_t epoch)
            : _slot(slot), _entry(std::move(entry)), _epoch(epoch) {}
        const ListenerSlot* _slot = nullptr;
        Entry _entry;
        std::uint64_t _epoch = 0;
    };

    ListenerSlot() = default;
    ListenerSlot(const ListenerSlot&) = delete;
    ListenerSlot& operator=(const ListenerSlot&) = delete;

    /// Installs `listener` with `extra`; the old entry, once nobody else calls it any more.
    Entry Exchange(std::shared_ptr<L> listener, Extra extra = Extra{}) {
        std::unique_lock lock(_mutex);
        Entry old = std::exchange(_entry, Entry{std::move(listener), std::move(extra)});
        const std::uint64_t replaced = _epoch++;
        const auto self = std::this_thread::get_id();
        _idle.wait(lock, [&] {
            return std::none_of(_running.begin(), _running.end(),
                                [&](const Running& r) { return r.epoch <= replaced && r.thread != self; });
        });
        return old;
    }

    /// The listener now, held for a call; an empty lease when there is none.
    LeaseHandle Lease() const {
        std::lock_guard lock(_mutex);
        if (!_entry.listener) return LeaseHandle();
        _running.push_back({std::this_thread::get_id(), _epoch});
        return LeaseHandle(this, _entry, _epoch);
    }

    std::shared_ptr<L> Peek() const {
        std::lock_guard lock(_mutex);
        return _entry.listener;
    }

private:
    struct Running {
        std::thread::id thread;
        std::uint64_t epoch;
    };
    void Finish(std::uint64_t epoch) const {
        {
            std::lock_guard lock(_mutex);
            const auto self = std::this_thread::get_id();
            auto it = std::find_if(_running.begin(), _running.end(),
                                   [&](const Running& r) { return r.thread == self && r.epoch == epoch; });
            if (it != _running.end()) _running.erase(it);
            _idle.notify_all();  // under the lock: the slot may go once the exchanger wakes
        }
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _idle;
    Entry _entry;
    std::uint64_t _epoch = 0;
    mutable std::vector<Running> _running;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
