#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FolderCheck.h"

namespace quarrow {

struct FolderRecord;

// The identities (device, inode) of the folders on the walk's path, so that
// a folder met again below itself (a bind mount of a folder into its own
// tree) is refused: a view over the walk's records, by identity, in constant
// time however deep the path. Links are never followed and folders cannot be
// hard linked, so a mount is the only way round.
class LoopGuard {
public:
    using Identity = FolderCheck::Identity;

    // Puts the folder on the path below the others; false, and nothing put,
    // when it is on the path already.
    bool Enter(const Identity& folder);
    // Takes the folder entered last off the path.
    void Leave();

    // Whether a record read ahead of the walk is one of the folders above it.
    static bool Repeats(const FolderRecord& record);

private:
    std::size_t Bucket(const Identity& folder) const;

    std::vector<Identity> path_;
    std::vector<std::int32_t> next_;  // of each folder on the path: the one before it in its bucket
    std::vector<std::int32_t> heads_ = std::vector<std::int32_t>(256, -1);
};

}  // namespace quarrow
