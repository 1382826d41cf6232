/*
 * Shows batched changes before handling events, so those events can paint them.
 */
#include "WalkPump.h"

#include <QCoreApplication>

namespace quarrow {

void WalkPump::HandleEvents() {
    if (beforeEvents_) beforeEvents_();
    QCoreApplication::processEvents();
    clock_.Done();
}

}  // namespace quarrow
