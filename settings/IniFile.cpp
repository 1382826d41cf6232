#include "IniFile.h"

#include "IniFileError.h"
#include "IniInteger.h"
#include "ReplacementFile.h"
#include "SettingsDisk.h"
#include "SettingsPath.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <chrono>
#include <optional>

namespace quarrow {

namespace {

// How long a writer waits for another instance's write to end; a write holds
// the lock for milliseconds, a whole save for well under a second.
constexpr std::chrono::seconds kLockPatience{2};

bool IsRegularFile(const QString& path, struct stat& status) {
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The settings file as it is now: false when something stands in its place
// that cannot be replaced.
bool Replaceable(const QString& path, struct stat& status, bool& exists) {
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    return !exists || (S_ISREG(status.st_mode) && MayWrite(path, status));
}

[[noreturn]] void FailWrite(const QString& fileName) {
    throw IniFileError(("Unable to write to " + fileName).toStdString());
}

QString SettingsFilePath(const QString& folder, const QString& fileName) {
    return ResolvedTarget(folder + u'/' + fileName);
}

// Where the settings file is written, once the folder exists and what stands
// there can be replaced. Checked before the lock is taken too, so that a write
// that cannot happen leaves no lock file behind.
QString WritablePath(const QString& folder, const QString& fileName) {
    if (!EnsureFolder(folder)) FailWrite(fileName);
    QString path = SettingsFilePath(folder, fileName);
    const QString targetFolder = QFileInfo(path).absolutePath();
    struct stat folderStatus {};
    if (::stat(QFile::encodeName(targetFolder).constData(), &folderStatus) != 0 ||
        !MayWrite(targetFolder, folderStatus))
        FailWrite(fileName);
    struct stat status {};
    bool exists = false;
    if (!Replaceable(path, status, exists)) FailWrite(fileName);
    return path;
}

// Nothing is ever written without the lock: a write that went ahead without it
// could drop the keys another instance wrote in the meantime.
WriteLock TakeLock(const QString& fileName, const QString& path, const WriteLock::Pause& pause) {
    WriteLock lock(path + QStringLiteral(".lock"), kLockPatience, pause);
    if (const auto holder = lock.EndedHolder())
        throw IniLockHolderEnded(fileName.toStdString(), long(*holder));
    if (lock.Busy())
        throw IniFileBusy(
            ("Unable to write to " + fileName + ": another program is using it").toStdString());
    if (!lock.Held()) FailWrite(fileName);
    return lock;
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)), folder_(SettingsFolder()) {}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const QString path = SettingsFilePath(folder_, fileName_);
    struct stat status {};
    if (!IsRegularFile(path, status)) return defaultValue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return defaultValue;
    return IniValues::Read(file, &section).Find(section, key).value_or(defaultValue);
}

IniValues IniFile::ReadAll() const {
    const QString path = SettingsFilePath(folder_, fileName_);
    struct stat status {};
    if (!IsRegularFile(path, status)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return IniValues::Read(file);
}

WriteLock IniFile::HoldLock(const WriteLock::Pause& pause) {
    return TakeLock(fileName_, WritablePath(folder_, fileName_), pause);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Write({{section, key, value}});
}

void IniFile::Write(const std::vector<IniEdit>& edits, const std::function<bool()>& stillWanted) {
    if (edits.empty()) return;
    const QString path = WritablePath(folder_, fileName_);
    // Another instance may replace the file at any moment until this one holds
    // the lock, so what is copied is looked at anew under it.
    const WriteLock lock = TakeLock(fileName_, path, {});
    struct stat status {};
    bool exists = false;
    if (!Replaceable(path, status, exists)) FailWrite(fileName_);
    QFile current(path);
    if (exists && !current.open(QIODevice::ReadOnly)) FailWrite(fileName_);

    RemoveStrayTemporaries(path);
    ReplacementFile out(path);
    if (!out.Open(exists ? std::optional<mode_t>(status.st_mode & 07777) : std::nullopt))
        FailWrite(fileName_);
    if (!RewriteIni(exists ? &current : nullptr, edits, out.Device()) || !out.Sync())
        FailWrite(fileName_);
    if (stillWanted && !stillWanted()) FailWrite(fileName_);
    if (!out.Replace() || !SyncFolder(QFileInfo(path).absolutePath())) FailWrite(fileName_);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return ParseIniInteger(ReadString(section, key, QString()), defaultValue);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ParseIniBool(ReadString(section, key, QString()), defaultValue);
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, IniBoolText(value));
}

}  // namespace quarrow
