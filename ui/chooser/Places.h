#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quarrow {

// A child of the chooser's top node: the root, the home folder or a volume.
struct Place {
    enum class Kind { Drive, Folder };
    QByteArray path;  // raw bytes, absolute, no trailing "/" except for the root
    QString caption;
    Kind kind = Kind::Folder;
};

// The caption, and display name, of the top node that holds the places.
QString ComputerCaption();

// Mount points of storage volumes in /proc/self/mountinfo text: mounted from a
// device node under /media, /mnt or /run/media, in mount order, each once.
QList<QByteArray> VolumeMountPoints(const QByteArray& mountinfo);

// The root, the home folder, then every volume other than those two.
QList<Place> PlacesFor(const QByteArray& home, const QList<QByteArray>& volumes);
QList<Place> SystemPlaces();

}  // namespace quarrow
