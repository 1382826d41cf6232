// The seams as the kernel fills them.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "DirectoryReader.h"
#include "FolderStatus.h"

namespace quarrow {

namespace {

class KernelReader final : public DirectoryReader {
public:
    // Gives the bytes filled with whole entries, 0 at the folder's end and -1 on failure. The
    // descriptor keeps the position, so the next call goes on from there.
    long Read(int fd, char* buffer, std::size_t size) override {
        return static_cast<long>(getdents64(fd, buffer, size));
    }
};

class KernelStatus final : public FolderStatus {
public:
    bool Stat(int fd, struct stat& status) override { return fstat(fd, &status) == 0; }
    bool FileSystem(int fd, struct statfs& system) override { return fstatfs(fd, &system) == 0; }
    // A link is described itself, not its target, so a link to a folder does not pass for a
    // folder.
    bool StatBelow(int fd, const char* name, struct stat& status) override {
        return fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // The wall clock, because file times are wall-clock times too and a steady clock's could not
    // be compared with them.
    timespec Now() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
};

}  // namespace

DirectoryReader& DirectoryReader::Kernel() {
    static KernelReader reader;
    return reader;
}

FolderStatus& FolderStatus::Kernel() {
    static KernelStatus status;
    return status;
}

}  // namespace quarrow
