#pragma once

#include <chrono>
#include <cstddef>

namespace quarrow {

// When a walk's host does what it does now and then (handling events, writing
// out what was found): once `interval` has passed since it last did, the
// clock looked at only once `entriesPerLook` entries were walked, since
// reading it costs more than the walk spends on most entries. While the walk
// waits for a read (no entries), the clock is looked at every time. The first
// time is due at once.
class PaceClock {
public:
    using Clock = std::chrono::steady_clock;

    PaceClock(Clock::duration interval, std::size_t entriesPerLook)
        : interval_(interval), entriesPerLook_(entriesPerLook) {}

    // After `entries` entries walked.
    bool Due(std::size_t entries) {
        entries_ += entries;
        if (started_ && entries_ < entriesPerLook_ && entries != 0) return false;
        entries_ = 0;
        return !started_ || Clock::now() - last_ >= interval_;
    }
    // Done: the interval counts from now.
    void Done() {
        last_ = Clock::now();
        started_ = true;
    }

private:
    Clock::duration interval_;
    std::size_t entriesPerLook_;
    Clock::time_point last_{};
    std::size_t entries_ = 0;  // since the clock was last looked at
    bool started_ = false;
};

}  // namespace quarrow
