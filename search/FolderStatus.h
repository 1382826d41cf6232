#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <ctime>

namespace quarrow {

// What the enumeration asks of a folder it has open, besides its entries, and
// the time. A seam, so that tests can play file systems and clocks this
// machine does not have: times that step by two seconds, a clock behind.
class FolderStatus {
public:
    virtual ~FolderStatus() = default;
    // fstat and fstatfs of the folder open as `fd`; false on failure.
    virtual bool Stat(int fd, struct stat& status) = 0;
    virtual bool FileSystem(int fd, struct statfs& system) = 0;
    // fstatat of `name` in the folder open as `fd`, not following a link.
    virtual bool StatBelow(int fd, const char* name, struct stat& status) = 0;
    // The wall clock, as file systems stamp their times.
    virtual timespec Now() = 0;

    static FolderStatus& Kernel();
};

}  // namespace quarrow
