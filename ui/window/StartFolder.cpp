#include "StartFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarrow {

FolderTrouble LookAtStartFolder(const std::string& folder) {
    // As the walk names it: the field's text and a "/".
    const std::string path = folder + "/";
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return FolderTrouble::None;
    }
    switch (errno) {
        case ENOENT:
            return FolderTrouble::Missing;
        case ENOTDIR: {
            // The folder itself is no folder, or a folder on its way is none.
            std::string named = folder;
            while (named.size() > 1 && named.ends_with('/')) named.pop_back();
            struct stat status {};
            if (::stat(named.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
                return FolderTrouble::NotAFolder;
            return FolderTrouble::Missing;
        }
        default:
            return FolderTrouble::Unreadable;
    }
}

}  // namespace quarrow
