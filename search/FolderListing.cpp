/*
 * Reads a folder's records buffer by buffer into packed name bytes and small entries, and orders
 * them by folded name. Go drives it: each record passes Admit, which filters and marks it, and
 * Add, which stores it and sorts each run of 4096 entries as it fills; at the folder's end Merge
 * joins the runs into order_. state_ goes from Reading to Merging to Done, and a whole read given
 * up keeps it, so that Resume carries on with the next buffer or begins the merge again. A failed
 * read, or a filtered one given up, is left empty and Done.
 */
#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <endian.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "DirectoryReader.h"
#include "FolderEnumeration.h"
#include "FolderStatus.h"
#include "Wildcard.h"

namespace quarrow {

namespace {

// A folder this large on disk (tens of thousands of entries) is kept whole.
constexpr off_t kBigFolderBytes = 1 << 20;

// One name folded at a time, by each thread that reads: not in the listing,
// which many kept listings would each carry.
thread_local char folding[utf8::kFoldedMax(NAME_MAX)];

// A null list names nothing.
bool IsListed(const std::vector<std::string>* names, std::string_view name) {
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

// Some file systems leave an entry's type unknown (DT_UNKNOWN) in a folder
// read; the entry itself is asked then, without following a link.
bool IsDirectory(int fd, const dirent64& record) {
    if (record.d_type != DT_UNKNOWN) return record.d_type == DT_DIR;
    struct stat entry {};
    // An entry that cannot be asked, such as one removed since the folder was read, counts as no
    // folder.
    return fstatat(fd, record.d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode);
}

}  // namespace

void FolderListing::Clear() {
    // The blocks are emptied but stay in place, so the next read fills the same memory; Add
    // appends a block only past those already there.
    for (auto& block : entryBlocks_) block.clear();
    bytes_.Clear();
    order_.clear();
    size_ = 0;
    descendables_ = 0;
    state_ = State::Done;
    whole_ = false;
    big_ = false;
    compacted_ = false;
    pattern_ = nullptr;
}

// Copies the first block alone and leaves order_ out, so the listing must be finished and hold at
// most one run: size_ is copied as it is, and with 5000 entries it would reach past the 4096
// copied.
FolderListing FolderListing::Compacted() const {
    FolderListing copy;
    if (!entryBlocks_.empty() && size_ > 0)
        copy.entryBlocks_.emplace_back(entryBlocks_[0].begin(), entryBlocks_[0].end());
    copy.bytes_ = bytes_.Compacted();
    copy.size_ = size_;
    copy.descendables_ = descendables_;
    copy.whole_ = whole_;
    copy.big_ = big_;
    copy.status_ = status_;
    copy.statusKnown_ = statusKnown_;
    copy.selfInode_ = selfInode_;
    copy.readAt_ = readAt_;
    copy.compacted_ = true;
    return copy;
}

// Takes a stored index, as the cursor yields it, not a place in the order; after a merge the two
// differ.
void FolderListing::SetWanted(std::size_t i, bool wanted) {
    auto& flags = At(i).flags;
    flags = wanted ? (flags | kWanted) : (flags & ~kWanted);
}

std::size_t FolderListing::Bytes() const {
    std::size_t bytes = bytes_.Capacity() + order_.capacity() * sizeof(std::uint32_t);
    for (const auto& block : entryBlocks_) bytes += block.capacity() * sizeof(Entry);
    return bytes;
}

FolderListing::Outcome FolderListing::Read(int fd, const struct stat* status, timespec readAt,
                                           const Want& want, const Marks& marks,
                                           const Source& source, WalkPacer* pace) {
    Clear();
    statusKnown_ = status != nullptr;
    status_ = {};
    if (status) status_ = *status;
    selfInode_ = 0;
    readAt_ = readAt;
    pattern_ = want.pattern;
    mask_ = want.mask;
    whole_ = want.pattern == nullptr;
    firstRead_ = true;
    sincePace_ = 0;
    state_ = State::Reading;
    return Go(fd, marks, source, pace);
}

FolderListing::Outcome FolderListing::Resume(int fd, const Marks& marks, const Source& source,
                                             WalkPacer* pace) {
    // A filtered read that was given up has been cleared and is Done, so there is nothing to go on
    // with.
    if (!whole_ || state_ == State::Done) return Outcome::Failed;
    return Go(fd, marks, source, pace);
}

FolderListing::Outcome FolderListing::Go(int fd, const Marks& marks, const Source& source,
                                         WalkPacer* pace) {
    // Only a whole read can be taken up again where it stopped; any other is
    // read anew by whoever asks next.
    const auto givenUp = [this] {
        if (!whole_) Clear();
        return Outcome::GivenUp;
    };
    const bool marked = marks.system || marks.mounts || marks.far;
    while (state_ == State::Reading) {
        // Looked at between buffers only: the records of a buffer already read are all stored by
        // then, so a resumed read misses none.
        if (source.cancel && source.cancel->load(std::memory_order_relaxed)) return givenUp();
        const long got = source.reader.Read(fd, source.buffer.data(), source.buffer.size());
        if (source.answers) source.answers->fetch_add(1, std::memory_order_relaxed);
        if (got < 0) {
            Clear();
            return Outcome::Failed;
        }
        if (got == 0) {
            // Add sorted the runs that filled; only a part-filled last one is left. Of 5000
            // entries, the first 4096 were sorted on the way and the other 904 are sorted here, as
            // run 1.
            if (size_ % kRunEntries != 0) SortRun(size_ / kRunEntries);
            if (Runs() == 1 && size_ > 1) DropRepeatsInRun(0);
            // Set before merging, so that a read given up during the merge skips the reading loop
            // when it is resumed.
            state_ = State::Merging;
            break;
        }
        // Only a folder that fills the first read can be a large one.
        if (firstRead_ && std::size_t(got) + 1024 > source.buffer.size()) {
            // With a buffer of 65536 bytes, a first read of more than 64512 gets here. The margin
            // is there because a batch ends with a whole record, and so mostly a little short of
            // the buffer's end.
            if (!statusKnown_ && source.status) statusKnown_ = source.status->Stat(fd, status_);
            if (statusKnown_ && status_.st_size >= kBigFolderBytes) {
                big_ = true;
                // This turns a filtered read into a whole one before any record of the first
                // buffer is admitted, so nothing has been dropped yet. The entries then come in
                // unwanted, and whoever uses the listing has to match them through SetWanted.
                whole_ = true;
            }
        }
        firstRead_ = false;
        const auto* records = source.buffer.data();
        std::size_t taken = 0;
        for (long at = 0; at < got; ++taken) {
            const auto* record = reinterpret_cast<const dirent64*>(records + at);
            // Records vary in length, and each gives its own.
            at += record->d_reclen;
            if (!Admit(*record, marks, marked, fd)) {
                Clear();
                return Outcome::Failed;
            }
        }
        // Paced a buffer at a time: a resumed read then starts with the next one.
        sincePace_ += taken;
        // The count runs on into Merge, so a pause may fall due soon after the merge begins.
        if (sincePace_ >= kPacedEntries) {
            sincePace_ = 0;
            if (pace && !pace->GoOn(kPacedEntries)) return givenUp();
        }
    }
    if (!Merge(pace)) return givenUp();
    state_ = State::Done;
    pattern_ = nullptr;
    return Outcome::Read;
}

// Returns false only when the name bytes have no room left, which fails the whole read; an entry
// the filter drops returns true.
bool FolderListing::Admit(const dirent64& record, const Marks& marks, bool marked, int fd) {
    const std::string_view name(record.d_name);
    int attr = IsDirectory(fd, record) ? faDirectory : 0;
    if (!name.empty() && name.front() == '.') {
        // "." and ".." get the hidden attribute here too, which keeps them out of the folders to
        // descend into.
        attr |= faHidden;
        if (name.size() == 1) selfInode_ = record.d_ino;
    }
    if (marked && IsListed(marks.system, name)) attr |= faSysFile;
    // The directory attribute must stand alone: one more bit, hidden or system, and the walk stays
    // out.
    const bool descendable = attr == kDescendable;
    bool wanted = false;
    if (!whole_) {
        // The mask is tried before the name is folded, so an entry it drops costs no folding. A
        // descendable folder that fails the mask or the pattern is still kept, only not as wanted.
        const bool passes = PassesMask(attr, mask_);
        if (!passes && !descendable) return true;
        // The view lies in this thread's one folding buffer and holds until the next name is
        // folded; Add copies it before that.
        const std::string_view folded(folding, utf8::FoldInto(name, folding));
        wanted = passes && (pattern_->MatchesAll() || pattern_->MatchesFolded(folded));
        if (!wanted && !descendable) return true;
        return Add(name, folded, attr, wanted, record.d_ino, marked ? &marks : nullptr);
    }
    const std::string_view folded(folding, utf8::FoldInto(name, folding));
    return Add(name, folded, attr, wanted, record.d_ino, marked ? &marks : nullptr);
}

// Packs inode (folders only), counted name and folded name (only if it differs) in one piece. A
// folder with a name of 4 bytes and another 4 as its folded form takes 8 for the inode, the
// counted name, then 4, with keyLength 4.
bool FolderListing::Add(std::string_view name, std::string_view folded, int attr, bool wanted,
                        ino_t ino, const Marks* marks) {
    // Most names are their own folded form: stored once. Only folders keep
    // their inode numbers, which only the walk's way into them asks for.
    if (folded == name) folded = {};
    const bool folder = (attr & faDirectory) != 0;
    const std::size_t inodeBytes = folder ? sizeof ino : 0;
    const std::size_t length = inodeBytes + ByteBlocks::CountedBytes(name.size()) + folded.size();
    if (!bytes_.Fits(length)) return false;
    Entry entry;
    char* at = bytes_.Extend(length, entry.name);
    if (folder) {
        std::memcpy(at, &ino, sizeof ino);
        at += sizeof ino;
        // The reference is moved past the inode to the counted name, where NameOf expects it;
        // Inode steps back by the same size.
        entry.name += ByteBlocks::Ref(sizeof ino);
    }
    at = ByteBlocks::PutCounted(at, name);
    if (!folded.empty()) std::memcpy(at, folded.data(), folded.size());
    entry.keyLength = std::uint16_t(folded.size());
    entry.attr = std::uint8_t(attr);
    if (attr == kDescendable) ++descendables_;
    entry.flags = (wanted ? kWanted : 0) | (folder ? kInode : 0);
    if (marks && IsListed(marks->mounts, name)) entry.flags |= kMountPoint;
    if (marks && IsListed(marks->far, name)) entry.flags |= kFar;
    const std::size_t run = size_ / kRunEntries;
    if (run == entryBlocks_.size()) {
        entryBlocks_.emplace_back();
        // The first block grows as needed, so a small folder takes little memory; a later one will
        // probably fill and gets its full size at once.
        if (run > 0) entryBlocks_.back().reserve(kRunEntries);
    }
    entryBlocks_[run].push_back(entry);
    if (++size_ % kRunEntries == 0) SortRun(run);
    return true;
}

ino_t FolderListing::Inode(std::size_t i) const {
    const Entry& entry = At(i);
    if ((entry.flags & kInode) == 0) return 0;
    ino_t ino;
    // Copied out byte by byte, as the number may lie at an address not aligned for it.
    std::memcpy(&ino, bytes_.At(entry.name) - sizeof ino, sizeof ino);
    return ino;
}

// Zeros fill up a short name, and the first byte ends up highest, so comparing numbers compares
// bytes: "ab" gives 0x6162000000000000 and 0. Names alike in their first sixteen bytes get equal
// keys and are left to Less.
FolderListing::Key FolderListing::KeyOf(const Entry& e) const {
    // As two big-endian numbers.
    const std::string_view folded = Folded(e);
    unsigned char start[16] = {};
    std::memcpy(start, folded.data(), std::min<std::size_t>(folded.size(), sizeof start));
    Key key;
    std::memcpy(&key.start, start, 8);
    std::memcpy(&key.next, start + 8, 8);
    key.start = be64toh(key.start);
    key.next = be64toh(key.next);
    return key;
}

// Keys are worked out as a run is sorted rather than kept with every entry.
void FolderListing::SortRun(std::size_t run) {
    struct Keyed {
        Key key;
        Entry entry;
    };
    auto& block = entryBlocks_[run];
    // Kept by each thread from run to run, so that sorting does not allocate every time.
    thread_local std::vector<Keyed> keyed;
    keyed.clear();
    for (const Entry& entry : block) keyed.push_back({KeyOf(entry), entry});
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return Less(a.entry, b.entry);
    });
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = keyed[i].entry;
}

// A folder read racing with renames in it can meet a name twice.
void FolderListing::DropRepeatsInRun(std::size_t run) {
    // Needs a sorted run, where equal names are neighbours, and one that is the only run: At finds
    // entry i in block i / 4096, so a shortened run before another would shift every index after
    // it.
    auto& block = entryBlocks_[run];
    const auto end = std::unique(block.begin(), block.end(),
                                 [this](const Entry& a, const Entry& b) { return SameName(a, b); });
    size_ -= std::size_t(block.end() - end);
    block.erase(end, block.end());
}

bool FolderListing::Less(const Entry& a, const Entry& b) const {
    if (const int order = Folded(a).compare(Folded(b)); order != 0) return order < 0;
    return NameOf(a) < NameOf(b);
}

bool FolderListing::Merge(WalkPacer* pace) {
    // A merge given up part way starts over from the first entry.
    order_.clear();
    if (Runs() < 2) return true;
    // Each run's next entry, its key, and the run's end.
    struct Head {
        Key key;
        std::uint32_t next;
        std::uint32_t end;
    };
    std::vector<Head> heads;
    // For 10000 entries the heads cover 0 to 4096, 4096 to 8192 and 8192 to 10000.
    for (std::size_t start = 0; start < size_; start += kRunEntries)
        heads.push_back({KeyOf(At(start)), std::uint32_t(start),
                         std::uint32_t(std::min(start + kRunEntries, size_))});
    // Reversed on purpose: the heap functions bring the greatest to the front, which here has to
    // be the earliest name.
    const auto later = [this](const Head& a, const Head& b) {
        if (a.key != b.key) return b.key < a.key;
        return Less(At(b.next), At(a.next));
    };
    std::make_heap(heads.begin(), heads.end(), later);
    order_.reserve(size_);
    Key lastKey{};
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& head = heads.back();
        const std::uint32_t next = head.next++;
        // Equal names have equal keys, so the names themselves are compared only when the keys
        // agree. A repeat stays stored but gets no place in the order.
        if (order_.empty() || head.key != lastKey || !SameName(At(order_.back()), At(next))) {
            order_.push_back(next);
            lastKey = head.key;
        }
        if (head.next == head.end) {
            heads.pop_back();
        } else {
            // The run comes up again a while later: its name after this one
            // is on its way meanwhile.
            if (head.next + 1 < head.end) __builtin_prefetch(bytes_.At(At(head.next + 1).name));
            // The head may change only while it is out of the heap, between pop_heap and
            // push_heap.
            head.key = KeyOf(At(head.next));
            std::push_heap(heads.begin(), heads.end(), later);
        }
        if (++sincePace_ >= kPacedEntries) {
            sincePace_ = 0;
            if (pace && !pace->GoOn(kPacedEntries)) return false;
        }
    }
    return true;
}

}  // namespace quarrow
