// "Открыть папку" asks the file manager over D-Bus to show the entry selected;
// where none answers, the folder opens with its default application. Checked on
// a private session bus against a stand-in file manager that records its calls.
#include <sys/prctl.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "HitActions.h"
#include "OpenedUrls.h"

namespace {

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

private:
    // The session connection is opened on first use and then kept, so the bus address has to be in
    // the environment before the first call.
    QDBusConnectionInterface* Daemon() const { return QDBusConnection::sessionBus().interface(); }
    // True only while some process owns the name. A service the bus could start, but has not, does
    // not count.
    bool FileManagerRunning() const { return Daemon()->isServiceRegistered(kFileManager); }
    void ReloadBusConfig() const;
    QString Calls() const { return dir_.filePath("calls"); }
    QString ServiceFile() const { return dir_.filePath("services/fm.service"); }

    // Declared before the processes, so it is destroyed after them and the folder outlives the bus
    // that uses it.
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess recorder_;
    OpenedUrls opened_;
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
    // Closing writes out the buffered text before the daemon reads it.
    file.close();
    // Neither the bus nor a stand-in outlives the test, however it ends.
    for (QProcess* child : {&bus_, &recorder_})
        child->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Without --nofork the daemon would carry on in a process that is not our child, out of reach
    // of terminate() and of the death signal. Its address comes as the first line on standard
    // output.
    bus_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    QVERIFY(bus_.waitForReadyRead(10000));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.readLine().trimmed());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QDesktopServices::setUrlHandler("file", &opened_, "Open");
}

void ShowInFolderTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("file");
    bus_.terminate();
    bus_.waitForFinished();
}

void ShowInFolderTest::init() {
    QFile::remove(Calls());
    opened_.urls.clear();
    // A file manager left over from the row before would answer in place of the one this row sets
    // up.
    QVERIFY(!FileManagerRunning());
}

void ShowInFolderTest::cleanup() {
    if (FileManagerRunning()) {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            kFileManager, "/org/freedesktop/FileManager1", kFileManager, "Quit"));
    }
    QTRY_VERIFY(!FileManagerRunning());
    recorder_.waitForFinished();
    // Only the "activatable" rows write this file. The daemon has to reread its folder, or it
    // would still offer the service to the next row.
    if (QFile::remove(ServiceFile())) ReloadBusConfig();
}

void ShowInFolderTest::ReloadBusConfig() const {
    // The call blocks until the daemon has answered, so the service list is up to date on return.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
}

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
}

void ShowInFolderTest::fileManagerShowsTheEntry() {
    QFETCH(QString, fileManager);
    QFETCH(QByteArray, path);
    // The trailing slash is kept: "/d/-rf" gives "/d/".
    const QByteArray folder = path.left(path.lastIndexOf('/') + 1);
    if (fileManager == "running" || fileManager == "refusing") {
        QStringList args{Calls()};
        if (fileManager == "refusing") args << "--fail";
        recorder_.start(QUARROW_FILEMANAGER_RECORDER, args);
        // The process needs time to claim its name; calling earlier would test the "absent" case.
        QTRY_VERIFY(FileManagerRunning());
    } else if (fileManager == "activatable") {
        QFile service(ServiceFile());
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(QString("[D-BUS Service]\nName=%1\nExec=%2 %3\n")
                          .arg(kFileManager, QUARROW_FILEMANAGER_RECORDER, Calls())
                          .toUtf8());
        service.close();
        ReloadBusConfig();
        // The service must be known but not yet started, so that the call itself has to start it.
        QVERIFY(!FileManagerRunning());
    }

    // The HitActions object is a temporary that is gone after this statement, while the answer may
    // come in during the waits below.
    quarrow::HitActions(path).ShowInFolder();

    if (fileManager == "absent") {
        // Checked without waiting: with no file manager to ask, the folder must have been opened
        // by the time the call returns.
        QCOMPARE(opened_.urls.size(), 1);
        QCOMPARE(Decoded(opened_.urls.first().toEncoded()), folder);
        QVERIFY(!QFile::exists(Calls()));
        return;
    }
    QTRY_VERIFY(QFile::exists(Calls()));
    QFile calls(Calls());
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // The record holds three fields parted by tabs, the method name first and the entry's URI
    // second.
    const QList<QByteArray> call = calls.readAll().split('\t');
    QCOMPARE(call.size(), 3);
    QCOMPARE(call[0], QByteArray("ShowItems"));
    QCOMPARE(Decoded(call[1]), path);
    if (fileManager == "refusing") {
        // The refusal comes back as a reply, so the folder opens only once the event loop has
        // handled it.
        QTRY_COMPARE(opened_.urls.size(), 1);
        QCOMPARE(Decoded(opened_.urls.first().toEncoded()), folder);
    } else {
        // Once the answer is in, nothing else opened.
        QTRY_VERIFY(
            QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty());
        QVERIFY(opened_.urls.isEmpty());
    }
}

QTEST_GUILESS_MAIN(ShowInFolderTest)
#include "tst_showinfolder.moc"
