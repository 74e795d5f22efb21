#pragma once
// The time source of the frame loop. The stage reads it once at the start of every frame; timed
// routines compare their deadlines with that frame time. Tests inject a ManualClock and advance it
// by hand, so no test waits on real time.
//
// Thread safety: SteadyClock may be read from any thread; ManualClock belongs to the UI thread.

#include <chrono>

namespace Quorvel::OrvantaBot::Scene {

using Duration = std::chrono::nanoseconds;

class IClock {
public:
    virtual ~IClock() = default;
    /// Time since an arbitrary, fixed origin; never decreases.
    virtual Duration Now() const = 0;
};

class SteadyClock final : public IClock {
public:
    Duration Now() const override {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

/// Starts at zero and moves only when told to.
class ManualClock final : public IClock {
public:
    Duration Now() const override { return _now; }
    void Advance(Duration step) { _now += step; }

private:
    Duration _now{0};
};

}  // namespace Quorvel::OrvantaBot::Scene
