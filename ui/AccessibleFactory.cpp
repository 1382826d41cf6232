/*
 * Remembers the factories already handed to Qt in a function-local list, so a repeated pointer
 * returns early.
 */
#include "AccessibleFactory.h"

#include <QList>

namespace quarrow {

void InstallAccessibleFactory(QAccessible::InterfaceFactory factory) {
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory)) return;
    installed << factory;
    QAccessible::installFactory(factory);
}

}  // namespace quarrow
