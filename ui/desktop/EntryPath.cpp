#include "EntryPath.h"

#include <filesystem>
#include <utility>

namespace quarrow {

QByteArray FullPath(std::string_view folder, std::string_view name) {
    QByteArray joined;
    if (!folder.starts_with('/')) {
        std::error_code failed;
        joined = QByteArray::fromStdString(std::filesystem::current_path(failed).native());
        joined += '/';
    }
    joined.append(folder.data(), static_cast<qsizetype>(folder.size()));
    joined.append(name.data(), static_cast<qsizetype>(name.size()));
    // The walk joins the folder as typed with "/": "/" and "/usr/" come back
    // doubled. A name never holds "/", so no run of them means anything.
    QByteArray path;
    path.reserve(joined.size());
    for (const char c : std::as_const(joined)) {
        if (c == '/' && path.endsWith('/')) continue;
        path += c;
    }
    return path;
}

QUrl FileUrl(const QByteArray& path) {
    return QUrl::fromEncoded(QByteArray("file://") + path.toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace quarrow
