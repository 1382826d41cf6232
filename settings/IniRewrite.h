#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

namespace quarrow {

// One value to store: the key's line replaced, or the key added after the last
// key line of its section, or the section added at the end of the file.
struct IniEdit {
    QString section;
    QString key;
    QString value;
};

// The value as a key line holds it: on one line, and in double quotes where
// reading would otherwise trim or unquote it.
QByteArray StoredValue(const QString& value);

// Copies the settings file `in` (none: no file yet) into `out` with the edits
// made, byte for byte as writing them one after the other would leave it.
// False when `in` could not be read to its end.
bool RewriteIni(QIODevice* in, const std::vector<IniEdit>& edits, QIODevice& out);

}  // namespace quarrow
