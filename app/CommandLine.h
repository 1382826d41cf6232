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
// its bytes exactly, valid UTF-8 or not (see BytesToText).
StartRequest ParseCommandLine(int argc, const char* const* argv);

}  // namespace quarrow
