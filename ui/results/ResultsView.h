#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include "UniformRowsView.h"

class QAction;
class QMenu;

namespace quarrow {

class Opener;
class ResultsModel;

// The results list as the window shows it: one column of names, 13 pixels a
// row, one selectable entry, no editing. Neither a list view, which lays out
// every row again whenever rows are appended, nor a table view, whose header
// keeps a record for each row: with a million names either costs more than
// the walk that finds them. To assistive technology it is a list
// (ResultsAccessible).
//
// A found entry can be acted on: its context menu opens it, shows it in its
// folder or copies its full path, a double click or Enter opens it as the
// menu's first entry does, Ctrl+C copies the current one's path, and it can
// be dragged out as a file. Selecting does nothing.
//
// Besides its rows it can say two things of itself, in its empty area and to
// assistive technology: why a search found nothing, and that its rows are out
// of date, which dims them.
class ResultsView : public UniformRowsView {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 13;
    explicit ResultsView(QWidget* parent = nullptr);

    // The context menu, and the entries it offers.
    QMenu* ContextMenu() const { return menu_; }
    QAction* OpenAction() const { return open_; }
    QAction* ShowInFolderAction() const { return showInFolder_; }
    QAction* CopyPathAction() const { return copyPath_; }
    // What opens an entry or its folder: the desktop, unless another is given
    // (which the caller keeps).
    void SetOpener(Opener* opener);
    // A search has ended: assistive technology learns how many names it
    // listed (nothing shows on screen). Emptying the list forgets the count.
    void SearchEnded();
    // Why the search that ended listed nothing: the empty list shows it, and
    // assistive technology reads it in place of the count, until the list is
    // emptied again.
    void ShowWhyEmpty(const QString& why);
    // The rows no longer answer the fields (empty: they do): they are drawn
    // dimmed, and `note` says so below them, in their tooltips and to
    // assistive technology after the count.
    void SetOutOfDate(const QString& note);
    // What the list's empty area shows.
    QString Note() const;
    void reset() override;

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    const ResultsModel* Results() const;
    int Rows() const;
    // Tells assistive technology what the list says of itself, and shows it.
    void TellNotes();
    void PopUpMenu(const QModelIndex& index, const QPoint& globalPos);
    void PopUpMenuForCurrent();
    void Open(const QModelIndex& index);
    void CopyCurrent();
    void DragOut(const QModelIndex& index);
    template <class Action>
    void ActOnMenuRow(Action action) const;

    QMenu* menu_ = nullptr;
    QAction* open_ = nullptr;
    QAction* showInFolder_ = nullptr;
    QAction* copyPath_ = nullptr;
    QPointer<Opener> opener_;
    QString count_;                    // how many names the search that ended listed
    QString whyEmpty_;                 // why it listed none
    QString outOfDate_;                // that the rows no longer answer the fields
    QPersistentModelIndex menuIndex_;  // the entry the menu was opened for
    QPersistentModelIndex pressed_;    // where a drag would start from
    QPoint pressedAt_;
};

}  // namespace quarrow
