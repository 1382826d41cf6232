#pragma once

#include <QString>

#include "SettingsDisk.h"

namespace quarrow {

class SettingsLoad;
class SettingsSave;

// A window whose place and outer size the settings file keeps, in the section
// "<Name>_poz".
class FormBounds {
public:
    virtual ~FormBounds() = default;
    virtual QString Name() const = 0;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetLeft(int v) = 0;
    virtual void SetTop(int v) = 0;
    virtual void SetWidth(int v) = 0;
    virtual void SetHeight(int v) = 0;
};

// Each routine opens the settings file named after the running executable,
// does its one operation and releases it; a failed write throws IniFileError
// ("Unable to write to <file name>") after the release. Given a save, a
// write is recorded for it instead; given a load, a read answers from its
// one read of the file.
void WriteIniString(const QString& section, const QString& key, const QString& value,
                    SettingsSave* into = nullptr);
QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue,
                      const SettingsLoad* from = nullptr);
void WriteIniBool(const QString& section, const QString& key, bool value,
                  SettingsSave* into = nullptr);
bool ReadIniBool(const QString& section, const QString& key, bool defaultValue,
                 const SettingsLoad* from = nullptr);
void SaveFormPosition(const FormBounds& form, SettingsSave* into = nullptr);
void LoadFormPosition(FormBounds& form, const SettingsLoad* from = nullptr);

// Holds the settings file's lock for the writes that follow until the result
// goes, so that no other program's write comes between those of a whole save.
// Throws IniFileError when the file cannot be written or another program
// keeps the lock for more than a moment; `pause` waits between the tries.
[[nodiscard]] WriteLock HoldSettingsLock(const WriteLock::Pause& pause);

}  // namespace quarrow
