/*
 * Compares paths as text, on whole names: "/ab" is not below "/a".
 */
#include "PathText.h"

namespace quarrow {

bool IsBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace quarrow
