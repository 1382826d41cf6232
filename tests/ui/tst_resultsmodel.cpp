// The results list behind ListBox1.
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "ResultsModel.h"
#include "ResultsView.h"

using quarrow::ResultsModel;

// Adds names to a ResultsModel and checks both sides of it: the store, read by Count and Get, and
// the rows told to a view, read by rowCount and data. Add changes the store at once, and the rows
// follow when Flush runs, so the tests place Flush before, between or after other calls to cover
// names already shown and names still waiting. The last test puts a ResultsView on top and checks
// its row height and that it can paint.
class ResultsModelTest : public QObject {
    Q_OBJECT
private slots:
    void walkSeesEveryNameAtOnce();
    void deleteKeepsTheOthers_data();
    void deleteKeepsTheOthers();
    void clearEmptiesEverything();
    void namesAcrossBlocksStayWhole();
    void displayDecodesBytes_data();
    void displayDecodesBytes();
    void viewShowsBatchesAndFixedHeight();
};

void ResultsModelTest::walkSeesEveryNameAtOnce() {
    ResultsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Add("one");
    model.Add("");
    model.Add("three");
    QCOMPARE(model.Count(), 3);
    QCOMPARE(model.Get(0), std::string("one"));
    QCOMPARE(model.Get(1), std::string());
    QCOMPARE(model.Get(2), std::string("three"));
    QCOMPARE(model.rowCount(), 0);
    model.Flush();
    QCOMPARE(model.rowCount(), 3);
    // Three names arrive as one rowsInserted signal. The second Flush has nothing waiting and must
    // not signal an empty insertion.
    QCOMPARE(inserted.count(), 1);
    model.Flush();
    QCOMPARE(inserted.count(), 1);
    // With three names the valid indexes are 0 to 2, so 3 is the first one past the end.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, model.Get(3));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, model.Delete(-1));
}

void ResultsModelTest::deleteKeepsTheOthers_data() {
    QTest::addColumn<int>("shown");  // names the view has been told of
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("last, not yet shown") << 2 << 3 << QStringList({"a", "bb", "ccc"});
    QTest::newRow("last, shown") << 4 << 3 << QStringList({"a", "bb", "ccc"});
    // The four names are a, bb, ccc, bb, so taking out index 0 leaves bb, ccc, bb.
    QTest::newRow("first, shown") << 4 << 0 << QStringList({"bb", "ccc", "bb"});
    QTest::newRow("middle, shown") << 4 << 1 << QStringList({"a", "ccc", "bb"});
    QTest::newRow("middle, not yet shown") << 0 << 2 << QStringList({"a", "bb", "bb"});
}

void ResultsModelTest::deleteKeepsTheOthers() {
    QFETCH(int, shown);
    QFETCH(int, index);
    QFETCH(QStringList, left);
    ResultsModel model;
    for (int i = 0; i < 4; ++i) {
        // The lengths grow with i, so i = 2 gives "ccc". The fourth name repeats the second on
        // purpose: a Delete(3) that went by text would take out index 1 and leave a, ccc, bb.
        model.Add(i == 3 ? "bb" : std::string(i + 1, char('a' + i)));
        // With shown = 2 the last two names are still waiting when Delete runs; with 0 no Flush
        // happens before it.
        if (i + 1 == shown) model.Flush();
    }
    model.Delete(index);
    model.Flush();
    QCOMPARE(model.Count(), 3);
    QCOMPARE(model.rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QString::fromStdString(model.Get(i)), left[i]);
        QCOMPARE(model.index(i).data().toString(), left[i]);
    }
}

void ResultsModelTest::clearEmptiesEverything() {
    ResultsModel model;
    model.Add("x");
    model.Flush();
    // One name is shown and one is waiting, so Clear has to drop both kinds. A "y" left waiting
    // would take row 0 ahead of "z" below.
    model.Add("y");
    model.Clear();
    QCOMPARE(model.Count(), 0);
    QCOMPARE(model.rowCount(), 0);
    model.Add("z");
    model.Flush();
    QCOMPARE(model.index(0).data().toString(), QString("z"));
}

// Names are stored in blocks of a megabyte: names that straddle a block's end,
// one larger than a block and an empty first name must all come back whole.
void ResultsModelTest::namesAcrossBlocksStayWhole() {
    ResultsModel model;
    std::vector<std::string> names{""};
    // Lengths run from 37 to 86 bytes and average 61.5, so 30000 names take about 1.8 million
    // bytes and must pass the end of a block.
    for (int i = 0; i < 30000; ++i) names.push_back(std::string(37 + i % 50, char('a' + i % 26)));
    names.push_back(std::string(3 << 20, 'L'));
    names.push_back("after the long one");
    for (const auto& name : names) model.Add(name);
    QCOMPARE(model.Count(), static_cast<int>(names.size()));
    for (int i = 0; i < model.Count(); ++i) {
        if (model.Get(i) != names[static_cast<std::size_t>(i)])
            QFAIL(qPrintable(QString::number(i)));
    }
}

void ResultsModelTest::displayDecodesBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("report.doc") << "report.doc";
    QTest::newRow("cyrillic") << QByteArray("отчёт") << "отчёт";
    // The literal is split because a hex escape takes in every hex digit after it: "\xffb" would
    // be read as one escape.
    QTest::newRow("invalid byte") << QByteArray(
                                         "a\xff"
                                         "b")
                                  << "a\uFFFDb";
    // 0xD0 opens a two-byte sequence whose second byte is absent, which shows as one replacement
    // character.
    QTest::newRow("truncated sequence") << QByteArray("x\xd0") << "x\uFFFD";
    QTest::newRow("markup stays text") << QByteArray("<b>bold</b>") << "<b>bold</b>";
}

void ResultsModelTest::displayDecodesBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    ResultsModel model;
    model.Add(bytes.toStdString());
    model.Flush();
    // Get hands back the stored bytes unchanged; decoding happens only in what the roles below
    // return.
    QCOMPARE(model.Get(0), bytes.toStdString());
    QCOMPARE(model.index(0).data().toString(), shown);
    QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), shown);
}

void ResultsModelTest::viewShowsBatchesAndFixedHeight() {
    ResultsModel model;
    quarrow::ResultsView view;
    view.setModel(&model);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 1000; ++i) model.Add("name\xff" + std::to_string(i));
    model.Flush();
    // The distance between two row tops also takes in any spacing between rows, which the item's
    // own height would not.
    QCOMPARE(view.visualRect(model.index(1)).top() - view.visualRect(model.index(0)).top(),
             quarrow::ResultsView::kItemHeight);
    view.scrollToBottom();
    // Grabbing renders the view, so the last rows, with their undecodable byte, are really
    // painted.
    QVERIFY(!view.grab().isNull());
}

QTEST_MAIN(ResultsModelTest)
#include "tst_resultsmodel.moc"
