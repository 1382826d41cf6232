#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// Opening the folders of a walk. Descriptors are opened close-on-exec and
// for reading a folder only.

// The folder a walk starts in, by its path, of any length: links on the way
// are followed, since the user named the path. -1 on failure (errno set).
int OpenStart(std::string_view path);

// The folder `below` (one name or several, separated by "/", of any length)
// under the folder open as `base`, following no link on the way: a folder
// swapped for a link between its parent's read and this open is simply not
// entered. `statusOnly`: a descriptor for its status and the opens below it,
// not for reading it. -1 on failure (errno set).
int OpenBelow(int base, std::string_view below, bool statusOnly = false);

// One name below a folder, and whether it is a link found to lead to a
// folder, which is followed.
struct OpenStep {
    std::string_view name;
    bool link = false;
};

// One name of an entry in a folder: neither empty, "." nor "..", and
// without "/" or NUL.
bool IsPlainName(std::string_view name);

// The folder `steps` below `start` (whose path's links are followed): no link
// is followed below it but the steps that are links, and each step is one
// plain name. -1 on failure (errno set).
int OpenSteps(std::string_view start, const std::vector<OpenStep>& steps);

// The path of the folder open as `fd` as the mount table names paths: from
// this process's root, without links; empty where there is none (removed
// since, or out of the root's reach).
std::string RealPathOf(int fd);

}  // namespace quarrow
