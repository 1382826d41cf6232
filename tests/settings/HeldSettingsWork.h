#pragma once

#include "SettingsHelper.h"

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quarrow::test {

// Holds the first `pieces` pieces of settings work at their start on the
// helper thread, as a disk that does not answer would, until Release. Gone,
// it lets go and waits until no settings work is under way.
class HeldSettingsWork {
public:
    explicit HeldSettingsWork(int pieces = INT_MAX) {
        SetSettingsWorkGate([state = state_, pieces] {
            std::unique_lock lock(state->mutex);
            if (state->reached == pieces) return;
            ++state->reached;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldSettingsWork() {
        SetSettingsWorkGate({});
        Release();
        while (SettingsWorkUnderWay() > 0) std::this_thread::yield();
    }
    HeldSettingsWork(const HeldSettingsWork&) = delete;
    HeldSettingsWork& operator=(const HeldSettingsWork&) = delete;

    void Release() {
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    // Returns once `pieces` pieces of work are held, or were.
    void AwaitHeld(int pieces) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->reached >= pieces; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int reached = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The patience the window's thread has with the settings work, for as long
// as it lives.
class SettingsPatienceFor {
public:
    explicit SettingsPatienceFor(const SettingsPatience& patience)
        : saved_(CurrentSettingsPatience()) {
        SetSettingsPatience(patience);
    }
    ~SettingsPatienceFor() { SetSettingsPatience(saved_); }
    SettingsPatienceFor(const SettingsPatienceFor&) = delete;
    SettingsPatienceFor& operator=(const SettingsPatienceFor&) = delete;

private:
    SettingsPatience saved_;
};

}  // namespace quarrow::test
