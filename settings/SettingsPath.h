#pragma once

#include <QString>

namespace quarrow {

// The settings file's bare name for an executable: its file name with the last
// extension replaced by ".INI" ("/opt/finder.exe" -> "finder.INI").
QString SettingsFileName(const QString& executablePath);

// The running program's own file, as the kernel records it (not argv[0]).
QString RunningExecutablePath();

// The per-user folder that holds settings files: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config. Read anew at every call, unless pinned.
QString SettingsFolder();

// While it lives, SettingsFolder() answers the folder it had when this was
// made, whatever the environment says meanwhile: the program entry points the
// toolkit's start-up away from a folder whose disk does not answer.
class PinnedSettingsFolder {
public:
    PinnedSettingsFolder();
    ~PinnedSettingsFolder();
    PinnedSettingsFolder(const PinnedSettingsFolder&) = delete;
    PinnedSettingsFolder& operator=(const PinnedSettingsFolder&) = delete;

    const QString& Folder() const { return folder_; }

private:
    QString folder_;
};

}  // namespace quarrow
