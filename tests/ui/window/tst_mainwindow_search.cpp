// Searching from the main window: nested searches, closing during a search,
// the stay-on-top switch during the life of a results list.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Pixels.h"
#include "WindowFixture.h"

// Runs searches from the main window over trees made for each test and checks what the list then
// holds. Setting the name field runs the whole search inside setText, which handles events as it
// walks, so a zero-delay timer queued just before it acts in the middle of the search. The tests
// use this to start a second search or close the window from within the first. Others check that
// listed entries survive a change of window flags or folder.
class MainWindowSearchTest : public WindowTest {
    Q_OBJECT
private slots:
    void newerSearchReplacesRunningOne();
    void closeDuringSearchSavesAndStopsIt();
    void stayOnTopKeepsEverything_data();
    void stayOnTopKeepsEverything();
    void namesThatAreNoUtf8AreListedAndRender();
    void chosenFolderStartsNoSearch();

private:
    // Both helpers look the widget up again on each call, so they need a window that Start has
    // already created.
    QAbstractItemView* List() const { return fixture_->Find<QAbstractItemView>("ListBox1"); }
    QLineEdit* NameField() const { return fixture_->Find<QLineEdit>("Edit1"); }
};

void MainWindowSearchTest::newerSearchReplacesRunningOne() {
    std::vector<std::string> paths = Numbered("old_", 40);
    // A trailing slash makes a folder. The old_x file lies in it beside new_c, so an outer walk
    // that carried on into sub would show up in the list.
    for (const char* extra : {"new_a", "new_b", "sub/", "sub/old_x", "sub/new_c"})
        paths.emplace_back(extra);
    const QString tree = fixture_->MakeTree(paths);
    fixture_->Start();
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->ShowActive();
    // Typed while the first walk is pumping events.
    QTimer::singleShot(0, NameField(), [this] { NameField()->setText("new"); });
    // The queued change runs a complete search for new inside this call. Once it returns, the
    // outer walk for old must add nothing more, or the exact comparison below fails.
    NameField()->setText("old");
    QCOMPARE(Entries(List()), QStringList({"new_a", "new_b", "new_c"}));
    QCOMPARE(fixture_->Find<QLabel>("Label4")->text(), QString());
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowSearchTest::closeDuringSearchSavesAndStopsIt() {
    const int total = 200;
    // There must be enough matches for the walk to still be running when the queued close is
    // handled.
    const QString tree = fixture_->MakeTree(Numbered("match_", total));
    fixture_->Start();
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->ShowActive();
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    NameField()->setText("match");
    // The field already holds match when the close runs, so the save records it although the
    // search has not ended.
    QVERIFY(fixture_->ReadSettings().contains("name=match\n"));
    QVERIFY(!Form1->isVisible());
    // Fewer rows than files shows that the walk stopped early instead of finishing behind the
    // closed window.
    QVERIFY(List()->model()->rowCount() < total);
}

void MainWindowSearchTest::stayOnTopKeepsEverything_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal window") << false;
    QTest::newRow("maximised window") << true;
}

void MainWindowSearchTest::stayOnTopKeepsEverything() {
    QFETCH(bool, maximized);
    const QString tree = fixture_->MakeTree(Numbered("abc_", 300));
    fixture_->Start();
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    NameField()->setText("abc");
    // The extension and recursion option change after the name; the 300 entries already listed are
    // expected to stay.
    fixture_->Find<QLineEdit>("Edit3")->setText("txt");
    fixture_->Find<QCheckBox>("CheckBox1")->setChecked(false);
    auto* progress = fixture_->Find<QLabel>("Label4");
    // Written by hand as a marker: a label that was rebuilt or cleared by the switch would lose
    // it.
    progress->setText("progress");
    if (maximized) Form1->setWindowState(Qt::WindowMaximized);
    fixture_->ShowActive();
    // The current row is 100 while row 200 is at the top, so scrolling back to the current row
    // would not pass for keeping the scroll position.
    List()->setCurrentIndex(List()->model()->index(100, 0));
    List()->scrollTo(List()->model()->index(200, 0), QAbstractItemView::PositionAtTop);

    const QRect outer = Form1->frameGeometry();
    const Qt::WindowStates state = Form1->windowState();
    const int scroll = List()->verticalScrollBar()->value();
    // At zero, the later comparison would also hold for a list that had been reset to its top.
    QVERIFY(scroll > 0);
    auto* onTop = fixture_->Find<QCheckBox>("CheckBox2");
    for (const bool on : {true, false}) {
        onTop->click();
        QCOMPARE(Form1->FormStyle(), on ? fsStayOnTop : fsNormal);
        QCOMPARE(Form1->windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
        // Changing window flags in Qt hides the window and may recreate its native one, so the
        // test waits until it is on screen again before measuring.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_COMPARE(Form1->frameGeometry(), outer);
        QCOMPARE(Form1->windowState(), state);
        QCOMPARE(List()->model()->rowCount(), 300);
        // value(0) gives an invalid index with row -1 when nothing is selected, so a lost
        // selection fails the comparison without reading past the list.
        QCOMPARE(List()->selectionModel()->selectedRows().value(0).row(), 100);
        QCOMPARE(List()->currentIndex().row(), 100);
        QCOMPARE(List()->verticalScrollBar()->value(), scroll);
        QCOMPARE(progress->text(), QString("progress"));
        QCOMPARE(NameField()->text(), QString("abc"));
        QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString("txt"));
        QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), tree);
        QVERIFY(!fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
        QCOMPARE(onTop->isChecked(), on);
    }
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowSearchTest::namesThatAreNoUtf8AreListedAndRender() {
    // The bytes ff and fe never occur in UTF-8, and c3 needs a continuation byte that the slash is
    // not. The underscore also ends the hex escape, which would otherwise swallow the letters abc.
    const QString tree =
        fixture_->MakeTree({"bad\xff\xfe_abc", "good_abc", "sub\xc3/", "sub\xc3/x_abc"});
    fixture_->Start();
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->ShowActive();
    NameField()->setText("abc");
    const QStringList names = Entries(List());
    // Two files at the top and x_abc in the folder match; the folder's own name does not contain
    // abc.
    QCOMPARE(names.size(), 3);
    QVERIFY(names.contains("good_abc"));
    QVERIFY(names.contains("x_abc"));
    // Undecodable bytes appear as U+FFFD. How many of these there are is left open, so just the
    // readable ends are fixed.
    QVERIFY(std::any_of(names.begin(), names.end(), [](const QString& name) {
        return name.startsWith("bad") && name.endsWith("_abc") && name.contains(QChar(0xFFFD));
    }));
    // The viewport is rendered to an image because a correct model entry alone does not prove that
    // its row is drawn.
    const QImage shot = List()->viewport()->grab().toImage();
    const QRgb base = List()->palette().color(QPalette::Base).rgb();
    for (int row = 0; row < names.size(); ++row) {
        const QRect area = List()->visualRect(List()->model()->index(row, 0));
        QVERIFY2(DrawnOnBackground(shot, area, base), qPrintable(names[row]));
    }
}

void MainWindowSearchTest::chosenFolderStartsNoSearch() {
    const QString tree = fixture_->MakeTree({"abc"});
    fixture_->Start();
    auto* folder = fixture_->Find<QLineEdit>("Edit2");
    QSignalSpy changes(folder, &QLineEdit::textChanged);
    // Writing the text the field already has must emit no change signal.
    Form1->SetFolderField(folder->text());
    QCOMPARE(changes.count(), 0);
    folder->setText(tree);
    NameField()->setText("abc");
    QCOMPARE(Entries(List()), QStringList({"abc"}));
    // A search in this folder would find nothing and empty the list, so the unchanged entry below
    // shows that none was started.
    Form1->SetFolderField("/nonexistent");
    QCOMPARE(folder->text(), QString("/nonexistent"));
    QCOMPARE(Entries(List()), QStringList({"abc"}));
}

QTEST_MAIN(MainWindowSearchTest)
#include "tst_mainwindow_search.moc"
