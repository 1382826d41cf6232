#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QPointer>

#include "AnchorLayout.h"
#include "Places.h"
#include "WindowBounds.h"

class QPushButton;
class QTreeView;

namespace quarrow {
class FolderTreeModel;
}

// The folder chooser: a tree of folders under one top node and an Ok button
// that copies the selected folder's path into the main window's folder field.
// Created once, hidden; closing only hides it, so it keeps its state.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    TForm2(QWidget* parent, const QList<quarrow::Place>& places);

    // 1 after Ok, 2 after the window was closed.
    int ShowModal();
    void BitBtn1Click();
    // The path of the selected node; "" when none is selected.
    QString SelectedPath() const;

    QTreeView* ShellTreeView1;
    QPushButton* BitBtn1;

    // Where Ok puts the path; the main window's folder field unless a test says otherwise.
    std::function<void(const QString&)> folderFieldSetter;

    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    quarrow::FolderTreeModel* model_;
    QPointer<QWidget> lastFocus_;  // the control that had the focus when it last closed
    quarrow::AnchorLayout anchors_{QSize(295, 299)};  // laid out for this client area
    quarrow::WindowBounds bounds_{*this};
};

extern TForm2* Form2;
