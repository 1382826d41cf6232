#include "WindowAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace quarrow {

namespace {

// Known by its class name, so that this layer needs none of the window's own.
QAccessibleInterface* MakeWindow(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (className == QLatin1String("TForm1") && widget)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallWindowAccessible() {
    QAccessible::installFactory(MakeWindow);
}

}  // namespace quarrow
