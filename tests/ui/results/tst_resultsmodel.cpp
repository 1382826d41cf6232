// The results list behind ListBox1.
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "Pixels.h"
#include "ResultsModel.h"
#include "ResultsView.h"

using quarrow::ResultsModel;

namespace {

QString Shown(const ResultsModel& model, int row, int role = Qt::DisplayRole) {
    return model.index(row).data(role).toString();
}

}  // namespace

class ResultsModelTest : public QObject {
    Q_OBJECT
private slots:
    void viewLearnsOfRowsAtFlush();
    void clearEmptiesEverything();
    void namesAndFoldersAcrossBlocksStayWhole();
    void displayShowsNamesAsTheyCannotPoseAsOthers_data();
    void displayShowsNamesAsTheyCannotPoseAsOthers();
    void viewKeepsFixedRowHeightAndRenders();
    void rowGivesItsFullPath();
};

void ResultsModelTest::viewLearnsOfRowsAtFlush() {
    ResultsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Add("/a/", "one");
    model.Add("/a/", "");
    model.Add("/b/", "three");
    QCOMPARE(model.rowCount(), 0);
    model.Flush();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(inserted.count(), 1);
    model.Flush();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(Shown(model, 0), QString("one"));
    QCOMPARE(Shown(model, 1), QString());
    QCOMPARE(model.FolderAt(2), std::string_view("/b/"));
    QCOMPARE(model.NameAt(2), std::string_view("three"));
    QCOMPARE(model.FolderAt(1), std::string_view("/a/"));
    QVERIFY(!model.index(3).data().isValid());
}

void ResultsModelTest::clearEmptiesEverything() {
    ResultsModel model;
    model.Add("/", "x");
    model.Flush();
    model.Add("/", "y");
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    model.Add("/z/", "z");
    model.Flush();
    QCOMPARE(Shown(model, 0), QString("z"));
    QCOMPARE(model.FolderAt(0), std::string_view("/z/"));
}

// Names and folders are stored in blocks of a megabyte, each folder once for
// its names: names that straddle a block's end, one larger than a block, an
// empty first name and folders that come back must all come back whole.
void ResultsModelTest::namesAndFoldersAcrossBlocksStayWhole() {
    ResultsModel model;
    std::vector<std::pair<std::string, std::string>> rows{{"/first/", ""}};
    for (int i = 0; i < 30000; ++i) {
        const std::string folder = "/folder" + std::to_string(i / 7 % 5) + "/";
        rows.emplace_back(folder, std::string(37 + i % 50, char('a' + i % 26)));
    }
    rows.emplace_back("/long/", std::string(3 << 20, 'L'));
    rows.emplace_back(std::string(2 << 20, 'F') + "/", "after the long one");
    for (const auto& [folder, name] : rows) model.Add(folder, name);
    model.Flush();
    QCOMPARE(model.rowCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < model.rowCount(); ++i) {
        const auto& [folder, name] = rows[static_cast<std::size_t>(i)];
        if (model.NameAt(i) != name || model.FolderAt(i) != folder)
            QFAIL(qPrintable(QString::number(i)));
    }
}

void ResultsModelTest::displayShowsNamesAsTheyCannotPoseAsOthers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("report.doc") << "report.doc";
    QTest::newRow("cyrillic") << QByteArray("отчёт") << "отчёт";
    QTest::newRow("invalid byte") << QByteArray(
                                         "a\xff"
                                         "b")
                                  << "a\uFFFDb";
    QTest::newRow("truncated sequence") << QByteArray("x\xd0") << "x\uFFFD";
    QTest::newRow("markup stays text") << QByteArray("<b>bold</b>") << "<b>bold</b>";
    QTest::newRow("line feed") << QByteArray("Q\nreport") << "Q\u240Areport";
    QTest::newRow("tab and escape") << QByteArray("a\tb\x1b") << "a\u2409b\u241B";
    QTest::newRow("delete") << QByteArray("a\x7f") << "a\u2421";
    QTest::newRow("right-to-left override")
        << QByteArray("evil\u202Etxt.exe") << "evil\u2039RLO\u203Atxt.exe";
    QTest::newRow("isolate") << QByteArray("a\u2067b\u2069") << "a\u2039RLI\u203Ab\u2039PDI\u203A";
    QTest::newRow("line separator") << QByteArray("a\u2028b") << "a\u2424b";
}

void ResultsModelTest::displayShowsNamesAsTheyCannotPoseAsOthers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    ResultsModel model;
    model.Add("/dir/", bytes.toStdString());
    model.Flush();
    QCOMPARE(model.NameAt(0), bytes.toStdString());
    QCOMPARE(Shown(model, 0), shown);
    QCOMPARE(Shown(model, 0, Qt::AccessibleTextRole), shown);
}

void ResultsModelTest::viewKeepsFixedRowHeightAndRenders() {
    ResultsModel model;
    quarrow::ResultsView view;
    view.setModel(&model);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRgb base = view.palette().color(QPalette::Base).rgb();
    const QRect all = view.viewport()->rect();
    QCOMPARE(CountColour(view.viewport()->grab().toImage(), all, base), all.width() * all.height());
    for (int i = 0; i < 1000; ++i) model.Add("/", "name\xff" + std::to_string(i));
    model.Flush();
    QCOMPARE(view.visualRect(model.index(1)).top() - view.visualRect(model.index(0)).top(),
             quarrow::ResultsView::kItemHeight);
    view.scrollToBottom();
    const QImage shot = view.viewport()->grab().toImage();
    const int last = model.rowCount() - 1;
    QVERIFY(all.contains(view.visualRect(model.index(last))));
    for (const int row : {view.indexAt(QPoint(0, 0)).row(), last - 1, last}) {
        QVERIFY2(DrawnOnBackground(shot, view.visualRect(model.index(row)), base),
                 qPrintable(QString("row %1 shows no name").arg(row)));
    }
}

void ResultsModelTest::rowGivesItsFullPath() {
    quarrow::ResultsModel model;
    model.Add("/usr//", "libc.so.6");
    model.Add("/usr/lib/", "libc.so.6");
    model.Flush();
    QCOMPARE(model.PathAt(0), QByteArray("/usr/libc.so.6"));
    QCOMPARE(model.PathAt(1), QByteArray("/usr/lib/libc.so.6"));
}

QTEST_MAIN(ResultsModelTest)
#include "tst_resultsmodel.moc"
