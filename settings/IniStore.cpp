#include "IniStore.h"

#include "IniFile.h"
#include "SettingsPath.h"

namespace quarrow {

namespace {

QString OwnSettingsFile() {
    return SettingsFileName(RunningExecutablePath());
}

QString PositionSection(const FormBounds& form) {
    return form.Name() + QStringLiteral("_poz");
}

}  // namespace

void WriteIniString(const QString& section, const QString& key, const QString& value) {
    IniFile ini(OwnSettingsFile());
    ini.WriteString(section, key, value);
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue) {
    const IniFile ini(OwnSettingsFile());
    return ini.ReadString(section, key, defaultValue);
}

void WriteIniBool(const QString& section, const QString& key, bool value) {
    IniFile ini(OwnSettingsFile());
    ini.WriteBool(section, key, value);
}

bool ReadIniBool(const QString& section, const QString& key, bool defaultValue) {
    const IniFile ini(OwnSettingsFile());
    return ini.ReadBool(section, key, defaultValue);
}

void SaveFormPosition(const FormBounds& form) {
    IniFile ini(OwnSettingsFile());
    const QString section = PositionSection(form);
    ini.WriteInteger(section, QStringLiteral("Left"), form.Left());
    ini.WriteInteger(section, QStringLiteral("Top"), form.Top());
    ini.WriteInteger(section, QStringLiteral("Width"), form.Width());
    ini.WriteInteger(section, QStringLiteral("Height"), form.Height());
}

void LoadFormPosition(FormBounds& form) {
    const IniFile ini(OwnSettingsFile());
    const QString section = PositionSection(form);
    form.SetLeft(ini.ReadInteger(section, QStringLiteral("Left"), 0));
    form.SetTop(ini.ReadInteger(section, QStringLiteral("Top"), 0));
    form.SetWidth(ini.ReadInteger(section, QStringLiteral("Width"), 400));
    form.SetHeight(ini.ReadInteger(section, QStringLiteral("Height"), 300));
}

WriteLock HoldSettingsLock(const WriteLock::Pause& pause) {
    IniFile ini(OwnSettingsFile());
    return ini.HoldLock(pause);
}

}  // namespace quarrow
