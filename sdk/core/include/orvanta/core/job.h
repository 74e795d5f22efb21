#pragma once
// A move-only, type-erased `void()` callable: what executors run. std::function needs copyable
// targets, and work items often own move-only state (a promise, a socket buffer).

#include <memory>
#include <type_traits>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::Core {

class Job {
public:
    Job() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Job> &&
                                                std::is_invocable_r_v<void, std::decay_t<F>&>>>
    Job(F&& f) : _impl(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT

    Job(Job&&) noexcept = default;
    Job& operator=(Job&&) noexcept = default;

    explicit operator bool() const noexcept { return static_cast<bool>(_impl); }
    void operator()() { _impl->Call(); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void Call() = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F&& f) : fn(std::move(f)) {}
        explicit Model(const F& f) : fn(f) {}
        void Call() override { fn(); }
        F fn;
    };
    std::unique_ptr<Concept> _impl;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
