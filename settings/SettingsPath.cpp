/*
 * Works out the two halves of the settings file's place: its name, from the running executable,
 * and its folder, from the environment. The folder is worked out afresh at each call unless a
 * PinnedSettingsFolder has stored one in the process-wide slot, which a mutex guards because
 * settings may be asked for from several threads.
 */
#include "SettingsPath.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>
#include <cerrno>

#include <mutex>
#include <optional>
#include <vector>

namespace quarrow {

// The folders are cut off first, so a dot in one of them does not count: "/opt/app.d/finder" gives
// "finder.INI", and "tool.v2.bin" gives "tool.v2.INI".
QString SettingsFileName(const QString& executablePath) {
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name + QStringLiteral(".INI");
}

namespace {

QString ReadLink(const char* path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(path, buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink cuts a long target short without an error, so a buffer filled to the brim may
        // hold only part of it: double it and read again.
        if (static_cast<size_t>(length) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

QString HomeFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home)) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::rootPath();
}

}  // namespace

QString RunningExecutablePath() {
    QString path = ReadLink("/proc/self/exe");
    // An executable replaced while running (an upgrade) is reported with this
    // mark; its settings still belong to the file name it was started under.
    static const QString deleted = QStringLiteral(" (deleted)");
    // A file whose real name ends in the mark exists under that name and keeps it.
    if (path.endsWith(deleted) && !QFileInfo::exists(path)) path.chop(deleted.size());
    if (path.isEmpty()) path = QFile::decodeName(program_invocation_name);
    return path;
}

namespace {

std::mutex& PinMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<QString>& Pinned() {
    static std::optional<QString> pinned;
    return pinned;
}

QString FolderFromEnvironment() {
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configHome)) return QDir::cleanPath(configHome);
    return QDir::cleanPath(HomeFolder() + QStringLiteral("/.config"));
}

}  // namespace

QString SettingsFolder() {
    {
        const std::lock_guard lock(PinMutex());
        if (Pinned()) return *Pinned();
    }
    return FolderFromEnvironment();
}

// SettingsFolder takes the mutex itself, so it runs in the initializer, before the body locks;
// called under the lock it would deadlock.
PinnedSettingsFolder::PinnedSettingsFolder() : folder_(SettingsFolder()) {
    const std::lock_guard lock(PinMutex());
    Pinned() = folder_;
}

PinnedSettingsFolder::~PinnedSettingsFolder() {
    const std::lock_guard lock(PinMutex());
    Pinned().reset();
}

}  // namespace quarrow
