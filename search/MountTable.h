#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// One line of /proc/<pid>/mountinfo: where a file system is mounted, its type
// and what it was mounted from, with the octal escapes of blanks, tabs,
// newlines and backslashes undone.
struct Mount {
    std::string point;
    std::string type;
    std::string source;
};

// The one reader of the mount table, for the walk and for the folder chooser.
class MountTable {
public:
    // The mounts listed in mountinfo text, in order; malformed lines are skipped.
    static std::vector<Mount> Parse(std::string_view mountinfo);
    // This process's mount table as it is now; empty when it cannot be read.
    static std::string ReadThisSystem();

    // Reads this process's table again; true when it differs from the last
    // read (and on the first call), which is when Mounts() changed.
    bool Refresh();
    const std::vector<Mount>& Mounts() const { return mounts_; }

private:
    std::string text_;
    std::vector<Mount> mounts_;
    bool read_ = false;
};

}  // namespace quarrow
