#pragma once

#include <chrono>
#include <functional>

#include "PaceClock.h"

namespace quarrow {

// The walk calls this after every entry. Handling events each time would cost
// far more than the walk itself, so pending events are handled only once the
// interval has passed since the last time (looked at once kEntriesPerLook
// entries were walked), each time right after the window may hand its batched
// changes (new list rows, the progress line) to the view.
class WalkPump {
public:
    using Clock = PaceClock::Clock;
    // Reading the clock costs more than the walk spends on most entries (read
    // every fourth entry, it took 2% of a search listing a million names),
    // and 32 warm entries take far less than the interval. Reads that wait
    // for a disk are read ahead, and the walk's waits for them pump at once.
    static constexpr std::size_t kEntriesPerLook = 32;

    explicit WalkPump(std::function<void()> beforeEvents,
                      Clock::duration interval = std::chrono::milliseconds(8))
        : beforeEvents_(std::move(beforeEvents)), clock_(interval, kEntriesPerLook) {}

    // After `entries` entries walked; 0 while the walk waits for a read.
    // Called for every entry: only the clock's count is looked at in line.
    void ProcessMessages(std::size_t entries = 1) {
        if (clock_.Due(entries)) HandleEvents();
    }

private:
    void HandleEvents();

    std::function<void()> beforeEvents_;
    PaceClock clock_;
};

}  // namespace quarrow
