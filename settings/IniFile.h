#pragma once

#include <QString>

#include "IniRewrite.h"
#include "IniValues.h"
#include "SettingsDisk.h"

#include <functional>
#include <utility>
#include <vector>

namespace quarrow {

// The settings file object: named by a bare file name that lives in the
// settings folder. It holds nothing but the name and the folder; every read
// and write goes to the file anew, and every write is on disk when it returns.
class IniFile {
public:
    // In the settings folder of the moment.
    explicit IniFile(QString fileName);
    IniFile(QString fileName, QString folder)
        : fileName_(std::move(fileName)), folder_(std::move(folder)) {}
    ~IniFile() { UpdateFile(); }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& FileName() const { return fileName_; }

    // At most the first 2047 characters of the stored value; the default when
    // the file, the section or the key is absent.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // The values of the whole file in one read; none when it cannot be read.
    IniValues ReadAll() const;

    // Throws IniFileError when the value cannot be written; the file is then
    // left as it was. Writers in several processes take turns through the lock
    // file "<settings file>.lock" beside it, so none loses another's keys; a
    // writer that cannot get the lock within a moment writes nothing.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // The edits in one rewrite of the file, under one hold of the lock: the
    // file they leave is the one WriteString would leave, edit after edit, but
    // all of them are written or none. Temporary files that interrupted
    // writes left beside the file go. Just before the new file takes the old
    // one's place, `stillWanted` may call the write off: it then fails.
    void Write(const std::vector<IniEdit>& edits, const std::function<bool()>& stillWanted = {});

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
    QString folder_;
};

}  // namespace quarrow
