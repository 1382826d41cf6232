#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrow {

// The identities (device, inode) of the folders open on the walk's path, so
// that a folder met again below itself (a bind mount of a folder into its
// own tree) is refused. Links are never followed and folders cannot be hard
// linked, so a mount is the only way round.
class LoopGuard {
public:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator==(const Identity&) const = default;
    };

    // Puts the folder on the path below the others; false, and nothing put,
    // when it is on the path already.
    bool Enter(const Identity& folder);
    // Takes the folder entered last off the path.
    void Leave();

private:
    std::size_t Slot(const Identity& folder) const;

    std::vector<Identity> path_;
    // How many folders of the path fall into each slot: a slot at 0 clears a
    // new folder at once. Kept sparse as the path deepens.
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(256);
};

}  // namespace quarrow
