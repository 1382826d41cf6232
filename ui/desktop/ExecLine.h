#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace quarrow {

struct DesktopEntry;

// The program and its arguments that a desktop entry's Exec line gives for
// one file: quoted arguments unquoted, %f and %F the path, %u and %U its file
// URL, %i the icon option, %c the name, %k the entry's file, %% a percent
// sign; the deprecated codes go. A line without a file code gets the path at
// its end. Nothing when the line is empty or a quote is left open.
std::optional<QStringList> ExecArguments(const DesktopEntry& entry, const QByteArray& path);

}  // namespace quarrow
