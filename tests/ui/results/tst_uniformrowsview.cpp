// The view that draws the results list: rows where the one-column table it
// replaced put them, painted alike, repainted only where new rows show, and
// nothing kept per row.
#include <malloc.h>
#include <QAbstractListModel>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <map>
#include <memory>

#include "Pixels.h"
#include "ResultsModel.h"
#include "ResultsView.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The second check is
// nested because a compiler without __has_feature could not parse the call, even behind a
// defined() in the same condition.
#define QUARROW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARROW_ASAN 1
#endif
#endif

#ifdef QUARROW_ASAN
// The sanitizer's allocator, which stands in for malloc's; GCC ships no header
// that declares it.
extern "C" std::size_t
__sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif

using quarrow::ResultsModel;
using quarrow::ResultsView;

namespace {

// The heap in use by the whole process.
qint64 HeapInUse() {
#ifdef QUARROW_ASAN
    // With the sanitizer on, malloc's own statistics do not cover what the program allocates, so
    // its allocator is asked instead.
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks counts the blocks in use within the arenas, hblkhd those that malloc mapped on
    // their own. Large arrays tend to be of the second kind, so a sum without it could miss just
    // the per-row storage that is looked for. mallinfo2 has size_t fields, where the older
    // mallinfo has int ones that can overflow.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

// The results list as it was drawn before: a table of one column without
// headers or grid, rows of a fixed 13 pixels.
void LikeTheTableBefore(QTableView& table) {
    table.horizontalHeader()->hide();
    // Makes the single column as wide as the viewport, so that the row widths in Layout() can
    // match those of the list.
    table.horizontalHeader()->setStretchLastSection(true);
    table.verticalHeader()->hide();
    // The minimum that the style sets may lie above the wanted height, so it is lowered together
    // with the default size.
    table.verticalHeader()->setMinimumSectionSize(ResultsView::kItemHeight);
    table.verticalHeader()->setDefaultSectionSize(ResultsView::kItemHeight);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.setShowGrid(false);
    table.setWordWrap(false);
    table.setTextElideMode(Qt::ElideNone);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A horizontal bar would take height from the viewport, and Show() requires both viewports to
    // be of one size.
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table.setTabKeyNavigation(false);
}

// Rows whose names are made when asked for: a million of them cost nothing.
class MadeRows : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent has no children, as Qt expects of a flat list.
        return parent.isValid() ? 0 : count_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QStringLiteral("name %1").arg(index.row());
    }
    // Takes at least 1, since the last row announced is inclusive: growing 1000 rows by 10000
    // announces rows 1000 to 10999. The count changes between begin and end, so views see the old
    // count before and the new one after.
    void Grow(int by) {
        beginInsertRows(QModelIndex(), count_, count_ + by - 1);
        count_ += by;
        endInsertRows();
    }

private:
    int count_ = 0;
};

// The paints a widget gets, and what they cover.
class Paints : public QObject {
public:
    // Has to be given the viewport of a view, because that is the widget the rows are painted on.
    // The counting starts here, so anything still waiting to be painted must be dealt with first.
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            // Adds up over all paints, so a row painted in several steps still counts as covered
            // once its parts are.
            area += static_cast<QPaintEvent*>(event)->region();
        }
        // The base class returns false, which lets the paint go on to the widget.
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
    QRegion area;
};

// Leaves the flush to the caller, who thereby decides where a batch ends. Names carry on from the
// given number, so a later call does not repeat earlier ones.
void AddRows(ResultsModel& model, int from, int count) {
    for (int i = from; i < from + count; ++i) model.Add("/a/", "name " + std::to_string(i));
}

// Where each view has its rows and its bar, as text that a failure shows.
QString Layout(const QAbstractItemView& view) {
    const QScrollBar* bar = view.verticalScrollBar();
    QString text = QString("current %1, bar %2 of %3 by %4, rows at")
                       .arg(view.currentIndex().row())
                       .arg(bar->value())
                       .arg(bar->maximum())
                       .arg(bar->pageStep());
    const int height = view.viewport()->height();
    // The heights lie on both sides of the edge between the first two rows (12 and 13), within the
    // first row, in the middle and at the bottom. A point below the last row yields -1. A view
    // scrolled by part of a row would give other numbers here.
    for (const int y : {0, 1, 6, 12, 13, height / 2, height - 13, height - 1})
        text += QString(" %1:%2").arg(y).arg(view.indexAt(QPoint(5, y)).row());
    const QModelIndex current = view.currentIndex();
    const QRect rect = view.visualRect(current);
    text +=
        QString(", current at %1+%2 width %3").arg(rect.top()).arg(rect.height()).arg(rect.width());
    return text;
}

}  // namespace

// Table and list share one model but each has its own selection and scroll bar, so every action is
// done to both and the results are compared. The table is the measure; no positions are written
// down for the tests that compare.
class UniformRowsViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void movesAndScrollsAsTheTableBefore_data();
    void movesAndScrollsAsTheTableBefore();
    void paintsAsTheTableBefore_data();
    void paintsAsTheTableBefore();
    void newRowsArePaintedOnlyWhereTheyShow_data();
    void newRowsArePaintedOnlyWhereTheyShow();
    void rowsComingFastArePaintedAtTheNextFrame();
    void firstRowsOfANewListArePaintedAtOnce();
    void aMillionRowsScrollToTheEndAndCostNothingEach();

private:
    // The table before, then the list.
    QList<QAbstractItemView*> Views() const { return {table_, list_}; }
    void Show(int height, int rows);
    void SetCurrent(int row);

    // Owns the model and both views, so resetting it in cleanup() ends them all.
    std::unique_ptr<QWidget> window_;
    QTableView* table_ = nullptr;
    ResultsView* list_ = nullptr;
    ResultsModel* model_ = nullptr;
};

void UniformRowsViewTest::init() {
    window_ = std::make_unique<QWidget>();
    window_->resize(440, 400);
    model_ = new ResultsModel(window_.get());
    table_ = new QTableView(window_.get());
    LikeTheTableBefore(*table_);
    list_ = new ResultsView(window_.get());
}

void UniformRowsViewTest::cleanup() {
    window_.reset();
}

// Both views side by side over the same rows.
void UniformRowsViewTest::Show(int height, int rows) {
    // The rows are in the model before the views get it, so they count as the starting state and
    // not as rows that arrive.
    AddRows(*model_, 0, rows);
    model_->Flush();
    table_->setModel(model_);
    list_->setModel(model_);
    table_->setGeometry(0, 0, 200, height);
    list_->setGeometry(220, 0, 200, height);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // Without equal viewports neither the layouts nor the pictures could be compared. As a failure
    // only leaves Show(), callers check QTest::currentTestFailed() after it.
    QCOMPARE(list_->viewport()->size(), table_->viewport()->size());
}

// A negative row clears the current entry. Making an entry current also scrolls to it, so a scroll
// position has to be set after this call.
void UniformRowsViewTest::SetCurrent(int row) {
    for (QAbstractItemView* view : Views())
        view->setCurrentIndex(row >= 0 ? model_->index(row) : QModelIndex());
}

void UniformRowsViewTest::movesAndScrollsAsTheTableBefore_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("action");
    // Viewports of whole rows and of a part row, lists shorter and longer
    // than them; keys, the hints of a scroll to a row, and the bar dragged.
    for (const int height : {93, 106}) {
        // Each pair of height and row count gives 12 rows of keys, 12 of hints and 3 of the bar,
        // so 27; with two heights and three counts that makes 162.
        for (const int rows : {3, 7, 50}) {
            const int last = rows - 1;
            for (const int from : {0, rows / 2, last}) {
                for (const char* key : {"Down", "Up", "PageDown", "PageUp"})
                    QTest::addRow("%d px, %d rows, %s from %d", height, rows, key, from)
                        << height << rows << from << QString(key);
            }
            for (const char* hint : {"top", "bottom", "center", "visible"}) {
                for (const int to : {0, rows / 2, last})
                    QTest::addRow("%d px, %d rows, %s at %d", height, rows, hint, to)
                        << height << rows << to << QString(hint);
            }
            for (const char* bar : {"bar end", "bar before the end", "bar end, then more rows"})
                QTest::addRow("%d px, %d rows, %s", height, rows, bar)
                    << height << rows << -1 << QString(bar);
        }
    }
}

void UniformRowsViewTest::movesAndScrollsAsTheTableBefore() {
    QFETCH(int, height);
    QFETCH(int, rows);
    QFETCH(int, from);
    QFETCH(QString, action);
    Show(height, rows);
    if (QTest::currentTestFailed()) return;
    // The two maps also sort the actions: a name found in neither is one of the bar.
    const std::map<QString, Qt::Key> keys = {{"Down", Qt::Key_Down},
                                             {"Up", Qt::Key_Up},
                                             {"PageDown", Qt::Key_PageDown},
                                             {"PageUp", Qt::Key_PageUp}};
    const std::map<QString, QAbstractItemView::ScrollHint> hints = {
        {"top", QAbstractItemView::PositionAtTop},
        {"bottom", QAbstractItemView::PositionAtBottom},
        {"center", QAbstractItemView::PositionAtCenter},
        {"visible", QAbstractItemView::EnsureVisible}};
    // From the middle of the list, or its end, so that each way has room to go.
    SetCurrent(rows - 1);
    // With 50 rows the first call goes to row 49 and this one back up to 16, so the views start
    // scrolled and with rows hidden on both sides.
    SetCurrent(rows / 3);
    for (QAbstractItemView* view : Views()) {
        if (keys.count(action)) {
            view->setCurrentIndex(model_->index(from));
            QTest::keyClick(view, keys.at(action));
        } else if (hints.count(action)) {
            // Moves only the view; the current entry stays at rows / 3, and Layout() compares that
            // as well.
            view->scrollTo(model_->index(from), hints.at(action));
        } else {
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(action == "bar before the end" ? bar->maximum() - 1 : bar->maximum());
        }
    }
    if (action == "bar end, then more rows") {
        // Names and rows continue where the list ended, 50 to 69 for a list of 50. The bar was at
        // its end before, so this shows whether the list stays put or follows as the table does.
        AddRows(*model_, rows, 20);
        model_->Flush();
        QCoreApplication::processEvents();
    }
    // The table lays out its header a moment later.
    QTRY_COMPARE(Layout(*list_), Layout(*table_));
}

void UniformRowsViewTest::paintsAsTheTableBefore_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("no entry current") << 106 << -1 << true << false;
    QTest::newRow("the current entry, focused") << 106 << 2 << true << false;
    QTest::newRow("the current entry, not focused") << 106 << 2 << false << false;
    QTest::newRow("scrolled to the end, a part row at the top") << 106 << 48 << true << true;
    QTest::newRow("rows that end above the bottom") << 400 << 1 << true << false;
}

void UniformRowsViewTest::paintsAsTheTableBefore() {
    QFETCH(int, height);
    QFETCH(int, current);
    QFETCH(bool, focused);
    QFETCH(bool, atEnd);
    // Five rows take 65 pixels and leave most of the tall view empty; the low view gets 50 rows
    // and so a bar that can move.
    Show(height, height > 300 ? 5 : 50);
    if (QTest::currentTestFailed()) return;
    SetCurrent(current);
    QImage shots[2];
    int i = 0;
    for (QAbstractItemView* view : Views()) {
        // Comes after SetCurrent(), which scrolls by itself and would undo it.
        if (atEnd) view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        if (focused) {
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
        } else {
            // Giving the focus to the window takes it from the view, which may show in how the
            // current entry is drawn.
            window_->setFocus();
            QTRY_VERIFY(!view->hasFocus());
        }
        shots[i++] = view->viewport()->grab().toImage();
    }
    QCOMPARE(shots[1].size(), shots[0].size());
    const QRgb base = list_->palette().color(QPalette::Base).rgb();
    // Two blank pictures would be equal too, so the area of the first row is checked before the
    // two are compared.
    QVERIFY(DrawnOnBackground(shots[1], QRect(0, 0, 60, 13), base));
    QVERIFY(shots[1] == shots[0]);
}

void UniformRowsViewTest::newRowsArePaintedOnlyWhereTheyShow_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("firstPainted");  // -1: none
    QTest::addColumn<int>("lastPainted");
    // The viewport shows rows 0 to 7, the last of them in part.
    QTest::newRow("below the last row that shows") << 30 << 40 << -1 << -1;
    // Rows 0 to 7 already reach past the bottom edge. Row 8 would start at y 104, outside a view
    // 100 pixels high.
    QTest::newRow("right below a full viewport") << 8 << 5 << -1 << -1;
    QTest::newRow("into the empty part") << 2 << 3 << 2 << 4;
    // Rows 5 to 44 arrive, but only 5 to 7 have a place in the viewport.
    QTest::newRow("into the empty part and beyond") << 5 << 40 << 5 << 7;
}

void UniformRowsViewTest::newRowsArePaintedOnlyWhereTheyShow() {
    QFETCH(int, before);
    QFETCH(int, added);
    QFETCH(int, firstPainted);
    QFETCH(int, lastPainted);
    // A bar that appears narrows the viewport, which is painted anew.
    for (QAbstractItemView* view : Views()) view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Show(100, before);
    if (QTest::currentTestFailed()) return;
    // Confirms what the data rows assume: seven whole rows fit, so row 7, from y 91 on, is cut
    // off.
    QCOMPARE(list_->viewport()->height() / ResultsView::kItemHeight, 7);
    // Paints left over from showing the window must be done before the counting starts, or they
    // would be taken for paints of the new rows.
    QTRY_VERIFY(!list_->PaintPending());
    QCoreApplication::processEvents();
    const Paints paints(list_->viewport());
    // In batches, as a search hands them over.
    for (int batch = 0; batch < added; batch += 5) {
        // 40 rows come as eight batches of 5, while 3 rows come as a single batch of 3.
        AddRows(*model_, before + batch, std::min(5, added - batch));
        model_->Flush();
        QCoreApplication::processEvents();
    }
    if (firstPainted < 0) {
        // Both are needed: a count of 0 alone could mean that a paint is merely put off.
        QVERIFY(!list_->PaintPending());
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
        return;
    }
    // The rectangle from the first to the last row expected, cut to the viewport because row 7
    // reaches below it.
    const QRect rows = list_->visualRect(model_->index(firstPainted))
                           .united(list_->visualRect(model_->index(lastPainted))) &
                       list_->viewport()->rect();
    QTRY_VERIFY(!list_->PaintPending());
    QCoreApplication::processEvents();
    // Equality checks both ways: all the new rows that show were painted, and nothing above or
    // below them.
    QCOMPARE(paints.area.boundingRect(), rows);
}

void UniformRowsViewTest::rowsComingFastArePaintedAtTheNextFrame() {
    Show(100, 0);
    if (QTest::currentTestFailed()) return;
    const Paints paints(list_->viewport());
    AddRows(*model_, 0, 1);
    model_->Flush();
    // The first batch is not held back. Its paint may still wait in the event queue, but no later
    // frame is being waited for.
    QVERIFY(!list_->PaintPending());
    // No events between the two: the second batch comes within the frame.
    AddRows(*model_, 1, 2);
    model_->Flush();
    // The second batch follows at once and is put off to the next frame, so that rows coming fast
    // do not each cause a paint.
    QVERIFY(list_->PaintPending());
    QCoreApplication::processEvents();
    QVERIFY(paints.count >= 1);
    QTRY_VERIFY(!list_->PaintPending());
    QTRY_VERIFY(paints.area.contains(list_->visualRect(model_->index(2))));
    // Taken after the check of the area, because grab() makes the viewport paint itself and the
    // filter would count that as well.
    const QImage shot = list_->viewport()->grab().toImage();
    const QRgb base = list_->palette().color(QPalette::Base).rgb();
    for (int row = 0; row < 3; ++row)
        QVERIFY(DrawnOnBackground(shot, list_->visualRect(model_->index(row)), base));
}

void UniformRowsViewTest::firstRowsOfANewListArePaintedAtOnce() {
    Show(100, 0);
    if (QTest::currentTestFailed()) return;
    AddRows(*model_, 0, 3);
    model_->Flush();
    // A new search empties the list within the frame of that paint.
    model_->Clear();
    QCoreApplication::processEvents();
    // Created after the events of the first rows and of the clearing are processed, so that only
    // the rows added below are recorded.
    const Paints paints(list_->viewport());
    AddRows(*model_, 0, 2);
    model_->Flush();
    // Emptying the list must also end the wait for the next frame; otherwise these two rows would
    // be held back as the second batch is in rowsComingFastArePaintedAtTheNextFrame().
    QVERIFY(!list_->PaintPending());
    QCoreApplication::processEvents();
    QVERIFY(paints.area.contains(list_->visualRect(model_->index(0))));
    QVERIFY(paints.area.contains(list_->visualRect(model_->index(1))));
}

void UniformRowsViewTest::aMillionRowsScrollToTheEndAndCostNothingEach() {
    constexpr int kFew = 1000;
    constexpr int kMany = 1000000;
    // Local, so it is destroyed before the view; Qt's item views let go of a model when it is
    // destroyed.
    MadeRows rows;
    rows.Grow(kFew);
    list_->setModel(&rows);
    list_->setGeometry(0, 0, 200, 100);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Scrolling and painting once before the measurement lets memory that is needed only the first
    // time count as used before.
    QTest::keyClick(list_, Qt::Key_End);
    QCoreApplication::processEvents();
    const qint64 before = HeapInUse();

    // As a search hands them over, in batches.
    while (rows.rowCount() < kMany) {
        // From 1000 rows on this makes 99 batches of 10000 and a last one of 9000.
        rows.Grow(std::min(10000, kMany - rows.rowCount()));
        QCoreApplication::processEvents();
    }
    QTest::keyClick(list_, Qt::Key_End);
    QCoreApplication::processEvents();
    const qint64 grown = HeapInUse() - before;
    // 999000 rows were added and fewer than 999000 bytes may be, so even a single byte kept per
    // row fails the test.
    QVERIFY2(grown < kMany - kFew, qPrintable(QString("%1 bytes more").arg(grown)));

    const int last = kMany - 1;
    QCOMPARE(list_->currentIndex().row(), last);
    const QRect lastRow = list_->visualRect(rows.index(last));
    // At the end of the list the last row sits flush with the bottom edge, and a row cut in part
    // is at the top.
    QCOMPARE(lastRow.bottom(), list_->viewport()->rect().bottom());
    QCOMPARE(list_->indexAt(QPoint(5, lastRow.center().y())).row(), last);
    QScrollBar* bar = list_->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // The bar counts rows, not pixels: with a page step of 7 its maximum would be 999993.
    QCOMPARE(bar->maximum(), kMany - bar->pageStep());
    const QRgb base = list_->palette().color(QPalette::Base).rgb();
    QImage shot = list_->viewport()->grab().toImage();
    // The row before the last, because the last one is current and selected and so not drawn on
    // the base colour.
    QVERIFY(DrawnOnBackground(shot, list_->visualRect(rows.index(last - 1)), base));

    // And back a page, then to the top.
    QTest::keyClick(list_, Qt::Key_PageUp);
    const int up = list_->currentIndex().row();
    // Starting from row 999999 this admits rows 999990 to 999997: a page is more than one row and
    // fewer than ten.
    QVERIFY(up < last - 1 && up > last - 10);
    QVERIFY(list_->viewport()->rect().contains(list_->visualRect(rows.index(up))));
    // Moving the bar leaves the current entry near the end, so row 0 is not selected and can be
    // checked against the base colour.
    bar->setValue(0);
    QCOMPARE(list_->indexAt(QPoint(5, 0)).row(), 0);
    shot = list_->viewport()->grab().toImage();
    QVERIFY(DrawnOnBackground(shot, list_->visualRect(rows.index(0)), base));
}

QTEST_MAIN(UniformRowsViewTest)
#include "tst_uniformrowsview.moc"
