#pragma once

#include <chrono>
#include <string>

namespace quarrow {

// What keeps a search from listing anything in its folder, as far as the
// user is told.
enum class FolderTrouble {
    None,          // it is a folder that can be read
    Missing,       // no such folder
    NotAFolder,    // a file, a device ...
    Unreadable,    // there, but it cannot be opened or read
    NotAnswering,  // no answer came in time
};

struct FolderLook {
    FolderTrouble trouble = FolderTrouble::None;
    int error = 0;  // the open's errno; ETIMEDOUT where no answer came
};

// Opens a search's folder as the walk does (the folder field's text and a
// "/", so that the empty field is the root) and tells what stands in its way.
// A folder that may lie on a far file system is opened by a reader process,
// which one that never answers holds instead of the caller, for `patience`
// at most; any other is opened here. Reads the file system: for a helper
// thread, or a program without a window.
FolderLook LookAtStartFolder(const std::string& folder, std::chrono::milliseconds patience);

// Whether `path` names a folder, links followed: asked in a reader process,
// for `patience` at most, where it may lie on a far file system.
bool IsFolderAt(const std::string& path, std::chrono::milliseconds patience);

}  // namespace quarrow
