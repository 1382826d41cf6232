#include "StartFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "FarReads.h"
#include "MountTable.h"
#include "WalkMarks.h"

namespace quarrow {

namespace {

// The reader that opens `path`, where it may lie on a far file system and a
// reader is installed; none where it is opened here.
std::optional<FarReads> ReadsFor(const std::string& path, std::chrono::milliseconds patience) {
    WalkMarks marks;
    marks.farPoints = MountPoints::FarPoints(MountTable::Parse(MountTable::ReadThisSystem()));
    if (!marks.MaybeFar(path) || access(FarReads::InstalledReader().c_str(), X_OK) != 0)
        return std::nullopt;
    FarReads::Setup setup;
    setup.patience = patience;
    return std::optional<FarReads>(std::in_place, setup);
}

// 0 where `path` opens as a folder, else the open's errno.
int OpenError(const std::string& path, std::optional<FarReads>& reads) {
    int error = 0;
    if (reads) return reads->Open({path, -1, {}}, 0, error) ? 0 : error;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// The status of what `path` names, links followed; false where it cannot be had.
bool StatusOf(const std::string& path, std::optional<FarReads>& reads, struct stat& status) {
    int error = 0;
    struct statfs system {};
    return reads ? reads->Status({path, -1, {}}, status, system, error)
                 : ::stat(path.c_str(), &status) == 0;
}

// Whether `path` is there, links followed, and is no folder.
bool IsNoFolder(const std::string& path, std::optional<FarReads>& reads) {
    struct stat status {};
    return StatusOf(path, reads, status) && !S_ISDIR(status.st_mode);
}

}  // namespace

FolderLook LookAtStartFolder(const std::string& folder, std::chrono::milliseconds patience) {
    const std::string path = folder + "/";
    std::optional<FarReads> reads = ReadsFor(path, patience);
    const int error = OpenError(path, reads);
    switch (error) {
        case 0:
            return {};
        case ENOENT:
            return {FolderTrouble::Missing, error};
        case ENOTDIR: {
            // The folder itself is no folder, or a folder on its way is none.
            std::string named = folder;
            while (named.size() > 1 && named.ends_with('/')) named.pop_back();
            return {IsNoFolder(named, reads) ? FolderTrouble::NotAFolder : FolderTrouble::Missing,
                    error};
        }
        case ETIMEDOUT:
            return {FolderTrouble::NotAnswering, error};
        default:
            return {FolderTrouble::Unreadable, error};
    }
}

bool IsFolderAt(const std::string& path, std::chrono::milliseconds patience) {
    std::optional<FarReads> reads = ReadsFor(path, patience);
    struct stat status {};
    return StatusOf(path, reads, status) && S_ISDIR(status.st_mode);
}

}  // namespace quarrow
