#pragma once

#include <chrono>
#include <functional>

namespace quarrow {

// The walk calls this after every entry. Handling events each time would cost
// far more than the walk itself, so pending events are handled only once the
// interval has passed since the last time (looked at every kCallsPerLook
// calls), right after the window's batched changes (new list rows, the
// progress line) are handed to the view.
class WalkPump {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kCallsPerLook = 4;

    explicit WalkPump(std::function<void()> beforeEvents,
                      Clock::duration interval = std::chrono::milliseconds(10))
        : beforeEvents_(std::move(beforeEvents)), interval_(interval) {}

    void ProcessMessages();

private:
    std::function<void()> beforeEvents_;
    Clock::duration interval_;
    Clock::time_point last_{};
    unsigned calls_ = 0;
};

}  // namespace quarrow
