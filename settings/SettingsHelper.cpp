#include "SettingsHelper.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "HelperPool.h"

namespace quarrow {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Most work ends at once: a look that short blocks nothing that can be seen.
constexpr milliseconds kFirstLook{1};
// A helper whose work ended is gone in microseconds.
constexpr milliseconds kHelperGone{200};

std::atomic<int> workUnderWay{0};

struct Setup {
    std::mutex mutex;
    SettingsPatience patience;
    std::function<void()> gate;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// The helpers of settings work, apart from the folder reads' so that it
// never waits behind them. Each ends with its work, and what the toolkit
// keeps for its thread with it. Never destroyed: a stuck save may outlive
// the program's own end.
HelperPool& SettingsHelpers() {
    static auto* pool = new HelperPool({16, 0, std::chrono::seconds(0)});
    return *pool;
}

long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The work, and all it holds, is gone before the count goes down.
struct CountedWork {
    std::function<void(const std::function<bool()>&)> work;
    std::function<void()> gate;
    ~CountedWork() {
        work = nullptr;
        gate = nullptr;
        workUnderWay.fetch_sub(1, std::memory_order_release);
    }
};

}  // namespace

SettingsPatience CurrentSettingsPatience() {
    Setup& setup = TheSetup();
    const std::lock_guard lock(setup.mutex);
    return setup.patience;
}

void SetSettingsPatience(const SettingsPatience& patience) {
    Setup& setup = TheSetup();
    const std::lock_guard lock(setup.mutex);
    setup.patience = patience;
}

void SetSettingsWorkGate(std::function<void()> gate) {
    Setup& setup = TheSetup();
    const std::lock_guard lock(setup.mutex);
    setup.gate = std::move(gate);
}

int SettingsWorkUnderWay() {
    return workUnderWay.load(std::memory_order_acquire);
}

bool RunOnHelper(std::function<void(const std::function<bool()>&)> work,
                 const WriteLock::Pause& pause, milliseconds patience) {
    workUnderWay.fetch_add(1, std::memory_order_relaxed);
    auto counted = std::make_shared<CountedWork>();
    counted->work = std::move(work);
    {
        Setup& setup = TheSetup();
        const std::lock_guard lock(setup.mutex);
        counted->gate = setup.gate;
    }
    const long long wait = std::chrono::nanoseconds(patience).count();
    const long long start = Now();
    const auto task = Handover::Start(SettingsHelpers(), [counted](Handover& handover) {
        if (counted->gate) counted->gate();
        counted->work([&handover] { return handover.Wanted(); });
    });
    if (!task)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    task->Unanswered(start, wait);
    task->WaitFor(std::min(kFirstLook, patience));
    GrowingPause pauses(pause);
    while (!task->Ended()) {
        const long long now = Now();
        if (task->Unanswered(now, wait)) {
            task->GiveUp();
            return false;
        }
        pauses.Wait(
            std::chrono::ceil<milliseconds>(std::chrono::nanoseconds(task->DueAt(wait) - now)));
    }
    SettingsHelpers().AwaitIdleGone(kHelperGone);
    task->RethrowFailure();
    return true;
}

}  // namespace quarrow
