// Posts to the SDK's shared background pool and ends an owner through it after the pool has ended
// at exit, as a thread that lets go of the last reference to an engine late in the exit does.
// Exits with 0 when those late calls returned without running anything on the exiting thread;
// under AddressSanitizer or ThreadSanitizer a pool touched after it was freed is reported.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;

namespace {

std::atomic<bool> ranLate{false};

struct LateUser {
    ~LateUser() {
        Core::BackgroundPool().Post([] { ranLate = true; });
        Core::EndOwnerElsewhere([] { ranLate = true; });
        if (ranLate) {
            std::fputs("a job given to the ended pool ran on the exiting thread\n", stderr);
            std::_Exit(1);
        }
        std::puts("the late calls returned");
    }
} lateUser;  // constructed before the pool's first use, so destroyed after the pool has ended

}  // namespace

int main() {
    std::atomic<bool> ran{false};
    Core::ManualResetEvent done;
    Core::BackgroundPool().Post([&] {
        ran = true;
        done.Set();
    });
    if (!done.WaitFor(std::chrono::seconds(30)) || !ran) {
        std::fputs("the pool did not run a job\n", stderr);
        return 1;
    }
    return 0;
}
