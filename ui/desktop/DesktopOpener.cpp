/*
 * Turns a request to open a path into one result string, empty on success and otherwise a
 * translated reason. A helper thread first reads the desktop's applications for folders and, if
 * needed, the path itself, while a timer on the opener limits the wait. The decision is then
 * queued to the application's thread, which either starts another folder application detached or
 * runs the opener program as a child process and judges how it ended. The time limit covers the
 * decision alone, not the run of the opener program.
 */
#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <memory>
#include <utility>

#include "EntryPath.h"
#include "ExecLine.h"
#include "HelperPool.h"
#include "StartFolder.h"

namespace quarrow {

namespace {

const QString kFolderType = QStringLiteral("inode/directory");
// An application that ends with an error after it ran this long did open
// the path; its error is its own.
constexpr qint64 kHandedOverMs = 5000;

// A failure in words, and on a second line what the opener program said.
QString Failure(const QString& reason, const QString& detail) {
    return reason + u'\n' + detail;
}

// What xdg-open's exit status says went wrong.
QString OpenerFailure(const QString& opener, QProcess::ExitStatus status, int code) {
    // Checked before the code, because the exit code of a crashed process means nothing.
    if (status == QProcess::CrashExit)
        return Failure(
            QCoreApplication::translate("quarrow::DesktopOpener",
                                        "программа, которая открывает файлы, "
                                        "завершилась аварийно"),
            QCoreApplication::translate("quarrow::DesktopOpener", "%1 завершился аварийно")
                .arg(opener));
    QString reason;
    switch (code) {
        // A null string is what the callback takes as success, so no reason is put together here.
        case 0:
            return {};
        case 1:
            reason = QCoreApplication::translate("quarrow::DesktopOpener",
                                                 "рабочий стол не принял запрос");
            break;
        case 2:
            reason = QCoreApplication::translate("quarrow::DesktopOpener", "его больше нет");
            break;
        case 3:
            reason = QCoreApplication::translate("quarrow::DesktopOpener",
                                                 "нет приложения, которое его открывает");
            break;
        case 4:
            reason = QCoreApplication::translate(
                "quarrow::DesktopOpener",
                "приложение, которое его открывает, не запустилось или сообщило об ошибке");
            break;
        default:
            reason = QCoreApplication::translate(
                "quarrow::DesktopOpener", "программа, которая открывает файлы, сообщила об ошибке");
            break;
    }
    return Failure(reason,
                   QCoreApplication::translate("quarrow::DesktopOpener", "%1 завершился с кодом %2")
                       .arg(opener, QString::number(code)));
}

}  // namespace

DesktopOpener::DesktopOpener(QObject* parent) : DesktopOpener(Setup{}, parent) {}

DesktopOpener::DesktopOpener(Setup setup, QObject* parent)
    : Opener(parent), setup_(std::move(setup)) {
    // Open copies the setup for its helper, so the name has to be settled here. The application
    // object must already exist, since Qt derives the executable's path from it.
    if (setup_.ownProgram.isEmpty())
        setup_.ownProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

DesktopOpener::~DesktopOpener() {
    // An opener program still handing a path over when the window goes must
    // not be killed with it (a QProcess kills what it runs when it goes);
    // nobody is left to hear how it ended.
    for (auto* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Dropping the old connections first keeps the callback from running after the opener is
        // gone. Doing it after the connect below would drop the deleteLater as well, and the
        // process object would stay behind.
        process->disconnect();
        process->setParent(nullptr);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

bool DesktopOpener::IsFolder(const QByteArray& path) {
    // The helper asks no longer than the window waits for its answer.
    return IsFolderAt(path.toStdString(), std::chrono::milliseconds(Setup{}.patience));
}

void DesktopOpener::Open(const QByteArray& path, const Done& done) {
    // Answered once: by the helper, or by the patience running out.
    auto answered = std::make_shared<bool>(false);
    // The helper may outlast the opener, so it carries copies and this guarded pointer, which is
    // tested back on the application's thread.
    const QPointer<DesktopOpener> self(this);
    const auto task = Handover::Start(
        *HelperPool::OfWindow(), [self, answered, done, path, setup = setup_](Handover&) {
            Way way = WayFor(setup, path);
            QCoreApplication* application = QCoreApplication::instance();
            // The helper can still be reading while the program shuts down; with no application
            // object there is no thread to answer on.
            if (!application) return;
            QMetaObject::invokeMethod(
                application,
                [self, answered, done, path, way = std::move(way)] {
                    // If the opener is gone, the callback is not run. If the timer came first, the
                    // path is not opened late, after its failure was already reported.
                    if (!self || std::exchange(*answered, true)) return;
                    self->OpenThe(way, path, done);
                },
                Qt::QueuedConnection);
        });
    // The timer is never stopped: after a timely answer it still fires and finds the flag set.
    // With the opener as its context, it does not fire once the opener is destroyed.
    QTimer::singleShot(setup_.patience, this, [answered, done, task] {
        if (std::exchange(*answered, true)) return;
        if (task) task->GiveUp();
        done(Failure(QCoreApplication::translate("quarrow::DesktopOpener",
                                                 "диск, на котором оно лежит, не отвечает"),
                     QCoreApplication::translate("quarrow::DesktopOpener",
                                                 "не удалось узнать, папка ли это")));
    });
}

// Runs on the helper thread and may block. It is static and takes the setup by reference to the
// helper's own copy, so it touches no member of the opener.
DesktopOpener::Way DesktopOpener::WayFor(const Setup& setup, const QByteArray& path) {
    Way way;
    way.applications = ApplicationsFor(kFolderType, setup.dirs());
    // Only then is it asked whether the path is a folder.
    way.folderForThisProgram = !way.applications.isEmpty() &&
                               IsOwn(setup, way.applications.first()) && setup.isFolder(path);
    return way;
}

void DesktopOpener::OpenThe(const Way& way, const QByteArray& path, const Done& done) {
    if (way.folderForThisProgram) {
        OpenFolder(way.applications, path, done);
    } else {
        RunOpener(path, done);
    }
}

// An entry matches by its id or by the bare file name of its command, so a command given with a
// full path matches too. The path is left empty because just the program is looked at; an entry
// that yields no command does not count as this program.
bool DesktopOpener::IsOwn(const Setup& setup, const DesktopEntry& entry) {
    if (entry.id == setup.ownDesktopId) return true;
    const std::optional<QStringList> command = ExecArguments(entry, QByteArray());
    return command && QFileInfo(command->first()).fileName() == setup.ownProgram;
}

// The desktop would start this program once more, right on top of itself.
void DesktopOpener::OpenFolder(const QList<DesktopEntry>& applications, const QByteArray& path,
                               const Done& done) {
    for (const DesktopEntry& application : applications) {
        // For a list of this program, a terminal application and a file manager, the first two are
        // passed over and the third is launched. If that launch fails, the failure is reported and
        // no further application is tried.
        if (IsOwn(setup_, application) || application.terminal) continue;
        Launch(application, path, done);
        return;
    }
    done(QCoreApplication::translate("quarrow::DesktopOpener", "нет другого приложения для папок"));
}

void DesktopOpener::Launch(const DesktopEntry& entry, const QByteArray& path,
                           const Done& done) const {
    const std::optional<QStringList> command = ExecArguments(entry, path);
    // Started detached, the application outlives this program, and success means no more than that
    // it started.
    if (command && QProcess::startDetached(command->first(), command->mid(1))) {
        done(QString());
        return;
    }
    done(QCoreApplication::translate("quarrow::DesktopOpener", "не удалось запустить %1")
             .arg(entry.name.isEmpty() ? entry.id : entry.name));
}

void DesktopOpener::RunOpener(const QByteArray& path, const Done& done) {
    auto* process = new QProcess(this);
    process->setProgram(setup_.opener);
    // The encoded URL is pure ASCII, with other bytes percent-escaped, so the Latin-1 conversion
    // loses nothing.
    process->setArguments({QString::fromLatin1(FileUrl(path).toEncoded())});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    connect(process, &QProcess::finished, process,
            [process, done, clock, opener = setup_.opener](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                // Exit code 4 after 1200 ms is reported as a failure; the same code after 6000 ms
                // counts as opened.
                const bool ranItsCourse = clock.elapsed() >= kHandedOverMs;
                done(ranItsCourse ? QString() : OpenerFailure(opener, status, code));
            });
    connect(process, &QProcess::errorOccurred, process,
            [process, done, opener = setup_.opener](QProcess::ProcessError error) {
                // A crash raises this signal and finished as well, so it is left to the handler
                // above. A failed start never raises finished; between them the two handlers
                // answer once.
                if (error != QProcess::FailedToStart) return;
                process->deleteLater();
                done(Failure(
                    QCoreApplication::translate(
                        "quarrow::DesktopOpener",
                        "программа, которая открывает файлы, не установлена или не "
                        "запускается"),
                    QCoreApplication::translate("quarrow::DesktopOpener", "не удалось запустить %1")
                        .arg(opener)));
            });
    process->start();
}

}  // namespace quarrow
