#include "WalkPump.h"

#include <QCoreApplication>

namespace quarrow {

void WalkPump::ProcessMessages(std::size_t entries) {
    entries_ += entries;
    // No entry at all: the walk waits for a folder being read, and looks every time.
    if (last_ != Clock::time_point{} && entries_ < kEntriesPerLook && entries != 0) return;
    entries_ = 0;
    const Clock::time_point now = Clock::now();
    if (last_ != Clock::time_point{} && now - last_ < interval_) return;
    if (beforeEvents_) beforeEvents_();
    QCoreApplication::processEvents();
    last_ = Clock::now();
}

}  // namespace quarrow
