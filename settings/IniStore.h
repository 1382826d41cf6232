#pragma once

#include <QString>

namespace quarrow {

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
// ("Unable to write to <file name>") after the release.
void WriteIniString(const QString& section, const QString& key, const QString& value);
QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue);
void WriteIniBool(const QString& section, const QString& key, bool value);
bool ReadIniBool(const QString& section, const QString& key, bool defaultValue);
void SaveFormPosition(const FormBounds& form);
void LoadFormPosition(FormBounds& form);

}  // namespace quarrow
