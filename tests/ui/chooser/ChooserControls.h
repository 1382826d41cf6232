#pragma once

#include <functional>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "FolderTreeModel.h"
#include "Unit2.h"

// The folder chooser's two controls, found the way a user's tools find them.
inline QTreeView* Tree(const TForm2& form) {
    return form.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"));
}

inline QPushButton* OkButton(const TForm2& form) {
    return form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
}

// Runs `inside` within the chooser's modal loop; closes the chooser afterwards
// if `inside` left it open, so that a failed check cannot hang the test.
inline int ShowModalAndRun(TForm2& form, const std::function<void()>& inside) {
    QTimer::singleShot(0, &form, [&form, inside] {
        inside();
        if (form.isVisible()) form.close();
    });
    return form.ShowModal();
}

// Expands the node and waits until its listing is whole, as long as a busy
// machine may take.
inline bool ExpandListed(QTreeView* tree, const QModelIndex& node) {
    tree->expand(node);
    const auto* model = qobject_cast<const quarrow::FolderTreeModel*>(tree->model());
    return QTest::qWaitFor([&] { return !model->canFetchMore(node) && !model->Awaits(node); },
                           30'000);
}
