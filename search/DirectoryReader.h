#pragma once

#include <cstddef>

namespace quarrow {

// Where a folder's entries come from: the kernel's linux_dirent64 records
// (getdents64). Tests put a reader of their own in its place to make entries
// no file system here would give (a million in one folder, unknown types), or
// to hold a read until told. Reads ahead of the walk call it from helper
// threads, several folders at once.
class DirectoryReader {
public:
    virtual ~DirectoryReader() = default;
    // Fills `buffer` with the next records of the folder open as `fd`: the
    // bytes filled, 0 at the folder's end, -1 on failure.
    virtual long Read(int fd, char* buffer, std::size_t size) = 0;

    static DirectoryReader& Kernel();
};

}  // namespace quarrow
