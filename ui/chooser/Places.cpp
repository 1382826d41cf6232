/*
 * Builds the list of places at the top of the tree: the root, then the home folder, then mounted
 * volumes. SystemPlaces reads the mount table and HOME and passes them to VolumeMountPoints and
 * PlacesFor, which work from their arguments alone. Paths stay raw bytes throughout, and only
 * captions become text.
 */
#include "Places.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "MountTable.h"
#include "PathText.h"
#include "RawText.h"

namespace quarrow {
namespace {

bool IsVolumeFolder(const QByteArray& mountPoint) {
    const std::string_view point(mountPoint.constData(), std::size_t(mountPoint.size()));
    return IsAtOrBelow(point, "/media") || IsAtOrBelow(point, "/mnt") ||
           IsAtOrBelow(point, "/run/media");
}

// "/srv/data//" becomes "/srv/data"; the size test keeps "/" from becoming empty.
QByteArray WithoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

QString LastNameOf(const QByteArray& path) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // The root has no last name, so it is shown as its whole path.
    return VisibleText(name.isEmpty() ? path : name);
}

}  // namespace

QString ComputerCaption() {
    return QCoreApplication::translate("quarrow::Places", "Компьютер");
}

QList<QByteArray> VolumeMountPoints(const QByteArray& mountinfo) {
    QList<QByteArray> points;
    for (const Mount& mount :
         MountTable::Parse({mountinfo.constData(), std::size_t(mountinfo.size())})) {
        const QByteArray point = QByteArray::fromStdString(mount.point);
        // Both tests must hold: a tmpfs below /mnt has no device as its source, and a disk at
        // /boot is not in a volume folder.
        if (!mount.source.starts_with("/dev/") || !IsVolumeFolder(point)) continue;
        if (!points.contains(point)) points.append(point);
    }
    return points;
}

QList<Place> PlacesFor(const QByteArray& home, const QList<QByteArray>& volumes) {
    QList<Place> places{{"/", QStringLiteral("/"), Place::Kind::Drive}};
    const QByteArray homePath = WithoutTrailingSlash(home);
    // A relative home adds no place, and "/" is already in the list.
    if (homePath.startsWith('/') && homePath != "/")
        places.append({homePath, LastNameOf(homePath), Place::Kind::Folder});
    for (const QByteArray& volume : volumes) {
        const QByteArray path = WithoutTrailingSlash(volume);
        // Compared without trailing slashes, so a volume mounted at the home folder is not listed
        // twice.
        const bool known = std::any_of(places.cbegin(), places.cend(),
                                       [&](const Place& p) { return p.path == path; });
        if (!known && path.startsWith('/'))
            places.append({path, LastNameOf(path), Place::Kind::Drive});
    }
    return places;
}

QList<Place> SystemPlaces() {
    const QByteArray text = QByteArray::fromStdString(MountTable::ReadThisSystem());
    QByteArray home = qgetenv("HOME");  // raw bytes, unlike QDir::homePath()
    if (home.isEmpty()) home = QFile::encodeName(QDir::homePath());
    return PlacesFor(home, VolumeMountPoints(text));
}

}  // namespace quarrow
