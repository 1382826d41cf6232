// "Открыть папку" asks the file manager over D-Bus to show the entry selected;
// where none answers in time, the folder opens with its default application,
// and where that fails too, the user is told. Checked on a private session bus
// against a stand-in file manager that records its calls.
#include <sys/prctl.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "HitActions.h"
#include "StandInOpener.h"

namespace {

// Each case starts a recorder in one of several roles, or none, calls ShowInFolder, and then looks
// at three traces: the calls file the recorder writes, the folders passed to opener_, and the
// messages in reported_. init clears these traces, and cleanup waits until the file manager's name
// has left the bus, so that no row sees the one before. Everything runs over the connection Qt
// makes for the session bus, so initTestCase has to set the bus address before that connection is
// first used.
const QString kFileManager = "org.freedesktop.FileManager1";

QByteArray Decoded(const QByteArray& fileUri) {
    return fileUri.startsWith("file://") ? QByteArray::fromPercentEncoding(fileUri.mid(7))
                                         : QByteArray();
}

}  // namespace

class ShowInFolderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fileManagerShowsTheEntry_data();
    void fileManagerShowsTheEntry();
    void failedFolderIsToldWithTheEntry();

private:
    QDBusConnectionInterface* Daemon() const { return QDBusConnection::sessionBus().interface(); }
    // True only while a process owns the name. A service that could be activated but has not been
    // started does not count.
    bool FileManagerRunning() const { return Daemon()->isServiceRegistered(kFileManager); }
    void ReloadBusConfig() const;
    QString Calls() const { return dir_.filePath("calls"); }
    // Exists only during the activatable rows; cleanup removes it.
    QString ServiceFile() const { return dir_.filePath("services/fm.service"); }

    // Holds the bus's socket, its configuration, the service folder and the calls file. It is
    // declared before the processes and therefore destroyed after them.
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess recorder_;
    StandInOpener opener_;
    QStringList reported_;
};

void ShowInFolderTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkdir("services"));
    // A session bus of our own, whose only activatable services are the ones
    // this test puts into its folder.
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                "<servicedir>%1/services</servicedir><policy context=\"default\">"
                "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(dir_.path())
            .toUtf8());
    // The text must be on disk before the daemon starts and reads it.
    file.close();
    // Neither the bus nor a stand-in outlives the test, however it ends.
    for (QProcess* child : {&bus_, &recorder_})
        child->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // With --nofork the daemon stays the direct child of bus_, so terminate() reaches it. It
    // prints its address on standard output, and waiting for that line also waits until the bus is
    // listening.
    bus_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    QVERIFY(bus_.waitForReadyRead(10000));
    // Has to come before the first use of sessionBus(), since Qt connects once and keeps that
    // connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.readLine().trimmed());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void ShowInFolderTest::cleanupTestCase() {
    bus_.terminate();
    bus_.waitForFinished();
}

void ShowInFolderTest::init() {
    QFile::remove(Calls());
    opener_.opened.clear();
    opener_.failure.clear();
    reported_.clear();
    // A file manager left over from an earlier row would answer in the "absent" rows.
    QVERIFY(!FileManagerRunning());
}

void ShowInFolderTest::cleanup() {
    // Quit is sent only to a running file manager, because a call to an activatable name would
    // make the bus start it.
    if (FileManagerRunning()) {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            kFileManager, "/org/freedesktop/FileManager1", kFileManager, "Quit"));
    }
    QTRY_VERIFY(!FileManagerRunning());
    // Returns at once when recorder_ was not started, as in the activatable rows, where the bus
    // launches the process.
    recorder_.waitForFinished();
    // remove() succeeds only if the row wrote a service file, so the bus is reloaded just when its
    // services have changed.
    if (QFile::remove(ServiceFile())) ReloadBusConfig();
}

void ShowInFolderTest::ReloadBusConfig() const {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
}

// Four kinds of file manager times four paths give 16 rows, and the silent one makes 17. The paths
// are byte arrays so that the one that is not UTF-8 survives.
void ShowInFolderTest::fileManagerShowsTheEntry_data() {
    QTest::addColumn<QString>("fileManager");
    QTest::addColumn<QByteArray>("path");
    const QList<QPair<const char*, QByteArray>> paths = {
        {"blanks and quotes", "/tmp/a b/it's \"q\""},
        {"newline", "/n/line\nbreak"},
        {"not UTF-8", "/b\xff/caf\xe9"},
        {"leading dash", "/d/-rf"},
    };
    for (const char* fileManager : {"running", "activatable", "refusing", "absent"}) {
        for (const auto& [what, path] : paths)
            QTest::addRow("%s, %s", fileManager, what) << QString(fileManager) << path;
    }
    // Waiting out one answer is enough.
    QTest::newRow("silent") << QString("silent") << paths.last().second;
}

void ShowInFolderTest::fileManagerShowsTheEntry() {
    QFETCH(QString, fileManager);
    QFETCH(QByteArray, path);
    // Keeps the closing slash: /d/-rf gives /d/.
    const QByteArray folder = path.left(path.lastIndexOf('/') + 1);
    if (fileManager == "running" || fileManager == "refusing" || fileManager == "silent") {
        QStringList args{Calls()};
        // The role doubles as the recorder's option, for example --refusing.
        if (fileManager != "running") args << "--" + fileManager;
        recorder_.start(QUARROW_FILEMANAGER_RECORDER, args);
        // Calling before the name is owned would look like having no file manager and lead to the
        // fallback.
        QTRY_VERIFY(FileManagerRunning());
    } else if (fileManager == "activatable") {
        QFile service(ServiceFile());
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(QString("[D-BUS Service]\nName=%1\nExec=%2 %3\n")
                          .arg(kFileManager, QUARROW_FILEMANAGER_RECORDER, Calls())
                          .toUtf8());
        service.close();
        // Makes the bus read the new service file. The name must still be unowned afterwards, so
        // that ShowInFolder itself causes the start.
        ReloadBusConfig();
        QVERIFY(!FileManagerRunning());
    }

    const auto report = [this](const QString& message) { reported_ << message; };
    quarrow::HitActions(path).ShowInFolder(opener_, report);

    if (fileManager == "absent") {
        // The folder is opened only after the failed call has been answered, so the test has to
        // wait for it.
        QTRY_COMPARE(opener_.opened, QByteArrayList({folder}));
        QVERIFY(!QFile::exists(Calls()));
        QVERIFY(reported_.isEmpty());
        return;
    }
    QTRY_VERIFY(QFile::exists(Calls()));
    QFile calls(Calls());
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QList<QByteArray> call = calls.readAll().split('\t');
    // Makes sure the fields can be indexed. The third one is not compared.
    QCOMPARE(call.size(), 3);
    QCOMPARE(call[0], QByteArray("ShowItems"));
    QCOMPARE(Decoded(call[1]), path);
    if (fileManager == "refusing") {
        // The call did arrive, but its error answer leads to the same fallback as a missing file
        // manager.
        QTRY_COMPARE(opener_.opened, QByteArrayList({folder}));
    } else if (fileManager == "silent") {
        // Well before the bus's own time-out of 25 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(opener_.opened, QByteArrayList({folder}), 10000);
    } else {
        // Once the answer is in, nothing else opened.
        QTRY_VERIFY(opener_.findChildren<QDBusPendingCallWatcher*>().isEmpty());
        QVERIFY(opener_.opened.isEmpty());
    }
    QVERIFY(reported_.isEmpty());
}

void ShowInFolderTest::failedFolderIsToldWithTheEntry() {
    // No file manager runs here, so the fallback is taken, and this text makes the opener fail
    // with it as the reason.
    opener_.failure = "нет приложения, которое его открывает";
    quarrow::HitActions("/tmp/a b/it's \"q\"")
        .ShowInFolder(opener_, [this](const QString& message) { reported_ << message; });
    // The message names the entry the user asked for, while the opener was given only its folder,
    // once.
    QTRY_COMPARE(reported_, QStringList({"Не удалось открыть папку с «/tmp/a b/it's \"q\"»: нет "
                                         "приложения, которое его открывает"}));
    QCOMPARE(opener_.opened, QByteArrayList({"/tmp/a b/"}));
}

QTEST_GUILESS_MAIN(ShowInFolderTest)
#include "tst_showinfolder.moc"
