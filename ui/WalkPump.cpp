#include "WalkPump.h"

#include <QCoreApplication>

namespace quarrow {

void WalkPump::ProcessMessages() {
    const Clock::time_point now = Clock::now();
    if (last_ != Clock::time_point{} && now - last_ < interval_) return;
    Flush();
    QCoreApplication::processEvents();
    last_ = Clock::now();
}

void WalkPump::Flush() {
    for (const auto& flush : flushes_) flush();
}

}  // namespace quarrow
