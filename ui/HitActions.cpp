/*
 * Turns a row of the results into an absolute byte path, and that path into the forms other
 * programs take: a file URL, clipboard data, a D-Bus call to the file manager. The path is fixed
 * when Of builds the object, so later changes to the list do not alter it. It stays raw bytes
 * because a file name need not be valid UTF-8.
 */
#include "HitActions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <utility>

#include "RawText.h"
#include "ResultsModel.h"

namespace quarrow {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager that is not running but can be started by the bus counts too, since calling it
// starts it. With no session bus the answer is false.
bool FileManagerOnBus(const QDBusConnection& bus) {
    const QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon) return false;
    if (daemon->isServiceRegistered(kFileManager).value()) return true;
    return daemon->activatableServiceNames().value().contains(kFileManager);
}

}  // namespace

// The folder must bring its own trailing slash, as none is put before the name. In /home/u, "src/"
// and "a.c" give "/home/u/src/a.c".
QByteArray FullPath(std::string_view folder, std::string_view name) {
    QByteArray joined;
    if (!folder.starts_with('/')) {
        std::error_code failed;
        joined = QByteArray::fromStdString(std::filesystem::current_path(failed).native());
        joined += '/';
    }
    joined.append(folder.data(), static_cast<qsizetype>(folder.size()));
    joined.append(name.data(), static_cast<qsizetype>(name.size()));
    // The walk joins the folder as typed with "/": "/" and "/usr/" come back
    // doubled. A name never holds "/", so no run of them means anything.
    QByteArray path;
    path.reserve(joined.size());
    // A slash is dropped when the output already ends in one, so "/usr//lib" becomes "/usr/lib".
    for (const char c : std::as_const(joined)) {
        if (c == '/' && path.endsWith('/')) continue;
        path += c;
    }
    return path;
}

// Encoding byte by byte keeps names that are not UTF-8 intact (0xFF becomes %FF) and stops "#",
// "?" or "%" in a name from being read as URL syntax.
QUrl FileUrl(const QByteArray& path) {
    return QUrl::fromEncoded(QByteArray("file://") + path.toPercentEncoding("/"), QUrl::StrictMode);
}

HitActions::HitActions(QByteArray path) : path_(std::move(path)) {}

HitActions HitActions::Of(const ResultsModel& results, int row) {
    return HitActions(FullPath(results.FolderAt(row), results.NameAt(row)));
}

QString HitActions::ShownPath() const {
    return VisibleText(path_);
}

// Keeps the final slash, so an entry directly in the root, "/a", gives "/" and not an empty path.
QByteArray HitActions::Folder() const {
    return path_.left(path_.lastIndexOf('/') + 1);
}

// The caller owns the result; Copy passes it on to the clipboard, which takes ownership.
QMimeData* HitActions::MimeData() const {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain;charset=utf-8"), path_);
    // X11 asks for text as plain "text/plain"; the bytes go out unconverted.
    data->setData(QStringLiteral("text/plain"), path_);
    data->setUrls({FileUrl(path_)});
    return data;
}

bool HitActions::Open() const {
    return QDesktopServices::openUrl(FileUrl(path_));
}

void HitActions::ShowInFolder() const {
    const QUrl folder = FileUrl(Folder());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!FileManagerOnBus(bus)) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(FileUrl(path_).toEncoded())} << QString();
    // Not waited for: starting a file manager may take seconds, and the window
    // must not freeze meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The lambda holds its own copy of the folder URL and nothing of this object, which may be
    // gone when the reply comes. A failed call falls back to opening the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError()) QDesktopServices::openUrl(folder);
                         done->deleteLater();
                     });
}

void HitActions::Copy() const {
    QGuiApplication::clipboard()->setMimeData(MimeData());
}

}  // namespace quarrow
