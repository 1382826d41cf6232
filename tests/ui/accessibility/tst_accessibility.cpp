// Both windows as a screen reader reads them: roles and Russian names, the
// chooser's tree without a header, the progress line's text, the results
// list's selection and keys, and the count it tells once a search has ended,
// or why it found nothing, and that it is out of date.
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "ChooserControls.h"
#include "Places.h"
#include "RawText.h"
#include "WindowFixture.h"

namespace {

// Qt keeps the interface in its own cache, so callers must not delete it. It is null for an object
// that has none.
QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Takes the children in the order a screen reader walks them, so a header cell or a row out of
// place changes the list.
QStringList ChildNames(QAccessibleInterface* parent) {
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names << parent->child(i)->text(QAccessible::Name);
    return names;
}

}  // namespace

class AccessibilityTest : public WindowTest {
    Q_OBJECT
private slots:
    void controlsReadInRussian_data();
    void controlsReadInRussian();
    void folderButtonTellsItsKey();
    void chooserTreeReadsItsNodesWithoutHeader();
    void progressLineReadsAsItShows_data();
    void progressLineReadsAsItShows();
    void listKeysMoveTheSelectionAScreenReaderReads_data();
    void listKeysMoveTheSelectionAScreenReaderReads();
    void listTellsItsCountOnceASearchHasEnded();

private:
    QAbstractItemView* List() const { return fixture_->Find<QAbstractItemView>("ListBox1"); }
    QLineEdit* NameField() const { return fixture_->Find<QLineEdit>("Edit1"); }
    // Asked anew at each call, since the text changes with the state of the search.
    QString Description() const { return Accessible(List())->text(QAccessible::Description); }
};

void AccessibilityTest::controlsReadInRussian_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    const QString main = "Form1";
    // A row whose control is the window's own name stands for the window itself.
    QTest::newRow("the main window is a frame")
        << main << main << QAccessible::Window
        << "Quarrow? Select path, extension and part of filename and i'll tell you if it is there!";
    QTest::newRow("name field") << main << "Edit1" << QAccessible::EditableText << "часть имени";
    QTest::newRow("extension field")
        << main << "Edit3" << QAccessible::EditableText << "расширение";
    QTest::newRow("folder field") << main << "Edit2" << QAccessible::EditableText << "каталог";
    QTest::newRow("folder button")
        << main << "SpeedButton1" << QAccessible::Button << "выбрать каталог";
    QTest::newRow("results list") << main << "ListBox1" << QAccessible::List << "найденное";
    QTest::newRow("recursion option")
        << main << "CheckBox1" << QAccessible::CheckBox << "с подкаталогами";
    QTest::newRow("stay-on-top option")
        << main << "CheckBox2" << QAccessible::CheckBox << "всегда наверху";
    const QString chooser = "Form2";
    QTest::newRow("the chooser is a dialog")
        << chooser << chooser << QAccessible::Dialog << "Выбор директории...";
    QTest::newRow("folder tree") << chooser << "ShellTreeView1" << QAccessible::Tree << "каталоги";
    QTest::newRow("Ok button") << chooser << "BitBtn1" << QAccessible::Button << "Ok";
}

void AccessibilityTest::controlsReadInRussian() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    fixture_->Start();
    // Built for the main window's rows too, where it goes unused; it needs Form1, so it comes
    // after Start.
    TForm2 chooser(Form1, {});
    // The cast gives both branches a common type; pointers to two unrelated form classes would not
    // compile here.
    QWidget* form = window == "Form1" ? static_cast<QWidget*>(Form1) : &chooser;
    // findChild looks only below the form and would not find the form itself, hence the comparison
    // first.
    QObject* object = control == window ? form : form->findChild<QObject*>(control);
    QVERIFY(object);
    QAccessibleInterface* accessible = Accessible(object);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

// The button takes no focus: a screen reader's user learns of the key that
// opens the chooser from it.
void AccessibilityTest::folderButtonTellsItsKey() {
    fixture_->Start();
    QAccessibleInterface* button = Accessible(fixture_->Find<QObject>("SpeedButton1"));
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), "выбрать каталог");
    QCOMPARE(button->text(QAccessible::Description), "Выбрать каталог (Ctrl+O)");
    // The key is also given as a binding of the press action, for readers that ask for it there
    // and not in the description.
    QAccessibleActionInterface* actions = button->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{"Ctrl+O"});
}

void AccessibilityTest::chooserTreeReadsItsNodesWithoutHeader() {
    const QString home = fixture_->MakeTree({"alpha/", "beta/", "beta/inner/"});
    // A single place of the test's own, so the rows do not depend on the machine's folders.
    TForm2 chooser(nullptr, {quarrow::Place{QFile::encodeName(home), "home"}});
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    QTreeView* view = Tree(chooser);
    QAccessibleInterface* tree = Accessible(view);
    const QString computer = quarrow::ComputerCaption();

    // The top node, open, and the place below it; no header cell before them.
    QCOMPARE(ChildNames(tree), QStringList({computer, "home"}));
    QCOMPARE(tree->tableInterface()->columnCount(), 1);
    QCOMPARE(tree->tableInterface()->rowCount(), 2);
    QVERIFY(tree->child(0)->tableCellInterface()->columnHeaderCells().isEmpty());
    // Only the top node starts open; the place is closed but says that it can be opened.
    QVERIFY(tree->child(0)->state().expanded);
    QVERIFY(tree->child(1)->state().collapsed);
    QVERIFY(tree->child(1)->state().expandable);

    // From the inside out: row 0 of the root is the computer, and row 0 below it is the place.
    const QModelIndex place = view->model()->index(0, 0, view->model()->index(0, 0));
    QVERIFY(ExpandListed(view, place));
    // "inner" is missing because beta is still closed: the children are the rows in view,
    // flattened, not the whole tree.
    QCOMPARE(ChildNames(tree), QStringList({computer, "home", "alpha", "beta"}));
    // Child, index and row must agree both ways; a reader that goes from a node to its index and
    // back would otherwise land on another row.
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* node = tree->child(i);
        QCOMPARE(node->role(), QAccessible::TreeItem);
        QCOMPARE(node->parent(), tree);
        QCOMPARE(tree->indexOfChild(node), i);
        QCOMPARE(node->tableCellInterface()->rowIndex(), i);
    }
    QVERIFY(tree->child(1)->state().expanded);
    QCOMPARE(tree->child(2)->text(QAccessible::Description), home + "/alpha");
    // Row 3 is beta, which has a folder inside but has not been opened.
    QVERIFY(!tree->child(3)->state().expanded);

    // The keyboard's selection is the one a screen reader reads.
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // Two steps down from the computer in row 0: past "home" in row 1 to "alpha" in row 2.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(tree->tableInterface()->selectedRows(), QList<int>({2}));
    QVERIFY(tree->child(2)->state().selected);
    QVERIFY(!tree->child(0)->state().selected);
    QCOMPARE(tree->focusChild(), tree->child(2));

    // Closing the place takes the selected "alpha" out of view; the selection read out must be
    // empty then, and not point at a row that is gone.
    view->collapse(place);
    QCOMPARE(ChildNames(tree), QStringList({computer, "home"}));
    QCOMPARE(tree->tableInterface()->selectedRows(), QList<int>());
}

void AccessibilityTest::progressLineReadsAsItShows_data() {
    QTest::addColumn<QByteArray>("progress");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no search") << QByteArray() << "";
    QTest::newRow("a folder") << QByteArray("/usr/lib/x86_64-linux-gnu*abc*")
                              << "/usr/lib/x86_64-linux-gnu*abc*";
    // The byte 0xff never occurs in UTF-8 and is shown as U+FFFD. The "*" after it also ends the
    // hex escape; a hex digit there would be taken into it.
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("/tmp/caf\xff*a*") << "/tmp/caf\uFFFD*a*";
}

void AccessibilityTest::progressLineReadsAsItShows() {
    QFETCH(QByteArray, progress);
    QFETCH(QString, shown);
    fixture_->Start();
    auto* label = fixture_->Find<QLabel>("Label4");
    // As the search writes it.
    label->setText(quarrow::VisibleText(progress));
    QCOMPARE(label->text(), shown);
    QAccessibleInterface* line = Accessible(label);
    // The name is the text shown, empty when no search runs, so what the line is for has to stand
    // in the description.
    QCOMPARE(line->text(QAccessible::Name), shown);
    QCOMPARE(line->text(QAccessible::Description), QString("ход поиска"));
}

void AccessibilityTest::listKeysMoveTheSelectionAScreenReaderReads_data() {
    QTest::addColumn<int>("key");
    // The starting row is never the one the key leads to, so the check that it is no longer
    // selected holds for each key.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("to");  // "first", "last", "later", "earlier"
    QTest::newRow("Home") << int(Qt::Key_Home) << 30 << "first";
    QTest::newRow("End") << int(Qt::Key_End) << 10 << "last";
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << "later";
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 59 << "earlier";
}

void AccessibilityTest::listKeysMoveTheSelectionAScreenReaderReads() {
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(QString, to);
    const QString tree = fixture_->MakeTree(Numbered("abc_", 60));
    fixture_->Start();
    // The folder is set before a name is typed, so that the search below runs in the test's own
    // tree.
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->ShowActive();
    NameField()->setText("abc");
    // Counted with no wait: setting the name returns only when the search has ended.
    QCOMPARE(List()->model()->rowCount(), 60);
    List()->setFocus();
    QTRY_VERIFY(List()->hasFocus());
    List()->setCurrentIndex(List()->model()->index(from, 0));

    QTest::keyClick(List(), Qt::Key(key));
    const int row = List()->currentIndex().row();
    if (to == "first") QCOMPARE(row, 0);
    if (to == "last") QCOMPARE(row, 59);
    // How far a page goes depends on the height of the list and its rows, so only more than one
    // step is asked for: from 0, row 2 or beyond.
    if (to == "later") QVERIFY(row > from + 1);
    if (to == "earlier") QVERIFY(row < from - 1);
    QAccessibleInterface* list = Accessible(List());
    QCOMPARE(list->tableInterface()->selectedRows(), QList<int>({row}));
    // The list has no header and one column, so a row's number is also its child's number.
    QCOMPARE(list->focusChild(), list->child(row));
    QVERIFY(list->child(row)->state().selected);
    QVERIFY(list->child(row)->state().focused);
    QVERIFY(!list->child(from)->state().selected);
}

void AccessibilityTest::listTellsItsCountOnceASearchHasEnded() {
    // "old" matches 40 files. "new" matches three, one of them inside "sub", so its count also
    // shows that subfolders are searched.
    std::vector<std::string> paths = Numbered("old_", 40);
    for (const char* extra : {"new_a", "new_b", "sub/", "sub/new_c"}) paths.emplace_back(extra);
    const QString tree = fixture_->MakeTree(paths);
    fixture_->Start();
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->ShowActive();
    QCOMPARE(Description(), QString());

    // Typed while the first walk pumps events: no count while a search runs,
    // and the count is the newer search's.
    QString duringWalk = "not asked";
    // The timer can fire only when events are handled, which is inside the setText("old") below.
    // The new name then overtakes the walk that is running, and the description is read before
    // either search has ended.
    QTimer::singleShot(0, NameField(), [&] {
        NameField()->setText("new");
        duringWalk = Description();
    });
    NameField()->setText("old");
    QCOMPARE(duringWalk, QString());
    // By the time the outer setText returns, the newer search has run to its end: three entries,
    // not 40.
    QCOMPARE(Entries(List()).size(), 3);
    QCOMPARE(Description(), QString("найдено: 3"));

    // The list stays as it is when another field changes, and so does its
    // count, which is then said to be out of date.
    fixture_->Find<QLineEdit>("Edit3")->setText("txt");
    QVERIFY(Description().startsWith("найдено: 3\nСписок устарел: "));
    // Back to the fields the list was made from, so it is up to date again without a new search.
    fixture_->Find<QLineEdit>("Edit3")->clear();
    QCOMPARE(Description(), QString("найдено: 3"));
    NameField()->setText("old");
    QCOMPARE(Description(), QString("найдено: 40"));
    // Where nothing is found, the list says so, in place of the count.
    NameField()->setText("nothing");
    // Waited for, unlike the counts above, as this message need not be there when setText returns.
    QTRY_COMPARE(Description(), QString("Ничего не найдено."));
    // An empty name is no search, so neither a count nor the message that nothing was found may
    // remain.
    NameField()->clear();
    QCOMPARE(Description(), QString());
    // None of it shows in the progress line.
    QCOMPARE(fixture_->Find<QLabel>("Label4")->text(), QString());
    QVERIFY(fixture_->errors.isEmpty());
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
