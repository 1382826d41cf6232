#include "WalkPump.h"

#include <QCoreApplication>

namespace quarrow {

void WalkPump::ProcessMessages(std::size_t entries) {
    if (!clock_.Due(entries)) return;
    if (beforeEvents_) beforeEvents_();
    QCoreApplication::processEvents();
    clock_.Done();
}

}  // namespace quarrow
