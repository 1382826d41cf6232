#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <ctime>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteBlocks.h"
#include "Utf8.h"

namespace quarrow {

class DirectoryReader;
class Wildcard;

// The entries of one folder that a walk can use: those that match the name
// pattern and pass the mask it was read for, and the folders it may descend
// into (neither hidden nor system), ordered by name ignoring case, ties by
// bytes. Everything else is dropped as it is read. A large folder is read in
// pieces, each run of entries sorted as it fills, and the runs are then merged
// into one order, so that no step between two calls of the pacer takes more
// than a few thousand entries' work.
class FolderListing {
public:
    struct Want {
        const Wildcard& pattern;
        int mask;
    };
    // The names in the folder that are system folders or mount points.
    struct Marks {
        const std::vector<std::string>* system = nullptr;
        const std::vector<std::string>* mounts = nullptr;
    };
    enum class Outcome { Read, Failed, GivenUp };

    // Reads the folder open as `fd` (not taken over). `goOn` is asked every
    // few thousand entries; false gives the read up.
    Outcome Read(int fd, const Want& want, const Marks& marks, DirectoryReader& reader,
                 std::vector<char>& buffer, const std::function<bool()>& goOn);
    void Clear();

    std::size_t Size() const { return size_; }
    std::string_view Name(std::size_t i) const { return bytes_.View(At(i).name, At(i).nameLength); }
    // The name case-folded (utf8::AppendFolded), as patterns match it.
    std::string_view FoldedName(std::size_t i) const {
        return {bytes_.At(At(i).name) + At(i).nameLength, At(i).keyLength};
    }
    int Attr(std::size_t i) const { return At(i).attr; }
    // Passed the mask and pattern the folder was read for.
    bool Wanted(std::size_t i) const { return (At(i).flags & kWanted) != 0; }
    bool IsMountPoint(std::size_t i) const { return (At(i).flags & kMountPoint) != 0; }
    ino_t Inode(std::size_t i) const { return At(i).ino; }
    // The memory the listing holds beyond what a folder of ordinary size needs.
    bool Large() const { return entryBlocks_.size() > 1 || bytes_.Large(); }

    // A folder of tens of thousands of entries is kept whole: every entry, in
    // order, so that a later search of the same folder with another pattern
    // can use the read while the folder has not changed (Unchanged).
    bool Whole() const { return whole_; }
    // The folder open as `fd` is as it was when read: same identity, same
    // times and size, and the read began well after its last change of
    // entries (a folder's times are coarse: a change soon after another may
    // not show in them).
    bool Unchanged(int fd) const;

    // Yields the entries' indices in order; a listing serves any number.
    class Cursor {
    public:
        void Start(const FolderListing& /*listing*/) { next_ = 0; }
        bool Next(const FolderListing& listing, std::size_t& index) {
            if (next_ >= listing.Size()) return false;
            index = listing.order_.empty() ? next_ : listing.order_[next_];
            ++next_;
            return true;
        }

    private:
        std::size_t next_ = 0;
    };

private:
    enum Flag : std::uint8_t { kWanted = 1, kMountPoint = 2 };
    struct Entry {
        // The folded name's first sixteen bytes, which order most pairs at once.
        std::uint64_t keyStart;
        std::uint64_t keyNext;
        ino_t ino;
        ByteBlocks::Ref name;  // its bytes, and the folded name right after them
        std::uint16_t nameLength;
        std::uint16_t keyLength;
        std::uint8_t attr;
        std::uint8_t flags;
    };
    // Entries and bytes live in blocks that never grow past a fixed size, so
    // that no append copies what a large folder has stored so far (a copy of
    // tens of megabytes holds events back for tens of milliseconds). A block of
    // entries is a run.
    static constexpr std::size_t kRunEntries = 4096;

    const Entry& At(std::size_t i) const { return entryBlocks_[i / kRunEntries][i % kRunEntries]; }
    std::size_t Runs() const { return (size_ + kRunEntries - 1) / kRunEntries; }
    bool Less(std::size_t a, std::size_t b) const { return Less(At(a), At(b)); }
    bool Less(const Entry& a, const Entry& b) const;
    bool Merge(std::size_t& sincePace, const std::function<bool()>& goOn);
    void Add(std::string_view name, std::string_view folded, int attr, std::uint8_t flags,
             ino_t ino);
    void SortRun(std::size_t run);

    std::vector<std::vector<Entry>> entryBlocks_;
    std::vector<std::uint32_t> order_;  // the runs merged; empty for a folder of one run
    ByteBlocks bytes_;
    bool whole_ = false;
    struct stat status_ {};  // of a whole folder, when its read began
    timespec readAt_{};
    std::size_t size_ = 0;
    char folded_[utf8::kFoldedMax(NAME_MAX)];  // one name at a time
};

}  // namespace quarrow
