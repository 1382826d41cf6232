#pragma once

#include <QPushButton>
#include <QTreeView>

#include "Unit2.h"

// The folder chooser's two controls, found the way a user's tools find them.
inline QTreeView* Tree(const TForm2& form) {
    return form.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"));
}

inline QPushButton* OkButton(const TForm2& form) {
    return form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
}
