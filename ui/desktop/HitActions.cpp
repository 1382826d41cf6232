#include "HitActions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <string>
#include <utility>

#include "EntryPath.h"
#include "Opener.h"
#include "RawText.h"
#include "ShellText.h"

namespace quarrow {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Tells `report` of a failure with what was tried: `what` names the entry
// (%1) and says why (%2), and what the opener said goes on a line of its own.
Opener::Done Reporting(const QString& what, const QString& shownPath,
                       const HitActions::Report& report) {
    return [what, shownPath, report](const QString& failure) {
        if (failure.isEmpty() || !report) return;
        const qsizetype lineEnd = failure.indexOf(u'\n');
        QString message = what.arg(shownPath, failure.left(lineEnd));
        if (lineEnd >= 0) message += failure.mid(lineEnd);
        report(message);
    };
}

}  // namespace

HitActions::HitActions(QByteArray path) : path_(std::move(path)) {}

QString HitActions::ShownPath() const {
    return VisibleText(path_);
}

QByteArray HitActions::Folder() const {
    return path_.left(path_.lastIndexOf('/') + 1);
}

QMimeData* HitActions::MimeData() const {
    auto* data = new QMimeData;
    // A terminal takes the text: a newline in a name must not end its command line.
    const std::string shell = ShellText({path_.constData(), std::size_t(path_.size())});
    const QByteArray text(shell.data(), qsizetype(shell.size()));
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    // X11 asks for text as plain "text/plain"; the bytes go out unconverted.
    data->setData(QStringLiteral("text/plain"), text);
    data->setUrls({FileUrl(path_)});
    return data;
}

QMimeData* HitActions::ClipboardData() const {
    QMimeData* data = MimeData();
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + FileUrl(path_).toEncoded());
    data->setData(QStringLiteral("application/x-kde-cutselection"), "0");
    return data;
}

void HitActions::Open(Opener& opener, const Report& report) const {
    opener.Open(path_, Reporting(QCoreApplication::translate("quarrow::HitActions",
                                                             "Не удалось открыть «%1»: %2"),
                                 ShownPath(), report));
}

void HitActions::ShowInFolder(Opener& opener, const Report& report) const {
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(FileUrl(path_).toEncoded())} << QString();
    // A file manager that is not there answers at once through the bus; one
    // that hangs must not hold the folder back for the bus's 25 seconds.
    const QDBusPendingCall answer =
        QDBusConnection::sessionBus().asyncCall(call, kFileManagerWaitMs);
    const QByteArray folder = Folder();
    const Opener::Done done = Reporting(
        QCoreApplication::translate("quarrow::HitActions", "Не удалось открыть папку с «%1»: %2"),
        ShownPath(), report);
    // Without a bus the answer is there already, and no watcher would hear of it.
    if (answer.isFinished()) {
        if (answer.isError()) opener.Open(folder, done);
        return;
    }
    // The opener owns the wait: an answer that comes after it has gone is dropped.
    auto* watcher = new QDBusPendingCallWatcher(answer, &opener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [&opener, folder, done](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (answered->isError()) opener.Open(folder, done);
                     });
}

void HitActions::Copy() const {
    QGuiApplication::clipboard()->setMimeData(ClipboardData());
}

}  // namespace quarrow
