/*
 * Keeps the folders on a walk's path as a stack of nodes over shared records, and keeps some of
 * their reads for a later search. Place finds or makes the node for a path, Open gives it a pinned
 * descriptor until ReadDone, and Accept or Unreadable settles whether its read counts. Once its
 * last enumeration is closed and no subfolder phase is waiting, Trim takes nodes off the deep end
 * through DropTop, which offers finished reads to the listing store; GiveUp offers it an
 * interrupted one. TakeKept later moves such a read back into a node if the folder's status still
 * matches. The records' lock is let go while a folder is being opened, and pins hold the
 * descriptors in use meanwhile.
 */
#include "FolderChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "FolderOpen.h"
#include "PathText.h"

namespace quarrow {

namespace {

// Reads errno, so it must come right after the failed open, before another call can change it.
// EMFILE is the process's own limit, ENFILE the whole system's.
bool OutOfDescriptors() {
    return errno == EMFILE || errno == ENFILE;
}

long long Nanoseconds(const timespec& t) {
    return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The access time is left out on purpose of the comparison: reading a folder can move it, and a
// kept read would then never match.
bool SameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
           Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

// The read began long enough after the folder's last change, by its file
// system's time step, that any later change gets other times.
bool Settled(const FolderListing& kept, long timeStep) {
    // With a step of 10 ms the wait is one second, as 2 * 10 ms is less; with a step of one second
    // it is two. A folder changed at 100.0 s and read at 101.5 s is settled in the first case and
    // not in the second.
    const struct stat& status = kept.Status();
    const long long changed = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
    return Nanoseconds(kept.ReadAt()) - changed >= std::max(1'000'000'000L, 2 * timeStep);
}

// Only a folder its parent's read names by a true number is found by it.
bool Named(const FolderCheck::Expected& expected) {
    // At a mount point the parent's read gives the number of the folder covered by the mount, not
    // of the one mounted there.
    return !expected.first && expected.parentKind.realInodes && !expected.mountPoint &&
           expected.inode != 0;
}

}  // namespace

// Clear leaves folders with an enumeration still open, and those above them, on the chain. Their
// records are released here, deepest first.
FolderChain::~FolderChain() {
    Clear();
    FolderRecords::Lock lock(*records_);
    while (depth_ > 0) {
        ChainFolder& node = *chain_[--depth_];
        if (node.record_) records_->Release(*node.record_);
    }
}

// The node returned is either the new top of the chain or one in beside_. On the chain, what no
// longer lies above `folder` is dropped first, so the node it had for the same path is replaced
// and not reused.
ChainFolder& FolderChain::Place(std::string_view folder) {
    Trim();
    // Mostly the new folder lies right below the deepest one: one comparison.
    std::size_t common = std::min(folder.size(), path_.size());
    if (folder.compare(0, common, path_, 0, common) != 0) {
        common = std::size_t(
            std::mismatch(folder.begin(), folder.begin() + std::ptrdiff_t(common), path_.begin())
                .first -
            folder.begin());
    }
    // The chain folders that stay: those above the new one.
    std::size_t keep = depth_;
    // With "/a/", "/a/b/" and "/a/b/c/" on the chain and "/a/b/d/" asked for, 5 characters are
    // common: the end at 7 is dropped, the end at 5 stays, and `keep` is 2. A prefix followed by
    // another slash is not taken as a parent, as the name below it would begin with "/".
    while (keep > 0) {
        const std::size_t end = chain_[keep - 1]->end_;
        if (end <= common && end < folder.size() && folder[end] != '/') break;
        --keep;
    }
    // A folder that would have to leave is still being enumerated. The chain stays as it is, and
    // the new folder gets a record without a parent, opened by its whole path.
    for (std::size_t i = keep; i < depth_; ++i) {
        if (chain_[i]->handles_ > 0) {
            auto& node = beside_.emplace_back(std::make_unique<ChainFolder>());
            node->chained_ = false;
            FolderRecords::Lock lock(*records_);
            node->record_ = &records_->Make(nullptr);
            node->record_->byPath = true;
            node->record_->path.assign(folder);
            return *node;
        }
    }
    while (depth_ > keep) DropTop();
    // A new first folder: the real path of the last one must not name its records.
    if (depth_ == 0) firstReal_.clear();
    // Nodes are held by pointer and reused at the same depth, so index_ is set once and references
    // last when chain_ grows.
    if (depth_ == chain_.size()) {
        chain_.push_back(std::make_unique<ChainFolder>());
        chain_.back()->index_ = depth_;
    }
    ChainFolder* parent = depth_ > 0 ? chain_[depth_ - 1].get() : nullptr;
    ChainFolder& node = *chain_[depth_++];
    node.end_ = folder.size();
    node.lastGiven_ = node.lastOrdinal_ = ChainFolder::kNone;
    node.named_ = node.readable_ = node.guarded_ = false;
    path_.resize(parent ? parent->end_ : 0);
    path_.append(folder.substr(path_.size()));
    std::size_t entry = ChainFolder::kNone;  // where the walk enters it in its order
    // The parent's last handed out entry counts only if its name is the one asked for; the caller
    // may ask for another folder out of order.
    if (parent && parent->lastGiven_ != ChainFolder::kNone) {
        std::string_view name = PathOf(node).substr(parent->end_);
        name.remove_suffix(1);
        if (parent->Listing().Name(parent->lastGiven_) == name) entry = parent->lastGiven_;
    }
    FolderRecords::Lock lock(*records_);
    FolderRecord* record = nullptr;
    if (entry != ChainFolder::kNone) {
        // The walk enters it in its order: the plan's record, if it made one.
        record = parent->record_->Child(parent->lastOrdinal_);
        // A child with this ordinal may stand for another entry, so the entry is compared too.
        // Hold takes the chain's own share in the plan's record, which the Release in DropTop
        // gives back.
        if (record && record->entry == entry && record->planned) {
            records_->Hold(*record);
            records_->Plan().Enter(*records_, *record);
        } else {
            record = &records_->Make(parent->record_, std::uint32_t(entry));
            record->ordinal = std::uint32_t(parent->lastOrdinal_);
        }
    } else if (parent) {
        // The path below the parent can span several levels: with "/a/" on the chain and "/a/b/c/"
        // asked for, it is "b/c".
        record = &records_->Make(parent->record_);
        std::string_view below = PathOf(node).substr(parent->end_);
        below.remove_suffix(1);
        record->path.assign(below);
    } else {
        record = &records_->Make(nullptr);
        record->byPath = true;
        record->path.assign(folder);
    }
    node.record_ = record;
    return node;
}

// Hands the read over once: the named mark is cleared, so a second call finds nothing until Accept
// or Unreadable sets it again.
ChainFolder* FolderChain::NamedTop(std::string_view folder) {
    if (depth_ == 0) return nullptr;
    ChainFolder& top = *chain_[depth_ - 1];
    if (!top.named_ || top.handles_ > 0 || top.end_ != folder.size() || path_ != folder)
        return nullptr;
    top.named_ = false;
    // An unreadable folder leaves the chain here and its record is released. The node itself
    // remains in chain_ as a spare, so the caller can still ask Readable, which says false, but
    // must not touch its record.
    if (!top.readable_) Trim();
    return &top;
}

// A node beside gets kNone from IndexOf, which is never below depth_, and so null as well.
ChainFolder* FolderChain::Parent(const ChainFolder& node) {
    const std::size_t index = IndexOf(node);
    return index > 0 && index < depth_ ? chain_[index - 1].get() : nullptr;
}

// A node dropped from the chain keeps its index_, but that is no longer below depth_, so it counts
// as absent.
std::size_t FolderChain::IndexOf(const ChainFolder& node) const {
    return node.chained_ && node.index_ < depth_ ? node.index_ : ChainFolder::kNone;
}

// A view into path_: it ends with the next change of the chain. It means nothing for a node
// beside, whose end_ stays 0.
std::string_view FolderChain::PathOf(const ChainFolder& node) const {
    return std::string_view(path_).substr(0, node.end_);
}

// Below the first folder no link is followed: its names lead on from there.
std::string FolderChain::RealPathOf(const ChainFolder& node) const {
    // If "/link/" leads to "/data", the node "/link/a/b/" gives "/data/a/b". An empty result means
    // unknown, and the store drops a read with an unknown path at the next change of mounts.
    if (firstReal_.empty() || chain_.empty()) return {};
    std::string real = firstReal_;
    std::string_view below = PathOf(node).substr(chain_[0]->end_);
    if (below.empty()) return real;
    below.remove_suffix(1);
    if (real != "/") real += '/';
    return real.append(below);
}

void FolderChain::SetFirstReal(int fd) {
    // Once a walk: the first folder opened again, for want of descriptors,
    // is no second search of its tree.
    if (!firstReal_.empty()) return;
    // Within may throw away what the store keeps of another tree, so it has to run before reads of
    // this walk are put in.
    firstReal_ = quarrow::RealPathOf(fd);
    store_.Within(firstReal_);
}

// Kept descriptors only save path lookups: where the process has none left,
// all not in use go, and the open is tried again.
template <class Opening>
int FolderChain::WithDescriptors(Opening open) {
    // Call it without the records' lock, which it takes itself. Only a second failure for want of
    // descriptors counts as a shortage; other errors go back to the caller at once.
    int fd = open();
    if (fd >= 0 || !OutOfDescriptors()) return fd;
    {
        FolderRecords::Lock lock(*records_);
        records_->Descriptors().GiveUpAll(records_->Closing());
    }
    fd = open();
    if (fd < 0 && OutOfDescriptors()) ++shortages_;
    return fd;
}

// On success the node's record stays pinned until ReadDone. On failure it has no pin, and there is
// no ReadDone to match.
bool FolderChain::Open(ChainFolder& node, bool statusOnly) {
    FolderRecord& record = *node.record_;
    DescriptorCache& descriptors = records_->Descriptors();
    FolderRecords::Lock lock(*records_);
    // The record found comes back pinned, which keeps its descriptor open while the lock is let go
    // for the open below.
    FolderRecord* base = DescriptorCache::NearestOpen(record, descriptors);
    lock.Unlock();
    // By its path: the first folder, one beside, or the first again where it
    // gave its own back.
    if (FolderRecord* top = record.byPath ? &record : base ? nullptr : chain_[0]->record_) {
        const int fd = WithDescriptors([top] { return OpenStart(top->path); });
        if (fd < 0) return false;
        const bool own = top == chain_[0]->record_ && node.chained_;
        lock.Relock();
        descriptors.Pin(*top);
        descriptors.Keep(*top, fd, own, records_->Closing());
        if (own) SetFirstReal(fd);
        lock.Unlock();
        // The folder wanted was opened by its path, and its pin is left for ReadDone. Otherwise
        // the first folder now serves as the base, and its pin is undone after the open below it.
        if (top == &record) return true;
        base = top;
    }
    // Mostly right below its parent: its name alone.
    const std::string names = base == record.parent ? std::string() : NamesBelow(base, record);
    const std::string_view below = names.empty() ? record.Name() : std::string_view(names);
    const int fd = WithDescriptors(
        [base, below, statusOnly] { return OpenBelow(base->fd, below, statusOnly); });
    lock.Relock();
    // Undone before the result is looked at, so that a failed open does not leave the base pinned.
    descriptors.Unpin(*base, records_->Closing());
    if (fd < 0) return false;
    descriptors.Pin(record);
    descriptors.Keep(record, fd, false, records_->Closing());
    return true;
}

bool FolderChain::StatBelowParent(ChainFolder& node, FolderStatus& status, struct stat& found) {
    FolderRecord& record = *node.record_;
    const std::string_view name = record.Name();
    // The length check keeps the copy and its terminator within the buffer of NAME_MAX + 1 bytes.
    if (record.entry == FolderRecord::kNoEntry || name.size() > NAME_MAX) return false;
    FolderRecords::Lock lock(*records_);
    FolderRecord* base = DescriptorCache::NearestOpen(record, records_->Descriptors());
    if (!base) return false;
    lock.Unlock();
    char terminated[NAME_MAX + 1];
    name.copy(terminated, name.size());
    terminated[name.size()] = '\0';
    // The nearest open record may lie further up, where this one name would point elsewhere.
    // Nothing is asked then, but its pin still has to be undone.
    const bool asked = base == record.parent && status.StatBelow(base->fd, terminated, found);
    lock.Relock();
    records_->Descriptors().Unpin(*base, records_->Closing());
    return asked;
}

void FolderChain::ReadDone(ChainFolder& node) {
    FolderRecords::Lock lock(*records_);
    records_->Descriptors().Unpin(*node.record_, records_->Closing());
}

void FolderChain::ReadAhead(ChainFolder& node, bool keepDescriptor) {
    FolderRecord& record = *node.record_;
    FolderRecords::Lock lock(*records_);
    // Only a descriptor marked as the walk's own is dealt with; a record without one is left as it
    // is.
    if (!record.own) return;
    if (keepDescriptor && IndexOf(node) == 0) {
        SetFirstReal(record.fd);
    } else {
        records_->Close(records_->Descriptors().Remove(record));
    }
}

// The folder need not be open: its identity is put together from the parent's device and the inode
// number in the parent's read, which is why Named must hold.
bool FolderChain::HasKept(const FolderCheck::Expected& expected) const {
    return Named(expected) && store_.Has({expected.parent.dev, expected.inode});
}

// The pointer leads into the store and holds only until that read is served, replaced or dropped.
const FolderListing* FolderChain::KeptRead(const FolderCheck::Expected& expected) const {
    return Named(expected) ? store_.Done({expected.parent.dev, expected.inode}) : nullptr;
}

// Works from the status found on the folder itself, so it also serves folders that Named refuses,
// such as the first one.
ListingStore::Found FolderChain::TakeKept(ChainFolder& node) {
    if (!node.chained_ || !node.Checked().statusKnown) return ListingStore::Found::None;
    FolderRecords::Lock lock(*records_);
    return store_.Serve(*node.record_, node.Checked().status);
}

void FolderChain::GiveUp(ChainFolder& node) {
    FolderRecords::Lock lock(*records_);
    // Keep moves the listing and the descriptor out of the record, if the store takes them. The
    // listing is emptied afterwards in either case.
    if (node.chained_ && node.Listing().Unfinished()) store_.Keep(*node.record_, RealPathOf(node));
    node.Listing() = FolderListing();
}

void FolderChain::MountsChanged(const std::vector<Mount>& changed) {
    FolderRecords::Lock lock(*records_);
    store_.DropAtOrAbove(changed);
}

// The guard's path is a stack popped as the chain shrinks, so a node beside is not put on it. When
// the push is refused, guarded_ stays false and DropTop pops nothing.
bool FolderChain::Accept(ChainFolder& node, bool named) {
    if (node.chained_) {
        if (!guard_.Push(node.Checked().identity)) return false;
        node.guarded_ = true;
    }
    node.readable_ = true;
    node.named_ = named && node.chained_;
    return true;
}

void FolderChain::Unreadable(ChainFolder& node, bool named) {
    node.readable_ = false;
    CloseDescriptor(node);
    if (named && node.chained_) {
        node.named_ = true;
    } else {
        // This destroys a node that lies beside, so `node` must not be used after it.
        Drop(node);
    }
}

// A node beside is destroyed with its last enumeration, and the caller's reference with it.
void FolderChain::Closed(ChainFolder& node) {
    if (--node.handles_ > 0) return;
    if (!node.chained_) {
        Drop(node);
        return;
    }
    if (node.named_) {
        // Its subfolder phase may follow, and take the read up; only a
        // folder with subfolders needs its descriptor for what comes below.
        if (node.Listing().Descendables() == 0) CloseDescriptor(node);
        return;
    }
    // Trim stops at a deeper folder still in use and then does not reach this one, so its
    // descriptor is closed here first.
    CloseDescriptor(node);
    Trim();
}

void FolderChain::PlanBelow(const ChainFolder* entering) {
    // Needs a folder on the chain, and `entering`, if given, must lie below another one: from
    // index 0 the subtraction would wrap round.
    const std::size_t last = (entering ? IndexOf(*entering) : depth_) - 1;
    FolderRecords::Lock lock(*records_);
    ReadPlan& plan = records_->Plan();
    plan.SetTop(chain_[0]->record_);
    for (std::size_t i = 0; i <= last; ++i) {
        ChainFolder& node = *chain_[i];
        FolderRecord& record = *node.record_;
        if (!record.children.empty()) continue;  // read ahead: planned already
        const std::size_t given = node.lastOrdinal_;
        if (i == last) {
            if (entering) {
                // Starts at the folder being entered and includes its read; without `entering`,
                // the deepest folder's subfolders are planned from the first.
                plan.Expect(*records_, record, std::uint32_t(given), entering->record_, true);
            } else {
                plan.Expect(*records_, record, 0);
            }
            continue;
        }
        // The subfolders still to come, behind the one the walk is in.
        const FolderRecord& below = *chain_[i + 1]->record_;
        if (given != ChainFolder::kNone && below.parent == &record &&
            below.entry != FolderRecord::kNoEntry) {
            plan.Expect(*records_, record, std::uint32_t(given), chain_[i + 1]->record_, false);
        } else {
            // The folder below was not entered through this listing, so there is no record to tie
            // the plan to. If ordinal 3 was the last handed out, planning begins at 4; if none
            // was, at 0.
            plan.Expect(*records_, record,
                        given == ChainFolder::kNone ? 0 : std::uint32_t(given + 1));
        }
    }
}

void FolderChain::CloseDescriptor(ChainFolder& node) {
    FolderRecord& record = *node.record_;
    FolderRecords::Lock lock(*records_);
    // A pinned descriptor is still being read from or opened below, and is left alone.
    if (record.pins == 0) records_->Close(records_->Descriptors().Remove(record));
}

// The order matters: CloseDescriptor takes the lock itself and so comes before it, the read is
// kept before Release gives up the record, and path_ is cut last because RealPathOf still needs
// this folder's part of it.
void FolderChain::DropTop() {
    ChainFolder& node = *chain_[--depth_];
    FolderRecord& record = *node.record_;
    CloseDescriptor(node);
    // Only a folder that Accept pushed is popped; popping for a refused one would take its parent
    // off the guard.
    if (node.guarded_) guard_.Pop();
    node.guarded_ = node.named_ = false;
    FolderRecords::Lock lock(*records_);
    records_->Plan().Leave(*records_, record);
    records_->Plan().Take(*records_, record);
    // Unfinished reads are left to GiveUp, as they need the descriptor closed above. Keep asks
    // Takes again; asking here first avoids building the real path for nothing.
    if (node.readable_ && !record.listing.Unfinished() && store_.Takes(record))
        store_.Keep(record, RealPathOf(node));
    records_->Release(record);
    node.record_ = nullptr;
    node.readable_ = false;
    path_.resize(depth_ > 0 ? chain_[depth_ - 1]->end_ : 0);
}

// Stops at the deepest folder with an enumeration open or a subfolder phase to come. Folders above
// it stay too, even with nothing open on them.
void FolderChain::Trim() {
    while (depth_ > 0 && chain_[depth_ - 1]->handles_ == 0 && !chain_[depth_ - 1]->named_)
        DropTop();
}

void FolderChain::Drop(ChainFolder& node) {
    CloseDescriptor(node);
    if (node.chained_) {
        node.named_ = false;
        Trim();
        return;
    }
    FolderRecords::Lock lock(*records_);
    records_->Plan().Take(*records_, *node.record_);
    records_->Release(*node.record_);
    // Frees the node, so it has to be the last step.
    std::erase_if(beside_, [&node](const auto& held) { return held.get() == &node; });
}

void FolderChain::Clear() {
    // Without this, folders waiting for a subfolder phase would hold Trim up. One with an
    // enumeration open still does, and leaves when that is closed.
    for (std::size_t i = 0; i < depth_; ++i) chain_[i]->named_ = false;
    Trim();
    while (!beside_.empty()) Drop(*beside_.back());
}

std::size_t LoopGuard::Bucket(const Identity& folder) const {
    // The low bits of a product depend only on the low bits of its factors, so the bucket is taken
    // from the upper half. The mask works only while the number of buckets is a power of two: 256
    // at first, then doubled.
    const std::uint64_t mixed =
        (std::uint64_t(folder.ino) ^ (std::uint64_t(folder.dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 32) & (heads_.size() - 1);
}

bool LoopGuard::Push(const Identity& folder) {
    for (std::int32_t i = heads_[Bucket(folder)]; i >= 0; i = next_[i])
        if (path_[i] == folder) return false;
    path_.push_back(folder);
    next_.push_back(-1);
    // Keeps at least two buckets for each folder: the 129th makes 258 > 256, and the table grows
    // to 512. Changing the mask moves folders to other buckets, so the links are built anew.
    if (path_.size() * 2 > heads_.size()) {
        // In the order they came: the last one heads its bucket.
        heads_.assign(heads_.size() * 2, -1);
        for (std::size_t i = 0; i < path_.size(); ++i) {
            std::int32_t& head = heads_[Bucket(path_[i])];
            next_[i] = head;
            head = std::int32_t(i);
        }
    } else {
        std::int32_t& head = heads_[Bucket(folder)];
        next_.back() = head;
        head = std::int32_t(path_.size() - 1);
    }
    return true;
}

void LoopGuard::Pop() {
    if (path_.empty()) return;
    // The folder pushed last heads its bucket, after a rebuild too, so taking it out needs no
    // search. This holds only while folders leave in the reverse of the order they came.
    heads_[Bucket(path_.back())] = next_.back();
    path_.pop_back();
    next_.pop_back();
}

// Follows the parents one by one, because a folder read ahead may have others above it that the
// walk has not pushed yet.
bool LoopGuard::Repeats(const FolderRecord& record) {
    for (const FolderRecord* above = record.parent; above; above = above->parent)
        if (above->checked.identity == record.checked.identity) return true;
    return false;
}

std::size_t ListingStore::DefaultBudget() {
    constexpr std::size_t kMost = std::size_t(512) << 20;
    const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 where it cannot tell; the budget is then 64 MB.
    if (pages <= 0 || pageBytes <= 0) return kMost / 8;
    // Divides first, so that the product stays small: 1,048,576 pages of 4096 bytes make 65,536 *
    // 4096, or 256 MB.
    return std::min(kMost, std::size_t(pages) / 16 * std::size_t(pageBytes));
}

ListingStore::~ListingStore() {
    FolderRecords::Lock lock(*records_);
    Clear();
}

bool ListingStore::Takes(const FolderRecord& record) const {
    const FolderListing& listing = record.listing;
    if (record.checked.kind.timeStep == 0 || !listing.Whole()) return false;
    // An unfinished read is of use only with the descriptor that holds its place in the folder.
    // Its size is not held against the budget.
    if (listing.Unfinished()) return record.fd >= 0;
    // Its children are gone, which named their folders by its entries.
    return listing.StatusKnown() && record.holds == 1 && bytes_ + listing.Bytes() <= budget_;
}

void ListingStore::Keep(FolderRecord& record, std::string real) {
    if (!Takes(record)) return;
    if (!record.listing.Unfinished()) {
        const FolderCheck::Identity folder = record.checked.identity;
        // The old read is taken out first, so that its bytes are subtracted before the entry is
        // filled again.
        if (auto old = done_.find(folder); old != done_.end()) Erase(old);
        // The bits take 128 KB, and only once a first read is kept. Bit 100 is bit 36 of word 1.
        if (seen_.empty()) seen_.resize(kSeenBits / 64);
        const std::size_t bit = Hash()(folder) % kSeenBits;
        seen_[bit / 64] |= std::uint64_t(1) << (bit % 64);
        Kept& kept = done_[folder];
        // An ordinary one is copied, and the record's memory serves the next read.
        FolderListing& listing = record.listing;
        kept.listing = listing.HoldsMuchMemory() || listing.IsCompacted() ? std::move(listing)
                                                                          : listing.Compacted();
        kept.real = std::move(real);
        // Counted from what is really stored, after compacting, and remembered so that Erase
        // subtracts the same amount.
        kept.bytes = kept.listing.Bytes() + kept.real.capacity() + sizeof(Kept) + sizeof(folder);
        bytes_ += kept.bytes;
        return;
    }
    // Only one interrupted read is held; a newer one pushes out the last.
    Drop(unfinished_);
    // A record of its own, which the walk leaves alone, and the descriptor
    // outside the budget: the read goes on from where it stands.
    FolderRecord& keep = records_->Make(nullptr);
    keep.checked = record.checked;
    keep.listing = std::move(record.listing);
    DescriptorCache& descriptors = records_->Descriptors();
    descriptors.Keep(keep, descriptors.Remove(record), true, records_->Closing());
    unfinished_ = {&keep, std::move(real)};
}

// Says only that a read is there, not that it is still true to the folder; Serve checks that.
bool ListingStore::Has(const FolderCheck::Identity& folder) const {
    return (MayHave(folder) && done_.count(folder) != 0) ||
           (unfinished_.record && unfinished_.record->checked.identity == folder);
}

// A read is given out at most once: one found for this folder leaves the store whether it still
// holds or has gone stale.
ListingStore::Found ListingStore::Serve(FolderRecord& into, const struct stat& now) {
    if (unfinished_.record && unfinished_.record->checked.identity == into.checked.identity) {
        // Changed since the read began: what it has read so far may be stale.
        FolderRecord& kept = *unfinished_.record;
        const bool same = SameStatus(kept.listing.Status(), now);
        if (same) {
            DescriptorCache& descriptors = records_->Descriptors();
            into.listing = std::move(kept.listing);
            const bool own = into.own;
            // The place reached in the folder belongs to the kept descriptor; the one just opened
            // would start from the beginning. `own` is read before Remove takes that one off the
            // record.
            records_->Close(descriptors.Remove(into));
            descriptors.Keep(into, descriptors.Remove(kept), own, records_->Closing());
        }
        Drop(unfinished_);
        if (same) return Found::Unfinished;
    }
    if (!MayHave(into.checked.identity)) return Found::None;
    const auto kept = done_.find(into.checked.identity);
    if (kept == done_.end()) return Found::None;
    FolderListing& listing = kept->second.listing;
    const bool valid =
        SameStatus(listing.Status(), now) && Settled(listing, into.checked.kind.timeStep);
    if (valid) into.listing = std::move(listing);
    // The listing may have been moved out by now, so Erase goes by the byte count stored beside
    // it.
    Erase(kept);
    return valid ? Found::Done : Found::None;
}

// A change at "/data/a/b" drops reads of "/data/a" and "/data/a/b" but not of "/data/a/b/c" or
// "/data/x". A read whose real path is unknown goes with any change.
void ListingStore::DropAtOrAbove(const std::vector<Mount>& changed) {
    const auto below = [&changed](const std::string& real) {
        return real.empty() || std::any_of(changed.begin(), changed.end(), [&real](const Mount& m) {
                   return IsAtOrBelow(m.point, real);
               });
    };
    for (auto kept = done_.begin(); kept != done_.end();) {
        // Erasing ends the iterator, so the next one is taken beforehand.
        const auto next = std::next(kept);
        if (below(kept->second.real)) Erase(kept);
        kept = next;
    }
    if (unfinished_.record && below(unfinished_.real)) Drop(unfinished_);
}

// After "/home/a", a walk of "/home/a/b" keeps the reads and leaves tree_ alone; one of "/home"
// keeps them and widens tree_; one of "/srv" clears them and starts over. A first walk, or an
// unknown path, counts as no overlap.
void ListingStore::Within(const std::string& real) {
    const bool below = !tree_.empty() && !real.empty() && IsAtOrBelow(real, tree_);
    again_ = below || (!tree_.empty() && !real.empty() && IsAtOrBelow(tree_, real));
    if (!again_) Clear();
    if (!below) tree_ = real;
}

// The bits go together with the map, which is the only time they are reset; tree_ and again_ stay.
void ListingStore::Clear() {
    done_.clear();
    seen_.clear();
    bytes_ = 0;
    Drop(unfinished_);
}

void ListingStore::Drop(Unfinished& kept) {
    // The pointer is emptied as the record is released, so dropping twice does nothing the second
    // time.
    if (kept.record) records_->Release(*std::exchange(kept.record, nullptr));
}

// The folder's bit in seen_ stays set, as another folder may share it. MayHave can thus say yes
// for a folder that is gone, but not no for one that is kept.
void ListingStore::Erase(std::unordered_map<FolderCheck::Identity, Kept, Hash>::iterator kept) {
    bytes_ -= kept->second.bytes;
    done_.erase(kept);
}

}  // namespace quarrow
