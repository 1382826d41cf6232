#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "SearchSurface.h"

namespace quarrow {

// The walk calls this after every entry. Handling events each time would cost
// far more than the walk itself, so pending events are handled only once the
// interval has passed since the last time; before that, the window's batched
// changes (new list rows, the progress line) are handed to the view.
class WalkPump : public EventPump {
public:
    using Clock = std::chrono::steady_clock;

    explicit WalkPump(Clock::duration interval = std::chrono::milliseconds(10))
        : interval_(interval) {}

    void ProcessMessages() override;
    // Called right before events are handled.
    void OnPump(std::function<void()> flush) { flushes_.push_back(std::move(flush)); }
    // Hands the batched changes to the view without handling events.
    void Flush();

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    std::vector<std::function<void()>> flushes_;
};

}  // namespace quarrow
