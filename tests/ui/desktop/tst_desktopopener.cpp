// Opening through the desktop: what the opener program's end says, and a
// folder that never opens with this program itself. A stand-in xdg-open and a
// stand-in file manager write down what they were given.
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "DesktopOpener.h"
#include "EntryPath.h"
#include "HelperPool.h"
#include "HitActions.h"
#include "Language.h"

using quarrow::DesktopOpener;

// Runs DesktopOpener against shell scripts written into a temporary folder and compares its
// answers with the records those scripts leave there. PATH is changed once for the whole run,
// while init() rebuilds the scripts, desktop entries and records before every test row. A test
// then writes its own opener script, builds a DesktopOpener that looks only into the temporary
// folders, and waits on the event loop until the callback has filled answer_. What the child
// processes did is read back from the files "opened" and "launched".
class DesktopOpenerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void openerEndTellsWhatFailed_data();
    void openerEndTellsWhatFailed();
    void missingOpenerIsNamed();
    void failureReadsInTheUsersLanguage();
    void folderNeverOpensWithThisProgram_data();
    void folderNeverOpensWithThisProgram();
    void openerOutlivesTheWindow();
    void aPathThatDoesNotAnswerFailsInTime();

private:
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    void Write(const QString& relative, const QByteArray& text, bool executable = false) const;
    void WriteOpener(const QByteArray& end) const;
    QByteArray Read(const QString& relative) const;
    // The default is a bare name, so it is looked up in PATH, where initTestCase() puts the
    // temporary bin folder first.
    std::unique_ptr<DesktopOpener> MakeOpener(const QString& program = "xdg-open") const;
    void Open(DesktopOpener& opener, const QByteArray& path);

    QTemporaryDir dir_;
    QByteArray path_;  // PATH as the test found it
    // No value means no answer yet, an empty string means the path was handed over, and other text
    // is the failure.
    std::optional<QString> answer_;
};

void DesktopOpenerTest::initTestCase() {
    QVERIFY(dir_.isValid());
    path_ = qgetenv("PATH");
    // The temporary folder comes first so that its xdg-open hides an installed one. The old PATH
    // stays behind it because the scripts call mv and sleep.
    qputenv("PATH", QFile::encodeName(Path("bin")) + ":" + path_);
}

void DesktopOpenerTest::cleanupTestCase() {
    qputenv("PATH", path_);
}

void DesktopOpenerTest::init() {
    // A desktop entry or mimeapps.list left by the row before would change which program is chosen
    // for folders.
    for (const char* sub : {"bin", "data", "config"}) QDir(Path(sub)).removeRecursively();
    // Leftover records would pass for this row's, and a leftover "go" would let the waiting script
    // of openerOutlivesTheWindow() run on at once.
    for (const char* record : {"opened", "launched", "go"}) QFile::remove(Path(record));
    answer_.reset();
    // The stand-in file manager, installed for folders.
    Write("bin/files",
          "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0.part\" && mv \"$0.part\" " +
              QFile::encodeName(Path("launched")) + "\n",
          true);
    // %f hands the script one plain path rather than a URL, which is why "launched" is compared
    // with the folder's bytes.
    Write("data/applications/files.desktop",
          "[Desktop Entry]\nType=Application\nName=Files\nExec=" +
              QFile::encodeName(Path("bin/files")) + " %f\n");
    // This makes files.desktop a candidate for folders without any mimeapps.list; a row takes it
    // away again through [Removed Associations].
    Write("data/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=files.desktop;\n");
}

// Makes the parent folders too, so callers can write in any order after init() has removed them. A
// QVERIFY that fails here marks the test as failed but returns only from this helper.
void DesktopOpenerTest::Write(const QString& relative, const QByteArray& text,
                              bool executable) const {
    QVERIFY(QDir().mkpath(QFileInfo(Path(relative)).path()));
    QFile file(Path(relative));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    if (executable) QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// A stand-in xdg-open that writes down its argument, then ends as told.
void DesktopOpenerTest::WriteOpener(const QByteArray& end) const {
    // The record is complete under its final name before `end` runs, so once the opener has
    // answered, "opened" can be read without waiting. printf adds no newline, which lets tests
    // compare the exact argument.
    Write("bin/xdg-open",
          "#!/bin/sh\nprintf '%s' \"$1\" >\"$0.part\" && mv \"$0.part\" " +
              QFile::encodeName(Path("opened")) + "\n" + end + "\n",
          true);
}

// A missing file reads as empty, so tests that must tell the two apart ask QFile::exists instead.
QByteArray DesktopOpenerTest::Read(const QString& relative) const {
    QFile file(Path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<DesktopOpener> DesktopOpenerTest::MakeOpener(const QString& program) const {
    DesktopOpener::Setup setup;
    setup.opener = program;
    setup.ownProgram = "Quarrow";
    // The user's real mimeapps.list and installed applications stay out of the lookup. The lambda
    // holds `this`, so the opener may call it only while the test object lives.
    setup.dirs = [this] { return quarrow::XdgDirs{{Path("config")}, {Path("data")}, {}}; };
    return std::make_unique<DesktopOpener>(setup, nullptr);
}

void DesktopOpenerTest::Open(DesktopOpener& opener, const QByteArray& path) {
    opener.Open(path, [this](const QString& failure) { answer_ = failure; });
    // Runs the event loop while it waits, which the opener needs to learn that its process ended.
    // It relies on answer_ being empty beforehand; an older answer would end the wait at once.
    QTRY_VERIFY(answer_.has_value());
}

void DesktopOpenerTest::openerEndTellsWhatFailed_data() {
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("failure");
    // An empty failure is the success case. In the other rows the first line says in words what
    // went wrong and the second gives the program's own status, as "exit 1" ends in "кодом 1".
    QTest::newRow("handed over") << QByteArray("exit 0") << "";
    QTest::newRow("not understood")
        << QByteArray("exit 1") << "рабочий стол не принял запрос\nxdg-open завершился с кодом 1";
    QTest::newRow("gone") << QByteArray("exit 2")
                          << "его больше нет\nxdg-open завершился с кодом 2";
    QTest::newRow("no application")
        << QByteArray("exit 3")
        << "нет приложения, которое его открывает\nxdg-open завершился с кодом 3";
    QTest::newRow("the application failed")
        << QByteArray("exit 4")
        << "приложение, которое его открывает, не запустилось или сообщило об ошибке\n"
           "xdg-open завершился с кодом 4";
    // 9 has no wording of its own, so the general sentence is expected, with the number still in
    // the detail line.
    QTest::newRow("a status of its own")
        << QByteArray("exit 9")
        << "программа, которая открывает файлы, сообщила об ошибке\n"
           "xdg-open завершился с кодом 9";
    // The shell kills itself by signal, so there is no exit code to quote and the detail line
    // carries none.
    QTest::newRow("crashed") << QByteArray("kill -SEGV $$")
                             << "программа, которая открывает файлы, завершилась аварийно\n"
                                "xdg-open завершился аварийно";
}

void DesktopOpenerTest::openerEndTellsWhatFailed() {
    QFETCH(QByteArray, end);
    QFETCH(QString, failure);
    WriteOpener(end);
    const QByteArray path = "/nowhere/caf\xe9 it's \"q\".txt";
    const std::unique_ptr<DesktopOpener> opener = MakeOpener();
    Open(*opener, path);
    QCOMPARE(*answer_, failure);
    QCOMPARE(Read("opened"), quarrow::FileUrl(path).toEncoded());
}

void DesktopOpenerTest::missingOpenerIsNamed() {
    answer_.reset();
    // init() never creates this file, so the process cannot start at all, and the detail names the
    // program exactly as it was given.
    const std::unique_ptr<DesktopOpener> missing = MakeOpener(Path("bin/none"));
    Open(*missing, "/nowhere/file.txt");
    QCOMPARE(*answer_,
             "программа, которая открывает файлы, не установлена или не запускается\n"
             "не удалось запустить " +
                 Path("bin/none"));
}

// What the user reads when "Открыть" fails, in English: the entry, what went
// wrong in words, and the opener's own word on a line of its own.
void DesktopOpenerTest::failureReadsInTheUsersLanguage() {
    // The translator leaves the application when it is destroyed at the end of this test, so the
    // other tests keep reading the Russian source texts.
    const std::unique_ptr<QTranslator> english = quarrow::InstallTranslation("en");
    QVERIFY(english);
    WriteOpener("exit 4");
    const std::unique_ptr<DesktopOpener> opener = MakeOpener();
    QStringList reported;
    // The "%2" in the name must reach the message as it is, not be taken for a placeholder when
    // the text is put together.
    quarrow::HitActions("/nowhere/a %2 b.txt").Open(*opener, [&](const QString& message) {
        reported << message;
    });
    QTRY_COMPARE(reported.size(), 1);
    QCOMPARE(reported.first(),
             "Could not open “/nowhere/a %2 b.txt”: the application for it failed to start or "
             "reported an error\nxdg-open exited with code 4");
}

void DesktopOpenerTest::folderNeverOpensWithThisProgram_data() {
    QTest::addColumn<QByteArray>("mimeapps");  // the user's mimeapps.list
    QTest::addColumn<QString>("how");          // "opener", "file manager" or the failure
    const QByteArray own = "[Default Applications]\ninode/directory=org.quarrow.Quarrow.desktop\n";
    QTest::newRow("a file manager is the default")
        << QByteArray("[Default Applications]\ninode/directory=files.desktop\n") << "opener";
    // The removal cancels what mimeinfo.cache offers, leaving no candidate. The opener is still
    // asked, since nothing points folders at this program.
    QTest::newRow("no application for folders")
        << QByteArray("[Removed Associations]\ninode/directory=files.desktop\n") << "opener";
    // files.desktop is still known from mimeinfo.cache, so it is started directly, past the
    // default.
    QTest::newRow("this program's entry is the default") << own << "file manager";
    // This entry has another id and its Exec gives a full path, /usr/bin/Quarrow, yet it must
    // count as this program too.
    QTest::newRow("an entry of the user's that runs this program")
        << QByteArray("[Default Applications]\ninode/directory=userapp-Quarrow-K2.desktop\n")
        << "file manager";
    // No process is started here, so the failure has no detail line.
    QTest::newRow("this program alone")
        << own + "[Removed Associations]\ninode/directory=files.desktop\n"
        << "нет другого приложения для папок";
    // tfm.desktop is associated with folders but has Terminal=true, so it does not count as
    // another application.
    QTest::newRow("this program and one that needs a terminal")
        << own +
               "[Removed Associations]\ninode/directory=files.desktop\n"
               "[Added Associations]\ninode/directory=tfm.desktop\n"
        << "нет другого приложения для папок";
}

void DesktopOpenerTest::folderNeverOpensWithThisProgram() {
    QFETCH(QByteArray, mimeapps);
    QFETCH(QString, how);
    // All three entries exist in every row, but mimeinfo.cache does not list them; they matter
    // only where the row's mimeapps.list names them.
    Write("data/applications/org.quarrow.Quarrow.desktop",
          "[Desktop Entry]\nType=Application\nName=Quarrow\nExec=Quarrow %f\n");
    Write("data/applications/userapp-Quarrow-K2.desktop",
          "[Desktop Entry]\nType=Application\nName=Quarrow\nExec=/usr/bin/Quarrow %f\n");
    Write("data/applications/tfm.desktop",
          "[Desktop Entry]\nType=Application\nName=TFM\nExec=tfm %f\nTerminal=true\n");
    Write("config/mimeapps.list", mimeapps);
    // Installed in every row, so that a missing "opened" proves the opener was not called rather
    // than not found.
    WriteOpener("exit 0");
    const QByteArray folder = QFile::encodeName(Path("a b/it's \"q\"")) + "/";
    // The folder must really exist: where this program is the default, the path itself is asked
    // whether it is a folder.
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));

    const std::unique_ptr<DesktopOpener> opener = MakeOpener();
    Open(*opener, folder);
    if (how == "opener") {
        QCOMPARE(*answer_, QString());
        QCOMPARE(Read("opened"), quarrow::FileUrl(folder).toEncoded());
        QVERIFY(!QFile::exists(Path("launched")));
    } else if (how == "file manager") {
        QCOMPARE(*answer_, QString());
        // The file manager runs on its own and may write its record after the answer has come. The
        // script renames the finished file into place, so it can be read as soon as it exists.
        QTRY_VERIFY(QFile::exists(Path("launched")));
        // The script prints one line per argument, so this also shows that blanks and quotes did
        // not split the path.
        QCOMPARE(Read("launched"), folder + "\n");
        QVERIFY(!QFile::exists(Path("opened")));
    } else {
        QCOMPARE(*answer_, how);
        QVERIFY(!QFile::exists(Path("opened")));
        QVERIFY(!QFile::exists(Path("launched")));
    }
}

// Closing the window right after "Открыть" is common; the opener program
// must still hand the file over.
void DesktopOpenerTest::openerOutlivesTheWindow() {
    // The script waits for "go", so it is certain to be still running when the opener is
    // destroyed. It writes "opened" in place, hence the retried comparison of the content below.
    Write("bin/xdg-open",
          "#!/bin/sh\nuntil [ -e " + QFile::encodeName(Path("go")) +
              " ]; do sleep 0.05; done\nprintf '%s' \"$1\" >" + QFile::encodeName(Path("opened")) +
              "\n",
          true);
    const QByteArray path = "/nowhere/file.txt";
    auto opener = MakeOpener();
    // The test's own Open() would wait for an answer, and none can come while the script is held
    // up.
    opener->Open(path, [this](const QString& failure) { answer_ = failure; });
    QTRY_VERIFY(opener->findChild<QProcess*>());
    // Turns null when the process object is deleted, which shows both that it outlives the opener
    // and that it is not leaked.
    const QPointer<QProcess> running = opener->findChild<QProcess*>();
    opener.reset();
    // Only now may the script go on; released before the reset, it could finish while the opener
    // still existed.
    Write("go", "\n");
    QTRY_COMPARE(Read("opened"), quarrow::FileUrl(path).toEncoded());
    // Once it has ended, it goes by itself.
    QTRY_VERIFY(running.isNull());
    // Checked after the process has ended, when a callback would have been made: with the opener
    // gone, nobody may be called.
    QVERIFY(!answer_.has_value());
}

// Where the desktop would open folders with this program, the path is asked
// whether it is a folder; on a share that stopped answering that takes
// forever, off the window's thread, which goes on and reports the failure.
void DesktopOpenerTest::aPathThatDoesNotAnswerFailsInTime() {
    // With another default the path would go straight to the opener and isFolder would not be
    // asked.
    Write("config/mimeapps.list",
          "[Default Applications]\ninode/directory=org.quarrow.Quarrow.desktop\n");
    Write("data/applications/org.quarrow.Quarrow.desktop",
          "[Desktop Entry]\nType=Application\nName=Quarrow\nExec=Quarrow %f\n");
    WriteOpener("exit 0");
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, released = false;
    DesktopOpener::Setup setup;
    setup.ownProgram = "Quarrow";
    setup.dirs = [this] { return quarrow::XdgDirs{{Path("config")}, {Path("data")}, {}}; };
    // Far shorter than QTRY_VERIFY waits, so the timeout's answer arrives well within the test's
    // own limit.
    setup.patience = std::chrono::milliseconds(50);
    // Runs on a helper thread and blocks there until the test sets `released`. It refers to locals
    // of this function, so the test waits for the helper's task to end before it returns.
    setup.isFolder = [&](const QByteArray&) {
        std::unique_lock lock(mutex);
        asked = true;
        changed.notify_all();
        // Waiting gives the mutex up, so the test can take it and set the flag; the predicate
        // covers a release that came first.
        changed.wait(lock, [&] { return released; });
        return true;
    };
    {
        DesktopOpener opener(setup, nullptr);
        int answers = 0;
        opener.Open("/hung/share/folder", [&](const QString& failure) {
            ++answers;
            answer_ = failure;
        });
        QTRY_VERIFY(answer_.has_value());
        QVERIFY(answer_->contains(QStringLiteral("не отвечает")));
        {
            std::unique_lock lock(mutex);
            // Makes sure the question has really begun, so that its answer is a late one and not
            // one that was never asked for.
            changed.wait(lock, [&] { return asked; });
            released = true;
            changed.notify_all();
        }
        // The late answer, handed over before the helper's task ended, opens
        // nothing and tells nothing.
        while (quarrow::HelperPool::TasksUnderWay() > 0) QCoreApplication::processEvents();
        // One more round, since the helper may have queued its answer just before the task count
        // reached zero.
        QCoreApplication::processEvents();
        // One answer means the timeout's failure stood and the late "yes, a folder" did not call
        // back again.
        QCOMPARE(answers, 1);
        QVERIFY(!opener.findChild<QProcess*>());
    }
}

// No window or clipboard is used, so the tests run without a display; the core application still
// supplies the event loop that processes need.
QTEST_GUILESS_MAIN(DesktopOpenerTest)
#include "tst_desktopopener.moc"
