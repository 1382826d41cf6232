#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"

namespace quarrow {

class DirectoryReader;
class FileSystemCache;
class FolderStatus;
class WalkPacer;
struct WalkMarks;

// Reads folders ahead of the walk, on helper threads, in the walk's own
// order: always the earliest folder it will enter that is known and not read
// yet, within a bound of folders and bytes. Used only where reads are slow: a
// far file system, or a disk that turned out cold.
//
// A helper opens a folder relative to a descriptor kept of the folder above,
// following no link, checks it is the folder its parent's read named, reads
// it whole, orders it and learns its subfolders, which join the plan right
// behind it. Nothing a user sees happens here: the walk takes each listing
// as it enters the folder, and does all the matching and listing itself. The
// walk waits for a folder in short slices, handling events meanwhile, and
// never for a helper that is stuck in a read: the helpers and what they share
// outlive this object.
class ReadAhead {
public:
    // A folder of the plan, for as long as the walk may ask for it.
    struct Id {
        std::uint32_t slot = UINT32_MAX;
        std::uint32_t generation = 0;
        bool operator==(const Id&) const = default;
    };
    // A subfolder the walk will enter, as its parent's listing names it.
    struct Below {
        std::string name;
        ino_t inode = 0;  // its number in the parent's read where true, else 0
        bool mountPoint = false;
    };
    // What the read of a folder gives the walk.
    struct Folder {
        FolderListing listing;
        struct stat status {};
        FileSystemKind kind;
        std::vector<Id> subfolders;  // its descendable entries, in order
        int fd = -1;                 // a lone read's descriptor, handed over
    };
    enum class Outcome { Read, Failed, Stopped };
    // Descriptors kept of folders whose subfolders are still to be opened,
    // at most; fewer when the open-file limit is low.
    static constexpr int kMostKept = 64;

    // At most `helpers` helpers, each at the scheduling niceness `nice`.
    ReadAhead(DirectoryReader& reader, FolderStatus& status, std::shared_ptr<FileSystemCache> kinds,
              int helpers, int nice);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The walk's system folders and mount points, for the reads from now on.
    void SetMarks(std::shared_ptr<const WalkMarks> marks);

    // A folder by its path, read by a helper on its own, with links on the
    // path followed: a walk's first folder, or one off the plan. Its
    // descriptor comes back with it, and its subfolders are not planned.
    Id ReadLone(std::string_view path);
    // A folder on the walk's path, from its first folder down, which the walk
    // has read itself: the plan reads below it. `fd` is taken over (-1 where
    // none is kept); `below` is its name under `above`, or its path for the
    // first.
    Id Anchor(Id above, std::string_view below, int fd, const struct stat& status,
              const FileSystemKind& kind);
    // Subfolders of `above` the walk will enter, after everything planned so
    // far, in its order.
    std::vector<Id> Expect(Id above, const std::vector<Below>& subfolders);
    // The folder `id`, which the walk enters now: waits for its read, asking
    // `pace` in between, and drops whatever the walk has passed by.
    Outcome Take(Id id, WalkPacer& pace, Folder& into);
    // Drops the plan: the request is over. Waits for no read.
    void DropAll();

    // Folder reads under way in this process, a stuck one included: a program
    // about to end does not wait for them (its exit handlers might). Once it
    // reads 0, no helper calls a reader again until a new read is asked for.
    static int ReadsUnderWay();

    // For tests: how many helpers were started; and waits until none reads.
    int HelpersStarted() const;
    void WaitIdle();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
