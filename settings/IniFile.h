#pragma once

#include <QString>

#include "SettingsDisk.h"

#include <utility>

namespace quarrow {

// The settings file object: named by a bare file name that lives in the
// settings folder. It holds nothing but the name; every read and write goes
// to the file anew, and every write is on disk when it returns.
class IniFile {
public:
    explicit IniFile(QString fileName) : fileName_(std::move(fileName)) {}
    ~IniFile() { UpdateFile(); }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& FileName() const { return fileName_; }

    // At most the first 2047 characters of the stored value; the default when
    // the file, the section or the key is absent.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Throws IniFileError when the value cannot be written; the file is then
    // left as it was. Writers in several processes take turns through the lock
    // file "<settings file>.lock" beside it, so none loses another's keys; a
    // writer that cannot get the lock within a moment writes nothing.
    void WriteString(const QString& section, const QString& key, const QString& value);

    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& key, bool value);

    // Takes the lock ahead of several writes, which then share it, until the
    // result goes. Throws IniFileError when the file cannot be written, or
    // when another program keeps the lock; `pause` waits between the tries.
    [[nodiscard]] WriteLock HoldLock(const WriteLock::Pause& pause);

    // Each write already reached the disk, so nothing is left to flush.
    void UpdateFile() noexcept {}

private:
    QString fileName_;
};

}  // namespace quarrow
