#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// One line of /proc/<pid>/mountinfo: where a file system is mounted, its type,
// what it was mounted from and the device its files carry, with the octal
// escapes of blanks, tabs, newlines and backslashes undone.
struct Mount {
    std::string point;
    std::string type;
    std::string source;
    dev_t device = 0;
};

// Where the mount table's text comes from: this process's own, or a table a
// test plays, so that what else mounts on the machine does not reach it.
class MountSource {
public:
    virtual ~MountSource() = default;
    // The table as /proc/self/mountinfo gives it; empty when it cannot be read.
    virtual std::string Read() = 0;

    static MountSource& ThisProcess();
};

// The one reader of the mount table, for the walk and for the folder chooser.
class MountTable {
public:
    explicit MountTable(MountSource& source = MountSource::ThisProcess()) : source_(source) {}

    // The mounts listed in mountinfo text, in order; malformed lines are skipped.
    static std::vector<Mount> Parse(std::string_view mountinfo);
    // This process's mount table as it is now; empty when it cannot be read.
    static std::string ReadThisSystem();

    // Reads the table again; true when it differs from the last read (and on
    // the first call), which is when Mounts() changed. `changed` then holds
    // the mounts that came, went or were changed since (every one at first).
    bool Refresh(std::vector<Mount>& changed);
    const std::vector<Mount>& Mounts() const { return mounts_; }

private:
    MountSource& source_;
    std::string text_;
    std::vector<Mount> mounts_;
    bool read_ = false;
};

}  // namespace quarrow
