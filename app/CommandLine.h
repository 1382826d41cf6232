#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quarrow {

// What the command line asks for: either start the window, with a folder for the
// folder field or none, or print `out` and `err` and exit with `exitCode`.
struct StartRequest {
    std::optional<int> exitCode;
    QByteArray out;
    QByteArray err;
    std::optional<QString> folder;
};

// Reads `Quarrow [--help] [--version] [--] [FOLDER]`. Needs no application object,
// so that help, version and usage errors work without a display. The folder keeps
// its bytes, valid UTF-8 or not (see BytesToText), made absolute against the
// working folder, which it is no longer searched from once it is saved.
StartRequest ParseCommandLine(int argc, const char* const* argv);

// `folder` as an absolute path, a relative one taken from `workingFolder` (an
// absolute path). "." and ".." go by name, without asking the file system:
// "link/.." is the folder that holds the link, and a link stays the link it
// was given as. Repeated and trailing "/" go; the empty folder, which stands
// for the root, stays empty.
QByteArray AbsoluteFolder(const QByteArray& folder, const QByteArray& workingFolder);

}  // namespace quarrow
