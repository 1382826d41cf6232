#pragma once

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

// Opens the folder field's folder as the walk does and tells what stands in
// its way. Reads the file system, which may not answer: for a helper thread.
FolderTrouble LookAtStartFolder(const std::string& folder);

}  // namespace quarrow
