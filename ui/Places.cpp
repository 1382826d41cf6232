/*
 * Builds the list of starting places: the root, the home folder, then mounted volumes.
 * SystemPlaces gathers the raw input from the system and passes it to VolumeMountPoints, which
 * picks device mounts out of the mountinfo text, and to PlacesFor, which orders them and drops
 * duplicates. Those two work on their arguments alone, so they can be run on made-up input.
 */
#include "Places.h"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "RawText.h"

namespace quarrow {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo octal escapes.
QByteArray UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype k) {
            return k < field.size() && field[k] >= '0' && field[k] <= '7';
        };
        // A backslash without three octal digits after it is copied as it stands. For "\040" the
        // digits give 0 + (4 << 3) + 0 = 32, a space.
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The added slash keeps "/mntx" from counting as under "/mnt".
bool IsUnder(const QByteArray& path, const QByteArray& folder) {
    return path == folder || path.startsWith(folder + '/');
}

bool IsVolumeFolder(const QByteArray& mountPoint) {
    return IsUnder(mountPoint, "/media") || IsUnder(mountPoint, "/mnt") ||
           IsUnder(mountPoint, "/run/media");
}

QByteArray WithoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

QString LastNameOf(const QByteArray& path) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // The root has no last name, so its whole path is shown.
    return name.isEmpty() ? BytesToText(path) : QFile::decodeName(name);
}

}  // namespace

QString ComputerCaption(const QLocale& locale) {
    return locale.language() == QLocale::Russian ? QStringLiteral("Компьютер")
                                                 : QStringLiteral("Computer");
}

QList<QByteArray> VolumeMountPoints(const QByteArray& mountinfo) {
    QList<QByteArray> points;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        const qsizetype dash = fields.indexOf("-", 6);
        // The optional fields vary in number, so the source is found from the dash, which cannot
        // come before index 6. In "36 35 8:1 / /mnt/a rw - ext4 /dev/sdb1 rw" the dash is at 6 and
        // the source at 8. The empty piece after the last newline is skipped here as well.
        if (fields.size() < 6 || dash < 0 || dash + 2 >= fields.size()) continue;
        const QByteArray mountPoint = UnescapeMountField(fields[4]);
        const QByteArray source = UnescapeMountField(fields[dash + 2]);
        if (!source.startsWith("/dev/") || !IsVolumeFolder(mountPoint)) continue;
        if (!points.contains(mountPoint)) points.append(mountPoint);
    }
    return points;
}

QList<Place> PlacesFor(const QByteArray& home, const QList<QByteArray>& volumes) {
    QList<Place> places{{"/", QStringLiteral("/"), Place::Kind::Drive}};
    const QByteArray homePath = WithoutTrailingSlash(home);
    if (homePath.startsWith('/') && homePath != "/")
        places.append({homePath, LastNameOf(homePath), Place::Kind::Folder});
    for (const QByteArray& volume : volumes) {
        // Cut before comparing, so that "/mnt/a/" and "/mnt/a" count as one place. A volume
        // mounted at the home folder is already known and keeps its Folder entry.
        const QByteArray path = WithoutTrailingSlash(volume);
        const bool known = std::any_of(places.cbegin(), places.cend(),
                                       [&](const Place& p) { return p.path == path; });
        if (!known && path.startsWith('/'))
            places.append({path, LastNameOf(path), Place::Kind::Drive});
    }
    return places;
}

QList<Place> SystemPlaces() {
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    QByteArray text;
    // If the file cannot be opened the text stays empty, and the list has no volumes but still the
    // root and home.
    if (mountinfo.open(QIODevice::ReadOnly)) text = mountinfo.readAll();
    QByteArray home = qgetenv("HOME");  // raw bytes, unlike QDir::homePath()
    if (home.isEmpty()) home = QFile::encodeName(QDir::homePath());
    return PlacesFor(home, VolumeMountPoints(text));
}

}  // namespace quarrow
