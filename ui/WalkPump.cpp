#include "WalkPump.h"

#include <QCoreApplication>

namespace quarrow {

void WalkPump::ProcessMessages() {
    // Reading the clock costs more than the walk spends on most entries, and
    // a few entries take far less than the interval.
    if (last_ != Clock::time_point{} && ++calls_ % kCallsPerLook != 0) return;
    const Clock::time_point now = Clock::now();
    if (last_ != Clock::time_point{} && now - last_ < interval_) return;
    if (beforeEvents_) beforeEvents_();
    QCoreApplication::processEvents();
    last_ = Clock::now();
}

}  // namespace quarrow
