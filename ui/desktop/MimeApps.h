#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quarrow {

// Where the desktop keeps its associations of file types with applications,
// most important first.
struct XdgDirs {
    QStringList config;    // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    QStringList data;      // $XDG_DATA_HOME, then $XDG_DATA_DIRS
    QStringList desktops;  // $XDG_CURRENT_DESKTOP, in lower case

    static XdgDirs FromEnvironment();
};

// An installed application's desktop entry, as far as starting it goes.
struct DesktopEntry {
    QString id;    // "org.example.Files.desktop"
    QString name;  // Name=
    QString icon;  // Icon=
    QString exec;  // Exec=, with the string escapes (\s, \\ ...) undone
    QString file;  // where the entry was found
    bool terminal = false;
};

// The applications for a MIME type the way the desktop ranks them, its
// default first: the mimeapps.list files (desktop-specific ones first) and
// the desktop database's mimeinfo.cache, each folder before the less
// important ones; removed associations and entries that are not installed
// are left out.
QList<DesktopEntry> ApplicationsFor(const QString& mimeType, const XdgDirs& dirs);

}  // namespace quarrow
