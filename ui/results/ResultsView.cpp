/*
 * Lets the user act on the rows of a results list and shows what the list says about itself. A
 * menu choice, key, double click or drag is turned into a row, whose path comes from the model and
 * goes to a short-lived HitActions inside Guarded. The menu works in two steps: PopUpMenu stores
 * menuIndex_, and the menu's actions read it when they are triggered. Separately, count_,
 * whyEmpty_ and outOfDate_ feed Note() for the screen and the tooltip, and TellNotes() for the
 * accessible description.
 */
#include "ResultsView.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QToolTip>

#include "Application.h"
#include "DesktopOpener.h"
#include "HitActions.h"
#include "ResultsAccessible.h"
#include "ResultsModel.h"
#include "RowsAccessible.h"

namespace quarrow {

namespace {

// Between the note and the rows above it or the list's edges.
constexpr int kNoteMargin = 4;

// The line break appears only between two non-empty texts. One empty text yields the other alone,
// and two yield an empty string, so callers can test the result with isEmpty().
QString Lines(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty()) return first + second;
    return first + u'\n' + second;
}

}  // namespace

ResultsView::ResultsView(QWidget* parent) : UniformRowsView(kItemHeight, parent) {
    InstallResultsAccessible();
    setTextElideMode(Qt::ElideNone);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the list for the next control, as in every other list box.
    setTabKeyNavigation(false);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("ResultsMenu"));
    open_ = menu_->addAction(tr("Открыть"));
    showInFolder_ = menu_->addAction(tr("Открыть папку"));
    copyPath_ = menu_->addAction(tr("Копировать путь"));
    // keyPressEvent answers the same keys itself while the list has the focus.
    copyPath_->setShortcut(QKeySequence::Copy);
    // The parent marks this opener as the view's own; SetOpener relies on that to know what it may
    // delete.
    opener_ = new DesktopOpener(this);
    connect(open_, &QAction::triggered, this, [this] { Open(menuIndex_); });
    connect(showInFolder_, &QAction::triggered, this, [this] {
        // opener_ is a QPointer, so it turns null if an opener kept by the caller is destroyed
        // first. It is therefore tested when the action runs, not when it is connected.
        ActOnMenuRow([this](const HitActions& hit) {
            if (opener_) hit.ShowInFolder(*opener_, ReportError);
        });
    });
    connect(copyPath_, &QAction::triggered, this,
            [this] { ActOnMenuRow([](const HitActions& hit) { hit.Copy(); }); });
}

// Only an opener parented to this view is deleted; any other stays with its owner. With a null
// opener, opening an entry or its folder does nothing, while copying still works.
void ResultsView::SetOpener(Opener* opener) {
    if (opener_ && opener_->parent() == this) delete opener_;
    opener_ = opener;
}

// Null when there is no model or it is of another class, so callers test the result before asking
// for a path.
const ResultsModel* ResultsView::Results() const {
    return qobject_cast<const ResultsModel*>(model());
}

// Shared by the menu, Enter and the double click. The index may be invalid, as after a double
// click below the last row, and then nothing happens.
void ResultsView::Open(const QModelIndex& index) {
    const ResultsModel* results = Results();
    // The list may have been emptied by a new search while the menu was open.
    if (!results || !index.isValid() || !opener_) return;
    Guarded([&] { HitActions(results->PathAt(index.row())).Open(*opener_, ReportError); });
}

template <class Action>
void ResultsView::ActOnMenuRow(Action action) const {
    const ResultsModel* results = Results();
    // The list may have been emptied by a new search while the menu was open.
    if (!results || !menuIndex_.isValid()) return;
    // The persistent index gives the entry's present row, which may differ from the one it had
    // when the menu opened.
    const int row = menuIndex_.row();
    Guarded([&] { action(HitActions(results->PathAt(row))); });
}

void ResultsView::PopUpMenu(const QModelIndex& index, const QPoint& globalPos) {
    // popup() returns at once, so the model can change while the menu is up. A persistent index
    // follows its entry through insertions and becomes invalid when the model is reset.
    menuIndex_ = index;
    // Without an entry the menu still opens, with all three actions disabled.
    const bool onEntry = index.isValid() && Results();
    for (QAction* action : {open_, showInFolder_, copyPath_}) action->setEnabled(onEntry);
    menu_->popup(globalPos);
}

void ResultsView::PopUpMenuForCurrent() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        PopUpMenu(current, viewport()->mapToGlobal(QPoint(0, 0)));
        return;
    }
    // Scrolling comes first because visualRect depends on the scroll offset; taken earlier, the
    // rectangle could lie outside the viewport.
    scrollTo(current);
    PopUpMenu(current, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
    // Opened from the keyboard, the menu answers Enter at once.
    menu_->setActiveAction(open_);
}

bool ResultsView::viewportEvent(QEvent* event) {
    // The tooltip tells where an entry is, with the path as it would be copied.
    const ResultsModel* results = Results();
    if (event->type() != QEvent::ToolTip || !results) return UniformRowsView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid()) {
        const QString path = HitActions(results->PathAt(index.row())).ShownPath();
        // The rectangle ties the tooltip to this row: Qt hides it once the pointer leaves that
        // area.
        QToolTip::showText(help->globalPos(), Lines(path, outOfDate_), viewport(),
                           visualRect(index));
    } else if (const QString note = Note(); !note.isEmpty()) {
        QToolTip::showText(help->globalPos(), note, viewport());
    } else {
        QToolTip::hideText();
    }
    // The event ends here, so the base view does not go on to show a tooltip of its own.
    return true;
}

// The rows are painted first and the note goes into what is left below them. With 10 rows of 13
// pixels, unscrolled, the last row ends at 129, so top is 130 and the text starts at 134.
void ResultsView::paintEvent(QPaintEvent* event) {
    UniformRowsView::paintEvent(event);
    const QString note = Note();
    if (note.isEmpty()) return;
    const int rows = Rows();
    const int top =
        rows > 0 ? visualRect(model()->index(rows - 1, 0, rootIndex())).bottom() + 1 : 0;
    const QRect area =
        viewport()->rect().adjusted(kNoteMargin, top + kNoteMargin, -kNoteMargin, -kNoteMargin);
    // Less than one row's height is too little for text. In the case above, a viewport 150 pixels
    // high leaves 12 and shows no note, while 151 leaves 13 and does.
    if (area.height() < RowHeight()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextOption wrapped(Qt::AlignLeft | Qt::AlignTop);
    wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(area), note, wrapped);
}

void ResultsView::rowsInserted(const QModelIndex& parent, int start, int end) {
    UniformRowsView::rowsInserted(parent, start, end);
    // The note moves down below the new rows.
    if (!Note().isEmpty()) viewport()->update();
}

void ResultsView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse's menu is for the entry under it, which the press made
    // current; the keyboard's for the current entry.
    if (event->reason() == QContextMenuEvent::Mouse)
        PopUpMenu(indexAt(event->pos()), event->globalPos());
    else
        PopUpMenuForCurrent();
    event->accept();
}

void ResultsView::CopyCurrent() {
    const ResultsModel* results = Results();
    const QModelIndex current = currentIndex();
    if (!results || !current.isValid()) return;
    Guarded([&] { HitActions(results->PathAt(current.row())).Copy(); });
}

void ResultsView::keyPressEvent(QKeyEvent* event) {
    // The view's own Ctrl+C would copy the bare name.
    if (event->matches(QKeySequence::Copy)) {
        // The key is consumed even when there is no current entry, so it never reaches the base
        // view's own copying.
        CopyCurrent();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, which is masked out here. With Ctrl, Shift or
    // Alt held, the key goes on to the base view.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Open(currentIndex());
        event->accept();
        return;
    }
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        PopUpMenuForCurrent();
        event->accept();
        return;
    }
    UniformRowsView::keyPressEvent(event);
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
    UniformRowsView::mouseDoubleClickEvent(event);
    // The entry under the pointer is opened, whatever entry is current.
    if (event->button() == Qt::LeftButton) Open(indexAt(event->position().toPoint()));
}

void ResultsView::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = event->position().toPoint();
    // A press with another button, or outside the rows, leaves pressed_ invalid, and
    // mouseMoveEvent then starts no drag.
    pressed_ = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(pressedAt_))
                                                 : QPersistentModelIndex();
    UniformRowsView::mousePressEvent(event);
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: 6 pixels across and 4 down make 10, enough if the
    // start distance is 10.
    const int distance = (event->position().toPoint() - pressedAt_).manhattanLength();
    if (pressed_.isValid() && (event->buttons() & Qt::LeftButton) &&
        distance >= QApplication::startDragDistance()) {
        const QModelIndex index = pressed_;
        // Cleared before DragOut, which blocks until the drag is over, so that no later move
        // starts a second drag from the same press.
        pressed_ = QPersistentModelIndex();
        DragOut(index);
        // Shorter moves before this one went to the base view and may have started a drag
        // selection or auto-scroll. The release that ends the drag may not arrive here, so both
        // are stopped now.
        setState(NoState);
        stopAutoScroll();
        return;
    }
    UniformRowsView::mouseMoveEvent(event);
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = QPersistentModelIndex();
    UniformRowsView::mouseReleaseEvent(event);
}

void ResultsView::DragOut(const QModelIndex& index) {
    const ResultsModel* results = Results();
    if (!results) return;
    auto* drag = new QDrag(this);
    Guarded([&] { drag->setMimeData(HitActions(results->PathAt(index.row())).MimeData()); });
    const QRect row = visualRect(index);
    drag->setPixmap(viewport()->grab(row));
    // Keeps the picture under the pointer where the row was gripped. A press at (40, 30) on row 2,
    // whose top is 26, gives the hot spot (40, 4).
    drag->setHotSpot(pressedAt_ - row.topLeft());
    // Moving is not among the actions offered; copying is the default.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

// Assistive technology learns of the current and selected entries as rows of
// the list, its children.
void ResultsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TellCurrentRow(*this, current);
    UniformRowsView::currentChanged(current, previous);
}

void ResultsView::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    TellSelection(*this, selected, deselected);
    UniformRowsView::selectionChanged(selected, deselected);
}

int ResultsView::Rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// The count is taken at this moment, so the rows must already be in the model. Rows added later do
// not change it.
void ResultsView::SearchEnded() {
    count_ = tr("найдено: %1").arg(Rows());
    TellNotes();
}

// The text is kept even if the list has rows, but it is used only while there are none.
void ResultsView::ShowWhyEmpty(const QString& why) {
    whyEmpty_ = why;
    TellNotes();
}

// An empty note lifts the dimming. reset() leaves this text alone, so it stays until it is set
// again.
void ResultsView::SetOutOfDate(const QString& note) {
    if (outOfDate_ == note) return;
    outOfDate_ = note;
    SetDimmed(!note.isEmpty());
    TellNotes();
}

// An empty list can show both texts, the reason on the first line. Once there are rows, only
// outOfDate_ remains.
QString ResultsView::Note() const {
    return Lines(Rows() == 0 ? whyEmpty_ : QString(), outOfDate_);
}

void ResultsView::TellNotes() {
    const QString told = Rows() == 0 && !whyEmpty_.isEmpty() ? whyEmpty_ : count_;
    setAccessibleDescription(Lines(told, outOfDate_));
    viewport()->update();
}

// With both texts cleared, the description comes down to outOfDate_ whatever the row count is, so
// TellNotes can run before the base reset.
void ResultsView::reset() {
    count_.clear();
    whyEmpty_.clear();
    TellNotes();
    UniformRowsView::reset();
}

}  // namespace quarrow
