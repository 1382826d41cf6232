#include "SettingsHelper.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace quarrow {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Most work ends at once: a look that short blocks nothing that can be seen.
constexpr milliseconds kFirstLook{1};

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

// What the waiter and the helper share; whichever goes last frees it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
    std::atomic<bool> givenUp{false};
};

struct Job {
    std::shared_ptr<Outcome> outcome;
    std::function<void(const std::function<bool()>&)> work;
    std::function<void()> gate;

    void Run() {
        std::exception_ptr error;
        try {
            if (gate) gate();
            work([&outcome = *outcome] { return !outcome.givenUp.load(); });
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(outcome->mutex);
        outcome->error = std::move(error);
        outcome->done = true;
        outcome->ended.notify_all();
    }
};

// The job is gone, and all it held, before the count goes down.
void RunJob(std::unique_ptr<Job> job) {
    job->Run();
    job.reset();
    workUnderWay.fetch_sub(1, std::memory_order_release);
}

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
    const auto deadline = Clock::now() + patience;
    auto outcome = std::make_shared<Outcome>();
    auto job = std::make_unique<Job>(Job{outcome, std::move(work), {}});
    {
        Setup& setup = TheSetup();
        const std::lock_guard lock(setup.mutex);
        job->gate = setup.gate;
    }
    workUnderWay.fetch_add(1, std::memory_order_relaxed);
    try {
        std::thread(RunJob, std::move(job)).detach();
    } catch (...) {
        workUnderWay.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }

    std::unique_lock lock(outcome->mutex);
    outcome->ended.wait_for(lock, std::min(kFirstLook, patience), [&] { return outcome->done; });
    GrowingPause wait(pause);
    while (!outcome->done) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            outcome->givenUp = true;
            return false;
        }
        lock.unlock();
        wait.Wait(left);
        lock.lock();
    }
    // The exception goes over to this thread whole: the helper keeps no hold
    // on it that it could let go of while it is being handled here.
    if (outcome->error) std::rethrow_exception(std::exchange(outcome->error, nullptr));
    return true;
}

}  // namespace quarrow
