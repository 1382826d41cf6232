#include "WindowAccessible.h"

#include <QAccessibleWidget>

#include "AccessibleFactory.h"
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
    InstallAccessibleFactory(MakeWindow);
}

}  // namespace quarrow
