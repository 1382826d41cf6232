#pragma once

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPointer>

#include "AnchorLayout.h"
#include "FolderLister.h"
#include "Places.h"
#include "WindowBounds.h"

class QPushButton;
class QTreeView;

namespace quarrow {
class FolderTreeModel;
}

// The folder chooser: a tree of folders under one top node and an Ok button
// that hands the selected folder's path on (the main window puts it into its
// folder field). Created once, hidden; closing only hides it, so it keeps its
// state, but for the listings it was waiting for, which are asked for again
// when it is shown.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    TForm2(QWidget* parent, const QList<quarrow::Place>& places,
           quarrow::FolderLister::Setup listing = {});

    // 1 after Ok, 2 after the window was closed.
    int ShowModal();
    // The path of the selected node; "" when none is selected.
    QString SelectedPath() const;

    void done(int result) override;

signals:
    // Ok was chosen with this node selected.
    void FolderChosen(const QString& path);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTreeView* ShellTreeView1;
    QPushButton* BitBtn1;

    void BitBtn1Click();
    // Fetches the listings of the node and the nodes below it that are shown
    // expanded and not listed yet.
    void FetchShown(const QModelIndex& from);

    quarrow::FolderTreeModel* model_;
    QPointer<QWidget> lastFocus_;  // the control that had the focus when it last closed
    quarrow::AnchorLayout anchors_{QSize(295, 299)};  // laid out for this client area
    quarrow::WindowBounds bounds_{*this};
};

extern TForm2* Form2;
