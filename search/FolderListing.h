#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "ByteBlocks.h"
#include "FolderEnumeration.h"
#include "Utf8.h"

struct dirent64;

namespace quarrow {

class DirectoryReader;
class FolderStatus;
class WalkPacer;
class Wildcard;

// The entries of one folder, ordered by name ignoring case, ties by bytes,
// each name once.
//
// A read either keeps the whole folder, or only what a walk can use: the
// entries that pass the mask and match the pattern it was read for, and the
// folders it may descend into (neither hidden nor system); everything else is
// dropped as it is read. Reads ahead of the walk, and reads of folders of
// tens of thousands of entries, keep the whole folder.
//
// A large folder is read in pieces, each run of entries sorted as it fills,
// and the runs are then merged into one order, so that no step between two
// calls of the pacer takes more than a few thousand entries' work. A whole
// read given up half way can be resumed where it stopped.
class FolderListing {
public:
    // What a read keeps: `pattern` null for the whole folder.
    struct Want {
        const Wildcard* pattern = nullptr;
        int mask = 0;
    };
    // The names in the folder that are system folders, mount points, and
    // mount points of far file systems.
    struct Marks {
        const std::vector<std::string>* system = nullptr;
        const std::vector<std::string>* mounts = nullptr;
        const std::vector<std::string>* far = nullptr;
    };
    // Where records come from, a buffer of the read's own (reads run on
    // several threads), a flag looked at before each batch for a read no one
    // may want any more, the status for a folder that may be big, and a
    // count of the reader's answers, by which one that does not answer is told.
    struct Source {
        DirectoryReader& reader;
        std::vector<char>& buffer;
        const std::atomic<bool>* cancel = nullptr;
        FolderStatus* status = nullptr;
        std::atomic<unsigned>* answers = nullptr;
    };
    enum class Outcome { Read, Failed, GivenUp };
    // The size of the buffer a read's records come in, the walk's and the
    // helpers' alike: a folder that fills its first one may be a big one.
    static constexpr std::size_t kReadBuffer = 64 * 1024;

    // Reads the folder open as `fd` (not taken over), at the time `readAt`,
    // with its status taken just before, or null where it was not (it is
    // then asked for only if the folder turns out big enough to keep).
    // `pace` (may be null) is told of every few thousand entries; when it
    // says no, the read is given up.
    Outcome Read(int fd, const struct stat* status, timespec readAt, const Want& want,
                 const Marks& marks, const Source& source, WalkPacer* pace);
    // Goes on with a whole read that was given up, from where it stopped;
    // `fd` is the one it was reading.
    Outcome Resume(int fd, const Marks& marks, const Source& source, WalkPacer* pace);
    bool Unfinished() const { return state_ != State::Done; }
    void Clear();

    // How many entries the order holds (stored entries are indexed by the cursor).
    std::size_t Size() const { return order_.empty() ? size_ : order_.size(); }
    std::string_view Name(std::size_t i) const { return NameOf(At(i)); }
    // The name case-folded (utf8::AppendFolded), as patterns match it.
    std::string_view FoldedName(std::size_t i) const { return Folded(At(i)); }
    // Where the name's bytes lie, for a host that keeps them past the walk:
    // offered only by a listing worth keeping, whose bytes are kept anyway.
    KeptPiece Kept(std::size_t i) const { return big_ ? bytes_.Kept(At(i).name) : KeptPiece{}; }
    int Attr(std::size_t i) const { return At(i).attr; }
    // Passed the mask and matched the pattern it was last read or matched for.
    bool Wanted(std::size_t i) const { return (At(i).flags & kWanted) != 0; }
    void SetWanted(std::size_t i, bool wanted);
    bool IsMountPoint(std::size_t i) const { return (At(i).flags & kMountPoint) != 0; }
    // A mount point of a far file system: only helpers may open it.
    bool IsFar(std::size_t i) const { return (At(i).flags & kFar) != 0; }
    // The inode number the folder read gave a folder (some file systems make
    // it up); 0 for an entry that is no folder.
    ino_t Inode(std::size_t i) const;
    // A folder the walk may descend into: neither hidden nor system.
    bool IsDescendable(std::size_t i) const { return At(i).attr == kDescendable; }
    std::size_t Descendables() const { return descendables_; }

    // Every entry of the folder is here, not only what one pattern wanted.
    bool Whole() const { return whole_; }
    // Large enough to be worth keeping for the next search of the same folder.
    bool WorthKeeping() const { return big_; }
    // The folder's status when its read began, where it was taken, and
    // when that was.
    bool StatusKnown() const { return statusKnown_; }
    const struct stat& Status() const { return status_; }
    // The inode number of its "." entry, the folder's own; 0 where the read gave none.
    ino_t SelfInode() const { return selfInode_; }
    timespec ReadAt() const { return readAt_; }
    // The memory the listing holds, and whether it holds more than a folder
    // of ordinary size needs.
    std::size_t Bytes() const;
    bool HoldsMuchMemory() const { return entryBlocks_.size() > 1 || bytes_.Large(); }
    // A finished listing that holds no more than ordinary memory, copied into
    // as little as it needs, for one kept long.
    FolderListing Compacted() const;
    bool IsCompacted() const { return compacted_; }

    // Yields the entries' indices in order; a listing serves any number.
    class Cursor {
    public:
        void Start() { next_ = 0; }
        bool Next(const FolderListing& listing, std::size_t& index) {
            if (next_ >= listing.Size() || listing.state_ != State::Done) return false;
            if (listing.order_.empty()) {
                index = next_;
            } else {
                index = listing.order_[next_];
                listing.FetchAhead(next_);
            }
            ++next_;
            return true;
        }

    private:
        std::size_t next_ = 0;
    };

private:
    enum Flag : std::uint8_t { kWanted = 1, kMountPoint = 2, kFar = 4, kInode = 8 };
    static constexpr int kDescendable = faDirectory;  // the directory attribute alone
    enum class State : std::uint8_t { Done, Reading, Merging };
    // A folder's inode number, where kept, lies in the bytes right before
    // its counted name, and the folded name, where it is not the name
    // itself, right after.
    struct Entry {
        ByteBlocks::Ref name;
        std::uint16_t keyLength;  // 0: the folded name is the name itself
        std::uint8_t attr;
        std::uint8_t flags;
    };
    // The folded name's first sixteen bytes, which order most pairs at once.
    struct Key {
        std::uint64_t start;
        std::uint64_t next;
        bool operator==(const Key&) const = default;
        bool operator<(const Key& o) const {
            return start != o.start ? start < o.start : next < o.next;
        }
    };
    // Entries live in blocks that never grow past a fixed size, like the
    // names' bytes. A block of entries is a run.
    static constexpr std::size_t kRunEntries = 4096;

    Entry& At(std::size_t i) { return entryBlocks_[i / kRunEntries][i % kRunEntries]; }
    const Entry& At(std::size_t i) const { return entryBlocks_[i / kRunEntries][i % kRunEntries]; }
    std::size_t Runs() const { return (size_ + kRunEntries - 1) / kRunEntries; }
    std::string_view NameOf(const Entry& e) const { return ByteBlocks::Counted(bytes_.At(e.name)); }
    std::string_view Folded(const Entry& e) const {
        const std::string_view name = NameOf(e);
        return e.keyLength == 0 ? name : std::string_view(name.data() + name.size(), e.keyLength);
    }
    Key KeyOf(const Entry& e) const;
    // Runs merged, entries in order lie far apart: the entry some places
    // ahead of the cursor, and the name of one nearer, are fetched early.
    void FetchAhead(std::size_t next) const {
        constexpr std::size_t kEntryAhead = 16, kNameAhead = 8;
        if (next + kEntryAhead < order_.size()) __builtin_prefetch(&At(order_[next + kEntryAhead]));
        if (next + kNameAhead < order_.size())
            __builtin_prefetch(bytes_.At(At(order_[next + kNameAhead]).name));
    }
    // Past equal keys.
    bool Less(const Entry& a, const Entry& b) const;
    bool SameName(const Entry& a, const Entry& b) const { return NameOf(a) == NameOf(b); }
    Outcome Go(int fd, const Marks& marks, const Source& source, WalkPacer* pace);
    bool Admit(const struct dirent64& record, const Marks& marks, bool marked, int fd);
    bool Merge(WalkPacer* pace);
    bool Add(std::string_view name, std::string_view folded, int attr, bool wanted, ino_t ino,
             const Marks* marks);
    void SortRun(std::size_t run);
    void DropRepeatsInRun(std::size_t run);

    std::vector<std::vector<Entry>> entryBlocks_;
    std::vector<std::uint32_t> order_;  // the runs merged; empty for a folder of one run
    ByteBlocks bytes_;
    std::size_t size_ = 0;
    std::size_t descendables_ = 0;
    State state_ = State::Done;
    bool whole_ = false;
    bool big_ = false;
    bool compacted_ = false;
    const Wildcard* pattern_ = nullptr;  // while a filtered read runs
    int mask_ = 0;
    bool firstRead_ = true;
    std::size_t sincePace_ = 0;
    struct stat status_ {};
    bool statusKnown_ = false;
    ino_t selfInode_ = 0;
    timespec readAt_{};
};

}  // namespace quarrow
