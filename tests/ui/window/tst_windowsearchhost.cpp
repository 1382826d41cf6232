// When the results list and the progress line learn of what a walk found:
// the first names of a search at once, later ones at the window's pace, and
// everything once the search ends; and what of a long path the line holds.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <string>

#include "ByteBlocks.h"
#include "RawText.h"
#include "ResultsModel.h"
#include "SearchFolder.h"
#include "WalkPump.h"
#include "WindowSearchHost.h"

using quarrow::ResultsModel;
using quarrow::VisibleText;
using quarrow::WalkPump;
using quarrow::WindowPace;
using quarrow::WindowSearchHost;

namespace {

// Events at every pump; names shown at every one, or never before the end.
WindowPace Pace(bool shownAtEveryPump) {
    WindowPace pace;
    pace.events = WalkPump::Clock::duration::zero();
    pace.shown =
        shownAtEveryPump ? WalkPump::Clock::duration::zero() : WalkPump::Clock::duration::max();
    return pace;
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace

class WindowSearchHostTest : public QObject {
    Q_OBJECT
private slots:
    void firstNamesAtOnceLaterOnesAtThePace_data();
    void firstNamesAtOnceLaterOnesAtThePace();
    void eachSearchShowsItsFirstNamesAtOnce();
    void progressLineShowsWhatFitsUpToTheWindowsEdge_data();
    void progressLineShowsWhatFitsUpToTheWindowsEdge();
};

void WindowSearchHostTest::firstNamesAtOnceLaterOnesAtThePace_data() {
    QTest::addColumn<bool>("everyPump");
    QTest::addColumn<QList<int>>("found");  // names found before each pump
    QTest::addColumn<QList<int>>("shown");  // rows the view has after it
    QTest::addColumn<QStringList>("progress");
    QTest::newRow("shown at every pump") << true << QList<int>{0, 2, 3, 1} << QList<int>{0, 2, 5, 6}
                                         << QStringList{"/0*", "/1*", "/2*", "/3*"};
    QTest::newRow("the first names at once, the others at the end")
        << false << QList<int>{0, 2, 3, 1} << QList<int>{0, 2, 2, 2}
        << QStringList{"", "/1*", "/1*", "/1*"};
    QTest::newRow("nothing found at first")
        << false << QList<int>{0, 0, 4, 1} << QList<int>{0, 0, 4, 4}
        << QStringList{"", "", "/2*", "/2*"};
    QTest::newRow("nothing found")
        << false << QList<int>{0, 0} << QList<int>{0, 0} << QStringList{"", ""};
}

void WindowSearchHostTest::firstNamesAtOnceLaterOnesAtThePace() {
    QFETCH(bool, everyPump);
    QFETCH(QList<int>, found);
    QFETCH(QList<int>, shown);
    QFETCH(QStringList, progress);
    ResultsModel results;
    QLabel progressLine;
    QCheckBox recursion;
    WindowSearchHost host(results, progressLine, recursion, Pace(everyPump));
    host.ListCleared();
    QStringList walked;
    quarrow::ByteBlocks listing;  // where a big folder's names are kept anyway
    for (int pump = 0; pump < found.size(); ++pump) {
        host.ProgressChanged("/" + std::to_string(pump) + "*");
        for (int i = 0; i < found[pump]; ++i) {
            const std::string name = "n" + std::to_string(walked.size());
            if (i % 2 == 0) {
                host.NameFound("/", name);
            } else {
                const auto ref = listing.AppendCounted(name);
                host.KeptNameFound("/", name, listing.Kept(ref));
            }
            walked << QString::fromStdString(name);
        }
        host.Pump(quarrow::WalkPump::kEntriesPerLook);
        QCOMPARE(results.rowCount(), shown[pump]);
        QCOMPARE(progressLine.text(), progress[pump]);
    }
    host.ProgressChanged("");
    host.Flush();  // the search has ended
    QStringList listed;
    for (int row = 0; row < results.rowCount(); ++row)
        listed << results.index(row).data().toString();
    QCOMPARE(listed, walked);
    QCOMPARE(progressLine.text(), QString());
}

void WindowSearchHostTest::eachSearchShowsItsFirstNamesAtOnce() {
    ResultsModel results;
    QLabel progressLine;
    QCheckBox recursion;
    WindowSearchHost host(results, progressLine, recursion, Pace(false));
    QSignalSpy inserted(&results, &QAbstractItemModel::rowsInserted);
    for (const int names : {3, 1, 2}) {
        host.ListCleared();  // a key typed during the search before
        QCOMPARE(results.rowCount(), 0);
        for (int i = 0; i < names; ++i) host.NameFound("/", "n" + std::to_string(i));
        host.Pump(quarrow::WalkPump::kEntriesPerLook);
        QCOMPARE(results.rowCount(), names);
        host.NameFound("/", "later");
        host.Pump(quarrow::WalkPump::kEntriesPerLook);
        QCOMPARE(results.rowCount(), names);
    }
    QCOMPARE(inserted.count(), 3);
}

void WindowSearchHostTest::progressLineShowsWhatFitsUpToTheWindowsEdge_data() {
    QTest::addColumn<QByteArray>("progress");
    QTest::addColumn<QString>("start");  // what it starts with
    QTest::addColumn<bool>("cut");
    QTest::newRow("a path that fits") << QByteArray("/usr/lib/x86_64-linux-gnu*abc*")
                                      << "/usr/lib/x86_64-linux-gnu*abc*" << false;
    const std::string deep = "/tmp/t/" + Repeated("match/", 20000) + "last*match*";
    QTest::newRow("20,000 nested folders")
        << QByteArray::fromStdString(deep) << "/tmp/t/match/match/" << true;
    const std::string russian = "/tmp/" + Repeated("каталог/", 5000) + "конец*отчёт*";
    QTest::newRow("two bytes a letter, cut anywhere")
        << QByteArray::fromStdString(russian) << "/tmp/каталог/каталог/" << true;
    const std::string odd = "/tmp/" + Repeated("x\xff/", 9000) + "end*a*";
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray::fromStdString(odd) << "/tmp/x\uFFFD/x\uFFFD/" << true;
}

// The line shows the start of its text and is cut off at the window's edge:
// it reaches the edge, and little of what it holds lies beyond.
void WindowSearchHostTest::progressLineShowsWhatFitsUpToTheWindowsEdge() {
    QFETCH(QByteArray, progress);
    QFETCH(QString, start);
    QFETCH(bool, cut);
    QWidget window;
    window.resize(400, 300);
    auto* line = new QLabel(&window);
    line->move(8, 36);
    ResultsModel results;
    QCheckBox recursion;
    WindowSearchHost host(results, *line, recursion, Pace(false));
    host.ProgressChanged(progress.toStdString());
    host.Flush();
    const QString shown = line->text();
    QVERIFY2(shown.startsWith(start), qPrintable(shown.left(100)));
    QCOMPARE(shown == VisibleText(progress), !cut);
    const int room = window.width() - line->x();
    if (cut) {
        QVERIFY2(line->width() >= room, qPrintable(QString::number(line->width())));
        QVERIFY2(shown.size() <= 2 * room, qPrintable(QString::number(shown.size())));
        // Cut between characters: what it holds is where the text begins.
        QVERIFY(VisibleText(progress).startsWith(shown));
    }
    // A screen reader reads what the line holds.
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), shown);
    // The walk makes no more of a text than the host can show: the line
    // shows the same.
    std::string made;
    quarrow::ProgressText(made, progress.toStdString(), {}, {}, host.ProgressRoom());
    QVERIFY(made.size() < 20000);
    host.ProgressChanged(made);
    host.Flush();
    QCOMPARE(line->text(), shown);
}

QTEST_MAIN(WindowSearchHostTest)
#include "tst_windowsearchhost.moc"
