#pragma once

#include <QAccessible>

namespace quarrow {

// Adds a factory of accessible interfaces to Qt's, once however often asked.
void InstallAccessibleFactory(QAccessible::InterfaceFactory factory);

}  // namespace quarrow
