#pragma once

#include <QByteArray>
#include <QUrl>
#include <string_view>

namespace quarrow {

// The full path of an entry found in `folder`: absolute (a relative folder is
// taken from the current folder, as the walk took it) and with no doubled "/".
QByteArray FullPath(std::string_view folder, std::string_view name);

// A file URL for raw path bytes. Every byte but the unreserved ones and "/" is
// percent-encoded, so that blanks, quotes, "#", "?" and bytes that are no
// valid UTF-8 all come back out as they went in.
QUrl FileUrl(const QByteArray& path);

}  // namespace quarrow
