/*
 * Ranks the installed applications for a MIME type. ApplicationsFor walks the folders from Levels,
 * the configuration ones before the data ones, and has Installed turn each ID it considers into a
 * desktop entry. The first default that is installed leads, followed by the associated
 * applications in the order found. Nothing is kept between calls, so each one reads the files
 * again.
 */
#include "MimeApps.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <optional>

namespace quarrow {

namespace {

using Group = QHash<QString, QString>;
using KeyFile = QHash<QString, Group>;

// The groups and keys of a desktop entry or a mimeapps.list; a missing or
// unreadable file has none.
KeyFile ReadKeyFile(const QString& path) {
    KeyFile groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return groups;
    Group* group = nullptr;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A group that appears twice is continued, not replaced. The pointer is set anew at
            // each header, the only place where the outer hash grows.
            group = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        // Only the first "=" splits, so "Exec=env A=1 app" keeps "env A=1 app" as its value. Lines
        // before the first header are dropped, and a repeated key takes its last value.
        const qsizetype equals = line.indexOf(u'=');
        if (group && equals > 0)
            group->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return groups;
}

// Undoes the escapes of the file format only; quoting in Exec is left to ExecArguments. Two
// backslashes and "$" in the file become "\$" here, and "$" there when quoted. Unknown escapes and
// a backslash at the end stay as they are.
QString Unescaped(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else
            text += QString(u'\\') + next;
    }
    return text;
}

QStringList IdsIn(const KeyFile& file, const QString& group, const QString& mimeType) {
    return file.value(group).value(mimeType).split(u';', Qt::SkipEmptyParts);
}

// Finds an entry by its ID in the first data folder that has it, where
// "vendor-app.desktop" may also be "vendor/app.desktop". An entry marked
// hidden there counts as removed.
std::optional<DesktopEntry> Installed(const QString& id, const XdgDirs& dirs) {
    QStringList names{id};
    // Only the first dash is tried: "a-b-c.desktop" may also be "a/b-c.desktop".
    if (const qsizetype dash = id.indexOf(u'-'); dash > 0)
        names << id.left(dash) + u'/' + id.mid(dash + 1);
    for (const QString& data : dirs.data) {
        for (const QString& name : std::as_const(names)) {
            const QString path = data + QStringLiteral("/applications/") + name;
            if (!QFile::exists(path)) continue;
            const Group entry = ReadKeyFile(path).value(QStringLiteral("Desktop Entry"));
            // The first file found settles it. An unusable entry ends the search, so a hidden one
            // in an earlier data folder masks the same ID in later ones.
            if (entry.value(QStringLiteral("Hidden")) == u"true" ||
                entry.value(QStringLiteral("Type")) != u"Application" ||
                entry.value(QStringLiteral("Exec")).isEmpty())
                return std::nullopt;
            return DesktopEntry{id,
                                Unescaped(entry.value(QStringLiteral("Name"))),
                                Unescaped(entry.value(QStringLiteral("Icon"))),
                                Unescaped(entry.value(QStringLiteral("Exec"))),
                                path,
                                entry.value(QStringLiteral("Terminal")) == u"true"};
        }
    }
    return std::nullopt;
}

// One folder of the search, with its lists in the order they count.
struct Level {
    QStringList lists;
    QString cache;  // the data folders' mimeinfo.cache
};

// For the desktop "kde" and a configuration folder "/c" the lists are "/c/kde-mimeapps.list", then
// "/c/mimeapps.list". Configuration levels have an empty cache path, which ApplicationsFor skips.
QList<Level> Levels(const XdgDirs& dirs) {
    const auto lists = [&dirs](const QString& folder) {
        QStringList files;
        for (const QString& desktop : dirs.desktops)
            files << folder + u'/' + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
        return files;
    };
    QList<Level> levels;
    for (const QString& config : dirs.config) levels.append({lists(config), QString()});
    for (const QString& data : dirs.data) {
        const QString applications = data + QStringLiteral("/applications");
        levels.append({lists(applications), applications + QStringLiteral("/mimeinfo.cache")});
    }
    return levels;
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
    XdgDirs dirs;
    dirs.config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    dirs.data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The names become file name prefixes: "KDE:GNOME" gives "kde" and "gnome", in that order.
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        dirs.desktops << desktop.toLower();
    return dirs;
}

QList<DesktopEntry> ApplicationsFor(const QString& mimeType, const XdgDirs& dirs) {
    std::optional<DesktopEntry> preferred;
    QList<DesktopEntry> associated;
    QSet<QString> seen;
    QSet<QString> removed;
    const auto associate = [&](const QStringList& ids) {
        for (const QString& id : ids) {
            if (removed.contains(id) || seen.contains(id)) continue;
            // Noted before the lookup, so an ID that is not installed is not searched for again.
            seen.insert(id);
            if (std::optional<DesktopEntry> entry = Installed(id, dirs)) associated << *entry;
        }
    };
    for (const Level& level : Levels(dirs)) {
        for (const QString& list : level.lists) {
            const KeyFile file = ReadKeyFile(list);
            for (const QString& id :
                 IdsIn(file, QStringLiteral("Default Applications"), mimeType)) {
                // A default that is not installed leaves this empty, and the next ID is tried, in
                // later lists too.
                if (preferred) break;
                preferred = Installed(id, dirs);
            }
            associate(IdsIn(file, QStringLiteral("Added Associations"), mimeType));
            // Removals come after the additions of the same list, so they hold only for what is
            // read later: this level's cache and the lists that follow. They neither take back an
            // application already associated nor bar a default.
            for (const QString& id : IdsIn(file, QStringLiteral("Removed Associations"), mimeType))
                removed.insert(id);
        }
        if (!level.cache.isEmpty())
            associate(IdsIn(ReadKeyFile(level.cache), QStringLiteral("MIME Cache"), mimeType));
    }
    if (!preferred) return associated;
    QList<DesktopEntry> ranked{*preferred};
    // With b as the default and a, b, c associated, the result is b, a, c.
    for (const DesktopEntry& entry : std::as_const(associated))
        if (entry.id != preferred->id) ranked << entry;
    return ranked;
}

}  // namespace quarrow
