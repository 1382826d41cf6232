// The results list as assistive technology reads it: a list of names, not a
// table of one column.
#include <QAccessible>
#include <QTest>
#include <memory>

#include "ResultsModel.h"
#include "ResultsView.h"

using quarrow::ResultsModel;
using quarrow::ResultsView;

namespace {

// Checks what the accessibility interface of a ResultsView tells: roles, names, descriptions,
// states and hit testing. Each test starts from a fresh window with six rows, two of them with the
// same name and one with a byte that is not UTF-8. The tests then work through the interface Qt
// gives for the view and compare it with the view and its model. Changes to rows are made in the
// model and, except in one test, announced to the interface by hand through Tell().
QStringList Names(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    return names;
}

}  // namespace

class ResultsAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listOfNamesWithoutHeaders();
    void statesFollowSelectionAndFocus();
    void entriesFollowRowsAsTheyComeAndGo();
    void entriesFollowRowsNobodyWasToldOf();
    void entryUnderAPoint();

private:
    // Asked for anew in each test, since the interface belongs to a view that cleanup() destroys.
    QAccessibleInterface* List() const { return QAccessible::queryAccessibleInterface(view_); }
    QModelIndex Index(int row) const { return model_->index(row); }
    void Tell(QAccessibleTableModelChangeEvent::ModelChangeType change) const;

    // The only owner held here: the view is built with the window as its argument, the model with
    // the view, and cleanup() resets just the window. Until the next init() the two plain pointers
    // below are stale.
    std::unique_ptr<QWidget> window_;
    ResultsView* view_ = nullptr;
    ResultsModel* model_ = nullptr;
};

void ResultsAccessibleTest::init() {
    window_ = std::make_unique<QWidget>();
    // Just 60 pixels high, so that six rows do not fit; the check of the offscreen state relies on
    // it.
    window_->resize(300, 60);
    view_ = new ResultsView(window_.get());
    view_->setGeometry(0, 0, 300, 60);
    view_->setAccessibleName("найденное");
    model_ = new ResultsModel(view_);
    model_->Add("/tmp/a b/", "libc.so.6");
    model_->Add("/usr/lib/", "libc.so.6");
    model_->Add("/x/", "caf\xff");
    model_->Add("/x/", "four");
    model_->Add("/x/", "five");
    model_->Add("/x/", "six");
    // Added rows are not counted by the model until Flush(), so this comes before the view gets
    // the model.
    model_->Flush();
    view_->setModel(model_);
    window_->show();
    window_->activateWindow();
    // A widget gets keyboard focus only in an active window, and the focus states are tested
    // below.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void ResultsAccessibleTest::cleanup() {
    window_.reset();
}

// What the view hands the list's interface whenever assistive technology listens
// (the offscreen platform has none, so the test hands it over itself).
void ResultsAccessibleTest::Tell(QAccessibleTableModelChangeEvent::ModelChangeType change) const {
    // The event says only what kind of change took place, with no row numbers, so the interface
    // has to bring itself up to date from the model.
    QAccessibleTableModelChangeEvent event(view_, change);
    List()->tableInterface()->modelChange(&event);
}

void ResultsAccessibleTest::listOfNamesWithoutHeaders() {
    QAccessibleInterface* list = List();
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QString("найденное"));
    QCOMPARE(Names(list),
             QStringList({"libc.so.6", "libc.so.6", "caf\uFFFD", "four", "five", "six"}));
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->parent(), list);
        // indexOfChild() has to undo child() for each row, or a reader could not tell the position
        // of an entry.
        QCOMPARE(list->indexOfChild(item), i);
        QCOMPARE(item->childCount(), 0);
    }
    // The two entries of one name tell where they are.
    QCOMPARE(list->child(0)->text(QAccessible::Description), QString("/tmp/a b/libc.so.6"));
    QCOMPARE(list->child(1)->text(QAccessible::Description), QString("/usr/lib/libc.so.6"));
    // Indexes just outside 0 to 5 give null rather than an entry of a neighbouring row.
    QVERIFY(!list->child(-1));
    QVERIFY(!list->child(6));

    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->rowCount(), 6);
    // An empty description and no header cells: otherwise a reader could announce a column title
    // before each name.
    QCOMPARE(table->columnDescription(0), QString());
    // The table's cell and the list's child are one object, not two that describe the same row.
    QCOMPARE(table->cellAt(2, 0), list->child(2));
    QVERIFY(list->child(2)->tableCellInterface()->columnHeaderCells().isEmpty());
    QVERIFY(list->child(2)->tableCellInterface()->rowHeaderCells().isEmpty());
}

void ResultsAccessibleTest::statesFollowSelectionAndFocus() {
    QAccessibleInterface* list = List();
    view_->setFocus();
    QTRY_VERIFY(view_->hasFocus());
    // Making a row current also selects it, so the selected and the focused state are both
    // expected on row 2 and on no neighbour.
    view_->setCurrentIndex(Index(2));
    QVERIFY(list->child(2)->state().selected);
    QVERIFY(list->child(2)->state().focused);
    QVERIFY(!list->child(1)->state().selected);
    QVERIFY(!list->child(1)->state().focused);
    QVERIFY(list->child(1)->state().selectable);
    QCOMPARE(list->focusChild(), list->child(2));
    QCOMPARE(list->tableInterface()->selectedRows(), QList<int>({2}));
    // The list is 60 pixels high: the last entries lie below its edge.
    QVERIFY(!list->child(0)->state().offscreen);
    QVERIFY(list->child(5)->state().offscreen);

    // A screen reader's own selection moves the current entry too.
    QVERIFY(list->tableInterface()->selectRow(4));
    QCOMPARE(view_->currentIndex().row(), 4);
    QVERIFY(!list->child(2)->state().selected);

    // Row 4 stays the current one, but without keyboard focus in the view its entry may not claim
    // to be focused.
    view_->clearFocus();
    QVERIFY(!list->child(4)->state().focused);
}

void ResultsAccessibleTest::entriesFollowRowsAsTheyComeAndGo() {
    QAccessibleInterface* list = List();
    QAccessibleInterface* first = list->child(0);
    QAccessibleInterface* last = list->child(5);
    // Kept as a number because the entry itself may be gone after the reset, when its pointer can
    // no longer be used.
    const QAccessible::Id firstId = QAccessible::uniqueId(first);

    model_->Add("/y/", "seven");
    model_->Flush();
    Tell(QAccessibleTableModelChangeEvent::RowsInserted);
    QCOMPARE(list->childCount(), 7);
    QCOMPARE(list->child(6)->text(QAccessible::Name), QString("seven"));
    // Entries already handed out stay the same objects for the same rows.
    QCOMPARE(list->child(0), first);
    QCOMPARE(list->child(5), last);
    QCOMPARE(list->indexOfChild(last), 5);

    model_->Clear();
    Tell(QAccessibleTableModelChangeEvent::ModelReset);
    QCOMPARE(list->childCount(), 0);
    // The reset must also remove the old entry from Qt's registry, so that its id leads to
    // nothing.
    QVERIFY(!QAccessible::accessibleInterface(firstId));
    model_->Add("/z/", "new");
    model_->Flush();
    Tell(QAccessibleTableModelChangeEvent::RowsInserted);
    QCOMPARE(Names(list), QStringList({"new"}));
    QCOMPARE(list->child(0)->text(QAccessible::Description), QString("/z/new"));
}

// The model changes without a call to Tell(), so the interface has to notice by itself that its
// entries are out of date.
void ResultsAccessibleTest::entriesFollowRowsNobodyWasToldOf() {
    QAccessibleInterface* list = List();
    QAccessibleInterface* first = list->child(0);
    QCOMPARE(first->text(QAccessible::Name), QString("libc.so.6"));
    model_->Clear();
    model_->Add("/z/", "new");
    model_->Flush();
    // The old entry for row 0 may be invalid or nameless, but must not take on the name "new" of
    // the row that now has its number.
    QVERIFY(!first->isValid() || first->text(QAccessible::Name).isEmpty());
    QCOMPARE(Names(list), QStringList({"new"}));
    QVERIFY(list->child(0)->isValid());
}

void ResultsAccessibleTest::entryUnderAPoint() {
    QAccessibleInterface* list = List();
    // Entry rectangles are in screen coordinates, the same that childAt() takes, so the centre can
    // be passed straight back.
    const QRect second = list->child(1)->rect();
    QVERIFY(second.isValid());
    QCOMPARE(list->childAt(second.center().x(), second.center().y()), list->child(1));
    const QRect whole = list->rect();
    QVERIFY(whole.contains(second));
    // Five pixels past the right edge lies outside the list, where no entry may be reported.
    QVERIFY(!list->childAt(whole.right() + 5, whole.top() + 5));
}

QTEST_MAIN(ResultsAccessibleTest)
#include "tst_resultsaccessible.moc"
