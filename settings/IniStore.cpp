/*
 * Reads and writes single settings, and a window's four bounds, in the settings file named after
 * the running executable. Reads and writes pass through one helper each, which goes to the disk
 * through a short-lived IniFile or, when the caller gives a SettingsLoad or SettingsSave, to that
 * object instead. Nothing is kept between calls, so the file name is worked out afresh for each
 * disk access.
 */
#include "IniStore.h"

#include "IniFile.h"
#include "IniInteger.h"
#include "SettingsLoad.h"
#include "SettingsPath.h"
#include "SettingsSave.h"

namespace quarrow {

namespace {

QString OwnSettingsFile() {
    return SettingsFileName(RunningExecutablePath());
}

QString PositionSection(const FormBounds& form) {
    return form.Name() + QStringLiteral("_poz");
}

void Write(const QString& section, const QString& key, const QString& value, SettingsSave* into) {
    if (into) {
        into->Record(section, key, value);
        return;
    }
    IniFile ini(OwnSettingsFile());
    ini.WriteString(section, key, value);
}

QString Read(const QString& section, const QString& key, const QString& defaultValue,
             const SettingsLoad* from) {
    if (from) return from->ReadString(section, key, defaultValue);
    const IniFile ini(OwnSettingsFile());
    return ini.ReadString(section, key, defaultValue);
}

// The read gets an empty default, so an absent key arrives as text without digits and the parser
// gives defaultValue, just as it does for a stored "abc".
int ReadInteger(const QString& section, const QString& key, int defaultValue,
                const SettingsLoad* from) {
    return ParseIniInteger(Read(section, key, QString(), from), defaultValue);
}

}  // namespace

void WriteIniString(const QString& section, const QString& key, const QString& value,
                    SettingsSave* into) {
    Write(section, key, value, into);
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue,
                      const SettingsLoad* from) {
    return Read(section, key, defaultValue, from);
}

void WriteIniBool(const QString& section, const QString& key, bool value, SettingsSave* into) {
    Write(section, key, IniBoolText(value), into);
}

bool ReadIniBool(const QString& section, const QString& key, bool defaultValue,
                 const SettingsLoad* from) {
    return ParseIniBool(Read(section, key, QString(), from), defaultValue);
}

// Without a save, each bound is a rewrite of its own: if the one for Width throws, the new Left
// and Top are already stored.
void SaveFormPosition(const FormBounds& form, SettingsSave* into) {
    const QString section = PositionSection(form);
    Write(section, QStringLiteral("Left"), QString::number(form.Left()), into);
    Write(section, QStringLiteral("Top"), QString::number(form.Top()), into);
    Write(section, QStringLiteral("Width"), QString::number(form.Width()), into);
    Write(section, QStringLiteral("Height"), QString::number(form.Height()), into);
}

// Each bound falls back separately: a section holding only Left=50 gives 50, 0, 400 and 300.
void LoadFormPosition(FormBounds& form, const SettingsLoad* from) {
    const QString section = PositionSection(form);
    form.SetLeft(ReadInteger(section, QStringLiteral("Left"), 0, from));
    form.SetTop(ReadInteger(section, QStringLiteral("Top"), 0, from));
    form.SetWidth(ReadInteger(section, QStringLiteral("Width"), 400, from));
    form.SetHeight(ReadInteger(section, QStringLiteral("Height"), 300, from));
}

// The lock outlives the local IniFile; the caller must keep the result while its writes run.
WriteLock HoldSettingsLock(const WriteLock::Pause& pause) {
    IniFile ini(OwnSettingsFile());
    return ini.HoldLock(pause);
}

}  // namespace quarrow
