/*
 * Registers a factory that gives a TForm1 the accessible role of a window and answers null for
 * other objects, leaving them to other factories.
 */
#include "WindowAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "Unit1.h"

namespace quarrow {

namespace {

QAccessibleInterface* MakeWindow(const QString& /*className*/, QObject* object) {
    if (auto* form = qobject_cast<TForm1*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallWindowAccessible() {
    QAccessible::installFactory(MakeWindow);
}

}  // namespace quarrow
