// The main window's start-up restore and closing save.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "HeldSettingsWork.h"
#include "LockHolder.h"
#include "WindowFixture.h"

using namespace std::chrono_literals;

namespace {

// Builds the settings file text, used both as input for a start and as the exact bytes expected
// after a close. The geometry argument is a ready block of lines ending in a newline. The first
// arg call fills %1 to %4 in one pass, and the two integers then take the lowest markers left, %5
// and %6.
QByteArray Settings(const QString& geometry, const QString& dir, const QString& name,
                    const QString& ext, int recursive, int ontop) {
    return QString(
               "[Form1_poz]\n%1[str]\ndir=%2\nname=%3\next=%4\n[bool]\nrecursive=%5\nontop=%6\n")
        .arg(geometry, dir, name, ext)
        .arg(recursive)
        .arg(ontop)
        .toUtf8();
}

// The rectangle is the window's outer one, frame included, as the tests compare it with
// frameGeometry(). QRect(30, 40, 500, 350) gives Left=30, Top=40, Width=500 and Height=350, each
// on its own line.
QString Geometry(const QRect& r) {
    return QString("Left=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

}  // namespace

// Follows the settings through the window's life: Start reads them into the hidden window,
// ShowActive shows it and lets the restored search run, and close() saves and returns false when
// it could not. Several tests make that file work slow or impossible, with a foreign lock or a
// HeldSettingsWork that stalls the helper thread while it exists. SettingsPatienceFor sets how
// long the window waits, first for the read at start-up and then for the save at closing.
class MainWindowSettingsTest : public WindowTest {
    Q_OBJECT
private slots:
    void restoreSearchesOnceShownWithRestoredFields();
    void folderGivenBeforeTheFirstShowIsSearched();
    void storedStayOnTopAppliesBeforeFirstShow();
    void closeWritesTheSampleFile();
    void reopeningKeepsPlaceAndSize_data();
    void reopeningKeepsPlaceAndSize();
    void unwritableSettingsKeepWindowOpen();
    void closeWaitsForAnotherWritersLockAndKeepsAnswering();
    void closeKeepsAnsweringWhileItsHelperSaves();
    void closeGivesUpOnADiskThatDoesNotAnswer();
    void startupKeepsAnsweringWhileItsHelperReads();
    void startupGivesUpOnADiskThatDoesNotAnswer();
    void closeAfterAnUnreadStartupKeepsWhatItNeverShowed();
};

void MainWindowSettingsTest::restoreSearchesOnceShownWithRestoredFields() {
    // With recursion off and the extension txt, abc.txt at the top is the single match: abcd.doc
    // has another extension, other.txt another name, and the rest lie in subfolders.
    const QString tree =
        fixture_->MakeTree({"abc.txt", "abcd.doc", "other.txt", "sub/", "sub/abc.log", "sub/deep/",
                            "sub/deep/xabcx", ".hidden/", ".hidden/abc.txt"});
    fixture_->WriteSettings(Settings(Geometry({30, 40, 500, 350}), tree, "abc", "txt", 0, 0));
    fixture_->Start();
    QVERIFY(!Form1->isVisible());
    auto* list = fixture_->Find<QAbstractItemView>("ListBox1");
    // The fields are restored by now, but the search must wait for the window to be shown.
    QCOMPARE(Entries(list), QStringList());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), tree);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit1")->text(), QString("abc"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString("txt"));
    QVERIFY(!fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
    QList<bool> visibleAtSearch;
    // Each reset of the model notes whether the window was visible. Connected before the show, it
    // records both how many searches ran and whether one came too early.
    connect(list->model(), &QAbstractItemModel::modelReset, this,
            [&visibleAtSearch] { visibleAtSearch << Form1->isVisible(); });

    fixture_->ShowActive();
    // Searched once, after the window came up, with the restored extension and option.
    QTRY_COMPARE(Entries(list), QStringList({"abc.txt"}));
    QCOMPARE(visibleAtSearch, QList<bool>({true}));
    QCOMPARE(Form1->frameGeometry(), QRect(30, 40, 500, 350));
    QCOMPARE(QApplication::focusWidget(), fixture_->Find<QLineEdit>("Edit1"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit1")->selectedText(), QString("abc"));
    // A shorter name also fits abcd.doc, so the unchanged result shows that the restored extension
    // still applies to later searches.
    fixture_->Find<QLineEdit>("Edit1")->setText("ab");
    QCOMPARE(Entries(list), QStringList({"abc.txt"}));
    QVERIFY(fixture_->errors.isEmpty());
}

// The command line's folder reaches the window after the settings are restored
// and before it shows: the start-up search runs once, in that folder.
void MainWindowSettingsTest::folderGivenBeforeTheFirstShowIsSearched() {
    // Both folders hold a match, so the entries listed tell which of them was searched. With
    // recursion on and no extension, given/sub/abc counts as well.
    const QString tree = fixture_->MakeTree({"restored/", "restored/abc-old.txt", "given/",
                                             "given/abc-new.txt", "given/sub/", "given/sub/abc"});
    fixture_->WriteSettings(
        Settings(Geometry({30, 40, 500, 350}), tree + "/restored", "abc", "", 1, 0));
    fixture_->Start();
    // Placed after Start, which would otherwise overwrite the folder with the stored one, and
    // before the show, which sets off the search.
    Form1->SetFolderField(tree + "/given");
    auto* list = fixture_->Find<QAbstractItemView>("ListBox1");
    // The spy is attached before the show, so a search in the stored folder followed by one in the
    // given folder would count as two.
    QSignalSpy searches(list->model(), &QAbstractItemModel::modelReset);
    QCOMPARE(Entries(list), QStringList());

    fixture_->ShowActive();
    QTRY_COMPARE(Entries(list), QStringList({"abc-new.txt", "abc"}));
    QCOMPARE(searches.count(), 1);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), tree + "/given");
    QCOMPARE(fixture_->Find<QLineEdit>("Edit1")->text(), QString("abc"));
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowSettingsTest::storedStayOnTopAppliesBeforeFirstShow() {
    fixture_->WriteSettings(Settings(Geometry({10, 20, 450, 320}), "/", "", "", 1, 1));
    fixture_->Start();
    QVERIFY(!Form1->isVisible());
    QVERIFY(fixture_->Find<QCheckBox>("CheckBox2")->isChecked());
    // The style and the window flag must both be set while the window is still hidden, so that it
    // first appears on top already.
    QCOMPARE(Form1->FormStyle(), fsStayOnTop);
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    fixture_->ShowActive();
    QCOMPARE(Form1->frameGeometry(), QRect(10, 20, 450, 320));
}

void MainWindowSettingsTest::closeWritesTheSampleFile() {
    fixture_->Start();
    fixture_->ShowActive();
    auto* recursion = fixture_->Find<QCheckBox>("CheckBox1");
    // Typed with the option off, so that the test does not walk the whole disk;
    // the option is back on before closing.
    recursion->setChecked(false);
    QTest::keyClicks(fixture_->Find<QLineEdit>("Edit1"), "report");
    recursion->setChecked(true);
    QTest::keyClicks(fixture_->Find<QLineEdit>("Edit3"), "doc");
    QVERIFY(Form1->close());
    // Compared byte for byte, so section order, key order and line ends are part of the check. The
    // geometry is the default, as nothing moved the window.
    QCOMPARE(fixture_->ReadSettings(),
             QByteArray("[Form1_poz]\nLeft=0\nTop=0\nWidth=400\nHeight=300\n"
                        "[str]\ndir=/\nname=report\next=doc\n"
                        "[bool]\nrecursive=1\nontop=0\n"));
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowSettingsTest::reopeningKeepsPlaceAndSize_data() {
    QTest::addColumn<QRect>("stored");
    // An invalid rectangle means that no file is written first and the window starts from its
    // defaults.
    QTest::newRow("defaults") << QRect();
    QTest::newRow("moved and resized") << QRect(57, 33, 611, 377);
    QTest::newRow("smaller than the layout") << QRect(5, 5, 120, 90);
}

void MainWindowSettingsTest::reopeningKeepsPlaceAndSize() {
    QFETCH(QRect, stored);
    if (stored.isValid()) fixture_->WriteSettings(Settings(Geometry(stored), "/", "", "", 1, 0));
    const QByteArray before = fixture_->ReadSettings();
    // Three rounds let small errors add up: a save that missed the frame, for example, would shift
    // or shrink the window a little more each time.
    for (int run = 0; run < 3; ++run) {
        fixture_->Start();
        fixture_->ShowActive();
        QVERIFY(Form1->close());
        // The window has to be taken down before the next round's Start can create another from
        // the saved file.
        fixture_->Stop();
    }
    const QRect expected = stored.isValid() ? stored : QRect(0, 0, 400, 300);
    QVERIFY(fixture_->ReadSettings().startsWith("[Form1_poz]\n" + Geometry(expected).toUtf8()));
    // With a stored file the other sections must come back unchanged too, not just the geometry
    // checked above.
    if (stored.isValid()) QCOMPARE(fixture_->ReadSettings(), before);
}

// A close whose save fails is refused and reported, and the window stays usable. The loop makes
// sure that each attempt adds exactly one error and that a failed one does not let the next
// succeed.
void MainWindowSettingsTest::unwritableSettingsKeepWindowOpen() {
    fixture_->Start();
    fixture_->ShowActive();
    fixture_->BlockSettings();
    // Recorded errors have the title before the bar and the message after it.
    const QString error = "tst_mainwindow_settings|Unable to write to tst_mainwindow_settings.INI.";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QVERIFY(!Form1->close());
        QVERIFY(Form1->isVisible());
        QCOMPARE(fixture_->errors.size(), attempt);
        QCOMPARE(fixture_->errors.last(), error);
    }
    // The window goes on working, and a close once the file can be written ends it.
    QTest::keyClick(fixture_->Find<QLineEdit>("Edit1"), Qt::Key_Escape);
    // The option's new state also gives the later save a value to prove that it wrote current
    // data: recursive=0.
    QVERIFY(!fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
    fixture_->UnblockSettings();
    QVERIFY(Form1->close());
    QVERIFY(fixture_->ReadSettings().endsWith("recursive=0\nontop=0\n"));
    // The successful close adds no error to the three from the loop.
    QCOMPARE(fixture_->errors.size(), 3);
}

// Another instance in the middle of its save, or any program that keeps the
// lock: the close gives up after a moment, without freezing the window and
// without writing past the lock.
void MainWindowSettingsTest::closeWaitsForAnotherWritersLockAndKeepsAnswering() {
    fixture_->Start();
    fixture_->ShowActive();
    auto* name = fixture_->Find<QLineEdit>("Edit1");
    auto* extension = fixture_->Find<QLineEdit>("Edit3");
    // Keeps the search for the typed name from descending through the whole disk.
    fixture_->Find<QCheckBox>("CheckBox1")->setChecked(false);
    QTest::keyClicks(name, "report");
    // The lock is a file beside the settings file with .lock added. The path is encoded to the
    // bytes the file system uses, as the holder takes a plain string.
    quarrow::test::LockHolder holder(
        QFile::encodeName(fixture_->SettingsFile() + ".lock").toStdString());
    // If the lock were not really held, the close would succeed and the test would say nothing
    // about waiting.
    QVERIFY(holder.Held());

    // Only an event loop running inside the close can handle what is queued.
    QCoreApplication::postEvent(extension,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d"));
    // The ticks measure whether the event loop keeps turning during the close; more than one at 10
    // ms intervals means it did not just run once.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(10);
    // The title bar's close button, pressed again while the close waits.
    QList<bool> nestedCloses;
    // The close request is sent to the native window's QWindow, the way one from the platform
    // arrives. A close event starts out accepted, so the recorded false means that the window
    // refused it.
    QTimer::singleShot(0, this, [&nestedCloses] {
        QCloseEvent request;
        QCoreApplication::sendEvent(Form1->windowHandle(), &request);
        nestedCloses << request.isAccepted();
    });

    // This call returns after the wait for the lock is over, having handled the posted key, the
    // ticks and the nested request on the way.
    QVERIFY(!Form1->close());
    ticker.stop();
    QVERIFY(ticks > 1);
    QCOMPARE(nestedCloses, QList<bool>({false}));
    // One error for two close requests: the nested one is turned away silently.
    QCOMPARE(fixture_->errors,
             QStringList("tst_mainwindow_settings|Unable to write to tst_mainwindow_settings.INI: "
                         "another program is using it."));
    QVERIFY(Form1->isVisible());
    QCOMPARE(name->text(), QString("report"));
    QCOMPARE(extension->text(), QString("d"));
    // No settings file existed before, so its absence shows that nothing was written while the
    // lock was held.
    QVERIFY(!QFile::exists(fixture_->SettingsFile()));

    holder.Release();
    QVERIFY(Form1->close());
    // This save starts after the d was typed, so ext=d is part of it.
    QCOMPARE(fixture_->ReadSettings(),
             QByteArray("[Form1_poz]\nLeft=0\nTop=0\nWidth=400\nHeight=300\n"
                        "[str]\ndir=/\nname=report\next=d\n"
                        "[bool]\nrecursive=0\nontop=0\n"));
    QCOMPARE(fixture_->errors.size(), 1);
}

// The save's file work runs on a helper thread; held there, it leaves the
// window answering until it ends.
void MainWindowSettingsTest::closeKeepsAnsweringWhileItsHelperSaves() {
    // Both limits are far longer than the test needs, so the close can end just because the held
    // work was released, not by giving up.
    const quarrow::test::SettingsPatienceFor patience({60s, 60s});
    fixture_->Start();
    fixture_->ShowActive();
    fixture_->Find<QCheckBox>("CheckBox1")->setChecked(false);
    QTest::keyClicks(fixture_->Find<QLineEdit>("Edit1"), "report");
    auto* extension = fixture_->Find<QLineEdit>("Edit3");
    // Created after Start, so it stalls the save and not the read at start-up.
    quarrow::test::HeldSettingsWork held;
    QCoreApplication::postEvent(extension,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d"));
    QList<bool> nestedCloses;
    // The close cannot finish until the held work is released, and that happens in this timer. It
    // therefore needs an event loop inside the close, and the nested request is sent while the
    // save is certain to be pending.
    QTimer::singleShot(0, this, [&] {
        QCloseEvent request;
        QCoreApplication::sendEvent(Form1->windowHandle(), &request);
        nestedCloses << request.isAccepted();
        held.Release();
    });

    QVERIFY(Form1->close());
    // The nested request is refused although the outer close goes on to succeed.
    QCOMPARE(nestedCloses, QList<bool>({false}));
    QCOMPARE(extension->text(), QString("d"));
    // What the fields held when the close began.
    QCOMPARE(fixture_->ReadSettings(),
             QByteArray("[Form1_poz]\nLeft=0\nTop=0\nWidth=400\nHeight=300\n"
                        "[str]\ndir=/\nname=report\next=\n"
                        "[bool]\nrecursive=0\nontop=0\n"));
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowSettingsTest::closeGivesUpOnADiskThatDoesNotAnswer() {
    // Long patience for the read and 50 ms for the save: the window starts normally, and the close
    // soon gives up.
    const quarrow::test::SettingsPatienceFor patience({60s, 50ms});
    fixture_->Start();
    fixture_->ShowActive();
    fixture_->Find<QCheckBox>("CheckBox1")->setChecked(false);
    auto* extension = fixture_->Find<QLineEdit>("Edit3");
    {
        // The block limits how long the save is stalled; leaving it lets the helper go on.
        quarrow::test::HeldSettingsWork held;
        QCoreApplication::postEvent(
            extension, new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d"));
        QVERIFY(!Form1->close());
        QVERIFY(Form1->isVisible());
        // The key was handled during the 50 ms wait, so even a close that fails keeps the window
        // answering.
        QCOMPARE(extension->text(), QString("d"));
        QCOMPARE(fixture_->errors,
                 QStringList("tst_mainwindow_settings|Unable to write to "
                             "tst_mainwindow_settings.INI: the disk does not answer."));
        // Giving up ends the window's wait, not the helper's work, which still counts as running
        // here.
        QCOMPARE(quarrow::SettingsWorkUnderWay(), 1);
    }
    // The disk answers at last: what the close gave up on is not written then.
    QVERIFY(!QFile::exists(fixture_->SettingsFile()));

    // The same short patience is enough now that nothing holds the work, and the new save takes
    // the d typed during the failed one.
    QVERIFY(Form1->close());
    QVERIFY(fixture_->ReadSettings().contains("ext=d\n"));
    QCOMPARE(fixture_->errors.size(), 1);
}

void MainWindowSettingsTest::startupKeepsAnsweringWhileItsHelperReads() {
    fixture_->WriteSettings(Settings(Geometry({30, 40, 500, 350}), "/srv", "", "txt", 0, 0));
    const quarrow::test::SettingsPatienceFor patience({60s, 60s});
    // Must exist before Start, since the read it has to stall begins there.
    quarrow::test::HeldSettingsWork held;
    bool handled = false;
    // Start returns once the read is done, and the read waits for this release. The timer can fire
    // in time only if Start handles events while it waits.
    QTimer::singleShot(0, this, [&] {
        handled = true;
        held.Release();
    });
    fixture_->Start();
    QVERIFY(handled);
    // The stored values are in the fields as soon as Start returns, so it waited for the read
    // instead of going on with defaults.
    QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), QString("/srv"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString("txt"));
    QVERIFY(!fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
}

// The window comes up with the defaults; what the read finds later is not used.
void MainWindowSettingsTest::startupGivesUpOnADiskThatDoesNotAnswer() {
    // Each stored value differs from its default, so any one that slipped in from the late read
    // would be noticed below.
    fixture_->WriteSettings(Settings(Geometry({30, 40, 500, 350}), "/srv", "abc", "txt", 0, 1));
    const quarrow::test::SettingsPatienceFor patience({50ms, 60s});
    {
        quarrow::test::HeldSettingsWork held;
        // Start gives up after 50 ms, still inside the block, so the window is built before the
        // read can deliver anything.
        fixture_->Start();
    }
    QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), QString("/"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit1")->text(), QString());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString());
    QVERIFY(fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!fixture_->Find<QCheckBox>("CheckBox2")->isChecked());
    fixture_->ShowActive();
    // Checked after the held read was let go: the show must not pick up the stored place either.
    QCOMPARE(Form1->frameGeometry(), QRect(0, 0, 400, 300));
    QVERIFY(fixture_->errors.isEmpty());
}

// The stored values the window never showed survive its close; what the user
// changed is saved.
void MainWindowSettingsTest::closeAfterAnUnreadStartupKeepsWhatItNeverShowed() {
    const QString geometry = Geometry({30, 40, 500, 350});
    fixture_->WriteSettings(Settings(geometry, "/srv", "abc", "txt", 0, 1));
    const quarrow::test::SettingsPatienceFor patience({50ms, 60s});
    {
        quarrow::test::HeldSettingsWork held;
        // As the read timed out, the window shows defaults that differ from the file: folder /, an
        // empty name, recursion on.
        fixture_->Start();
    }
    fixture_->ShowActive();
    // The extension is the single value changed by hand, and so the single one the save may
    // replace.
    QTest::keyClicks(fixture_->Find<QLineEdit>("Edit3"), "pdf");
    QVERIFY(Form1->close());
    // The stored recursive=0 and ontop=1 stay although the window showed the opposite, and so does
    // the geometry, although the window stood at its default place.
    QCOMPARE(fixture_->ReadSettings(), Settings(geometry, "/srv", "abc", "pdf", 0, 1));
    QVERIFY(fixture_->errors.isEmpty());
}

QTEST_MAIN(MainWindowSettingsTest)
#include "tst_mainwindow_settings.moc"
