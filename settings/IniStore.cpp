/*
 * Carries settings between the program and its settings file. Every routine goes through Write or
 * Read, which alone decide whether a live SettingsSave or SettingsLoad takes the request or the
 * file itself is opened for it. Booleans, integers and window bounds are turned to and from text
 * on top of those two, so a running save or load covers them without code of their own.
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

void Write(const QString& section, const QString& key, const QString& value) {
    if (SettingsSave* save = SettingsSave::Recording()) {
        save->Record(section, key, value);
        return;
    }
    IniFile ini(OwnSettingsFile());
    ini.WriteString(section, key, value);
}

QString Read(const QString& section, const QString& key, const QString& defaultValue) {
    if (const SettingsLoad* load = SettingsLoad::Serving())
        return load->ReadString(section, key, defaultValue);
    const IniFile ini(OwnSettingsFile());
    return ini.ReadString(section, key, defaultValue);
}

int ReadInteger(const QString& section, const QString& key, int defaultValue) {
    // The number to fall back on goes to the parser rather than to Read, which deals in text, so
    // one place decides when stored text gives no number.
    return ParseIniInteger(Read(section, key, QString()), defaultValue);
}

}  // namespace

void WriteIniString(const QString& section, const QString& key, const QString& value) {
    Write(section, key, value);
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue) {
    return Read(section, key, defaultValue);
}

void WriteIniBool(const QString& section, const QString& key, bool value) {
    Write(section, key, IniBoolText(value));
}

bool ReadIniBool(const QString& section, const QString& key, bool defaultValue) {
    return ParseIniBool(Read(section, key, QString()), defaultValue);
}

void SaveFormPosition(const FormBounds& form) {
    const QString section = PositionSection(form);
    // Outside a SettingsSave these are four separate writes, each opening the file anew; when one
    // throws, the bounds written before it stay stored.
    Write(section, QStringLiteral("Left"), QString::number(form.Left()));
    Write(section, QStringLiteral("Top"), QString::number(form.Top()));
    Write(section, QStringLiteral("Width"), QString::number(form.Width()));
    Write(section, QStringLiteral("Height"), QString::number(form.Height()));
}

void LoadFormPosition(FormBounds& form) {
    const QString section = PositionSection(form);
    // Each bound falls back by itself: a section holding only Left=50 gives 50, 0, 400 and 300.
    form.SetLeft(ReadInteger(section, QStringLiteral("Left"), 0));
    form.SetTop(ReadInteger(section, QStringLiteral("Top"), 0));
    form.SetWidth(ReadInteger(section, QStringLiteral("Width"), 400));
    form.SetHeight(ReadInteger(section, QStringLiteral("Height"), 300));
}

WriteLock HoldSettingsLock(const WriteLock::Pause& pause) {
    IniFile ini(OwnSettingsFile());
    return ini.HoldLock(pause);
}

}  // namespace quarrow
