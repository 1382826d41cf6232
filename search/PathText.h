#pragma once

#include <string_view>

namespace quarrow {

// Whether the clean absolute `path` lies below `folder`, by its text alone.
inline bool IsBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The same, or `path` is `folder` itself.
inline bool IsAtOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || IsBelow(path, folder);
}

}  // namespace quarrow
