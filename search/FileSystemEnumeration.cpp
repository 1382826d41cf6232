#include "FileSystemEnumeration.h"

#include <unistd.h>

#include <sys/resource.h>
#include <chrono>
#include <utility>

namespace quarrow {

namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kNone = ChainFolder::kNone;

// Reads turn out slow when the walk's thread had to wait for them: a warm
// read never sleeps, and a busy machine putting the thread aside is no wait
// of its own (a cold read of a disk sleeps nearly every time). Looked at once
// in a few reads, since the count costs a system call: as many waits as half
// the reads, twice in a row (something else in the program may sleep now and
// then), or one open that took very long, and helpers take over.
constexpr int kReadsPerLook = 16;
constexpr long kWaitsAmongReads = kReadsPerLook / 2;
constexpr auto kVerySlowOpen = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

bool IsEverything(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
}

}  // namespace

class FileSystemEnumeration::Handle final : public EnumerationHandle {
public:
    // What it yields of the folder's read: what the read kept for its pattern;
    // what matches a pattern it matches here (marking each entry, for the
    // subfolder phase after it); or, in the subfolder phase, the folders the
    // walk may descend into and what the name phase marked.
    enum class Phase { Wanted, Match, Subfolders };

    explicit Handle(FileSystemEnumeration& owner) : owner_(owner) {}
    ~Handle() override = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void Open(ChainFolder& node, int mask, Phase phase, std::shared_ptr<const Wildcard> pattern) {
        node_ = &node;
        cursor_.Start();
        mask_ = mask;
        phase_ = phase;
        pattern_ = std::move(pattern);
        ordinal_ = kNone;
        ++node.handles;
        ++owner_.openHandles_;
    }
    // Closed: back to the enumeration's spares.
    void Release() override { owner_.Closed(*this); }
    ChainFolder& Node() const { return *node_; }

    bool Advance(SearchRec& rec) {
        FolderListing& listing = node_->listing;
        std::size_t skipped = 0;
        for (std::size_t i; cursor_.Next(listing, i);) {
            const int attr = listing.Attr(i);
            bool pass;
            if (phase_ == Phase::Subfolders) {
                pass = PassesMask(attr, mask_) && (listing.IsDescendable(i) || listing.Wanted(i));
                if (pass && listing.IsDescendable(i)) ++ordinal_;
            } else if (phase_ == Phase::Match) {
                pass = PassesMask(attr, mask_) &&
                       (!pattern_ || pattern_->MatchesFolded(listing.FoldedName(i)));
                listing.SetWanted(i, pass);
            } else {
                pass = listing.Wanted(i);
            }
            if (!pass) {
                // A folder kept whole may hold long stretches of names that
                // do not match, which must not hold events back either.
                if (++skipped % kPacedEntries == 0 && !owner_.GoOn(kPacedEntries)) return false;
                continue;
            }
            if (phase_ == Phase::Subfolders) {
                node_->lastGiven = i;
                node_->lastOrdinal = ordinal_;
            }
            rec.Name.assign(listing.Name(i));
            rec.Attr = attr;
            return true;
        }
        return false;
    }

private:
    FileSystemEnumeration& owner_;
    ChainFolder* node_ = nullptr;
    FolderListing::Cursor cursor_;
    int mask_ = 0;
    Phase phase_ = Phase::Wanted;
    std::shared_ptr<const Wildcard> pattern_;  // null: every name
    std::size_t ordinal_ = kNone;              // descendable entries given so far, less one
};

FileSystemEnumeration::FileSystemEnumeration() : FileSystemEnumeration(Setup{}) {}

FileSystemEnumeration::FileSystemEnumeration(SystemFolders system, DirectoryReader& reader)
    : FileSystemEnumeration(Setup{std::move(system), &reader, &FolderStatus::Kernel(), {}}) {}

FileSystemEnumeration::FileSystemEnumeration(Setup setup)
    : setup_(std::move(setup)),
      kinds_(std::make_shared<FileSystemCache>(*setup_.status)),
      marks_(std::make_shared<WalkMarks>()),
      chain_(guard_, store_),
      ahead_(*setup_.reader, *setup_.status, kinds_, setup_.readAhead.helpers,
             setup_.readAhead.nice),
      buffer_(kReadBuffer) {}

FileSystemEnumeration::~FileSystemEnumeration() = default;

void FileSystemEnumeration::Begin(WalkPacer& pace) {
    pace_ = &pace;
    stopped_ = false;
    walkBegun_ = false;
}

void FileSystemEnumeration::End() {
    ahead_.DropAll();
    readingAhead_ = false;
    slowNow_ = false;
    chain_.Clear();
    pace_ = nullptr;
    stopped_ = false;
    walkBegun_ = false;
}

bool FileSystemEnumeration::GoOn(std::size_t entries) {
    if (!stopped_ && pace_ && !pace_->GoOn(entries)) {
        stopped_ = true;
        ahead_.DropAll();  // nothing more is read for this request, from now on
    }
    return !stopped_;
}

int FileSystemEnumeration::FindFirst(const std::string& path, int mask, SearchRec& rec) {
    rec.handle.reset();
    if (stopped_) return 1;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view folder(path.data(), folderLength);
    const std::string_view patternText = std::string_view(path).substr(folderLength);

    ChainFolder* node = nullptr;
    Handle::Phase phase = Handle::Phase::Wanted;
    std::shared_ptr<const Wildcard> pattern;
    if (mask == faDirectory && IsEverything(patternText) && (node = chain_.NamedTop(folder))) {
        node->named = false;
        if (!node->readable) {
            chain_.Trim();
            return 1;
        }
        phase = Handle::Phase::Subfolders;
    } else {
        const auto& wildcard = Pattern(patternText);
        node = Enter(folder, *wildcard, mask);
        if (!node) return 1;
        if (node->listing.Whole()) {
            phase = Handle::Phase::Match;
            if (!wildcard->MatchesAll()) pattern = wildcard;
        }
    }
    Handle* handle = spareHandles_.empty() ? new Handle(*this) : spareHandles_.back().release();
    if (!spareHandles_.empty()) spareHandles_.pop_back();
    handle->Open(*node, mask, phase, std::move(pattern));
    rec.handle.reset(handle);
    if (handle->Advance(rec)) return 0;
    rec.handle.reset();
    return 1;
}

int FileSystemEnumeration::FindNext(SearchRec& rec) {
    auto* handle = static_cast<Handle*>(rec.handle.get());
    return handle && handle->Advance(rec) ? 0 : 1;
}

void FileSystemEnumeration::FindClose(SearchRec& rec) {
    rec.handle.reset();
}

void FileSystemEnumeration::Closed(Handle& handle) {
    ChainFolder& node = handle.Node();
    spareHandles_.emplace_back(&handle);
    --node.handles;
    --openHandles_;
    if (node.handles > 0) return;
    if (!node.chained) {
        chain_.Drop(node);
        return;
    }
    if (node.named) {
        // Its subfolder phase may follow, and take the read up; only a
        // folder with subfolders needs its descriptor for what comes below.
        if (node.listing.Descendables() == 0) chain_.CloseDescriptor(node);
        return;
    }
    chain_.CloseDescriptor(node);
    chain_.Trim();
}

void FileSystemEnumeration::BeginWalk() {
    walkBegun_ = true;
    slowNow_ = false;
    readsSinceLook_ = 0;
    waitedLastLook_ = false;
    rusage usage{};
    waitsAtLook_ = getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
    if (!table_.Refresh()) return;
    // What a kept read marks as system folders and mount points may be
    // wrong now, and a device number may stand for another file system.
    store_.Clear();
    kinds_->Clear();
    auto marks = std::make_shared<WalkMarks>();
    const auto far = MountPoints::FarPoints(table_.Mounts());
    marks->system = setup_.system
                        ? *setup_.system
                        : SystemFolders(SystemFolders::VirtualMountPoints(table_.Mounts()), far);
    marks->mounts = MountPoints::Of(table_.Mounts());
    marks->farPoints = far;
    marks_ = std::move(marks);
    ahead_.SetMarks(marks_);
}

ChainFolder* FileSystemEnumeration::Enter(std::string_view folder, const Wildcard& pattern,
                                          int mask) {
    if (folder.find('\0') != std::string_view::npos) return nullptr;
    if (!walkBegun_ || (openHandles_ == 0 && chain_.Empty())) BeginWalk();
    ChainFolder& node = chain_.Place(folder);
    ChainFolder* parent = chain_.Parent(node);
    // The parent's entry for the folder, when the walk enters it in its order.
    const std::size_t entry = parent ? EntryInParent(*parent, node) : kNone;
    const bool helpers = setup_.readAhead.helpers > 0;
    bool read;
    if (readingAhead_) {
        const std::size_t planned =
            entry == kNone ? kNone : parent->lastOrdinal - parent->aheadFrom;
        read = entry != kNone && planned < parent->ahead.size()
                   ? TakeAhead(node, parent->ahead[planned])
                   : ReadLone(node, folder);
    } else if (!parent && node.chained && helpers &&
               (setup_.readAhead.always || marks_->MaybeFar(folder))) {
        // On a far file system: a helper opens it, and its kind tells (below).
        read = ReadLone(node, folder);
        if (read && setup_.readAhead.always) slowNow_ = true;
    } else if (entry != kNone && helpers && parent->listing.IsFar(entry)) {
        StartReadingAhead(&node);
        read = TakeAhead(node, parent->ahead[parent->lastOrdinal - parent->aheadFrom]);
    } else {
        read = ReadHere(node, folder, entry, {&pattern, mask});
    }
    // Reached by a link, perhaps: the folder's own kind tells.
    if (read && !parent && node.chained && helpers && !node.kind.near) slowNow_ = true;
    const bool named = mask != faDirectory && node.chained;
    if (!read) {
        // A folder that cannot be read is remembered as such, so that its
        // subfolder phase does not try again.
        node.readable = false;
        chain_.CloseDescriptor(node);
        if (named && !stopped_) {
            node.named = true;
        } else {
            chain_.Drop(node);
        }
        return nullptr;
    }
    node.readable = true;
    node.named = named;
    if (slowNow_ && !readingAhead_ && node.chained) StartReadingAhead(nullptr);
    return &node;
}

bool FileSystemEnumeration::ReadHere(ChainFolder& node, std::string_view folder, std::size_t entry,
                                     const FolderListing::Want& want) {
    const auto began = Clock::now();
    const int fd = chain_.Open(node, folder);
    if (fd < 0) return false;
    chain_.SetDescriptor(node, fd);
    if (!setup_.status->Stat(fd, node.status) || !Accept(node, entry, false)) return false;
    NoteRead(Clock::now() - began);
    const auto marks = marks_->Of(node.status.st_dev, node.status.st_ino);
    const FolderListing::Source source{*setup_.reader, buffer_};
    auto outcome = FolderListing::Outcome::Failed;
    int kept = -1;
    switch (node.chained ? store_.Take(folder, node.status, node.listing, kept)
                         : ListingStore::Found::None) {
        case ListingStore::Found::Done:
            return true;
        case ListingStore::Found::Unfinished:
            chain_.SetDescriptor(node, kept);
            outcome = node.listing.Resume(kept, marks, source, this);
            break;
        case ListingStore::Found::None:
            outcome =
                node.listing.Read(fd, node.status, setup_.status->Now(), want, marks, source, this);
            break;
    }
    if (outcome == FolderListing::Outcome::GivenUp) {
        // A newer request will most likely want the same big folder: it goes
        // on from here.
        if (node.chained && node.listing.Unfinished())
            store_.KeepUnfinished(folder, std::move(node.listing), chain_.TakeDescriptor(node),
                                  node.kind);
        node.listing = FolderListing();
        return false;
    }
    if (outcome != FolderListing::Outcome::Read) return false;
    return true;
}

bool FileSystemEnumeration::TakeAhead(ChainFolder& node, ReadAhead::Id id) {
    ReadAhead::Folder folder;
    std::swap(folder.listing, node.listing);  // its memory serves the next read
    const auto outcome = ahead_.Take(id, *this, folder);
    std::swap(folder.listing, node.listing);
    if (outcome != ReadAhead::Outcome::Read) return false;
    node.status = folder.status;
    node.kind = folder.kind;
    node.ahead = std::move(folder.subfolders);
    node.aheadFrom = 0;
    if (folder.fd >= 0) {
        if (readingAhead_ || !node.chained) {
            close(folder.fd);
        } else {
            chain_.SetDescriptor(node, folder.fd);
        }
    }
    return Accept(node, kNone, true);
}

bool FileSystemEnumeration::ReadLone(ChainFolder& node, std::string_view folder) {
    return TakeAhead(node, ahead_.ReadLone(folder));
}

bool FileSystemEnumeration::Accept(ChainFolder& node, std::size_t entry, bool checked) {
    if (!checked) {
        ChainFolder* parent = chain_.Parent(node);
        if (parent) {
            // Not the folder the parent's read named: swapped since.
            if (entry != kNone && parent->kind.realInodes && !parent->listing.IsMountPoint(entry) &&
                parent->listing.Inode(entry) != node.status.st_ino)
                return false;
        }
        node.kind = parent && parent->status.st_dev == node.status.st_dev
                        ? parent->kind
                        : kinds_->Of(node.fd, node.status.st_dev);
    }
    if (!node.chained) return true;
    if (!guard_.Enter({node.status.st_dev, node.status.st_ino})) return false;
    node.guarded = true;
    return true;
}

std::size_t FileSystemEnumeration::EntryInParent(const ChainFolder& parent,
                                                 const ChainFolder& node) const {
    if (parent.lastGiven == kNone || !node.chained) return kNone;
    std::string_view name = chain_.PathOf(node).substr(parent.end);
    name.remove_suffix(1);
    return parent.listing.Name(parent.lastGiven) == name ? parent.lastGiven : kNone;
}

void FileSystemEnumeration::StartReadingAhead(const ChainFolder* entering) {
    readingAhead_ = true;
    slowNow_ = false;
    const std::size_t last = (entering ? chain_.IndexOf(*entering) : chain_.Depth()) - 1;
    std::vector<ReadAhead::Id> anchors;
    ReadAhead::Id above;
    for (std::size_t i = 0; i <= last; ++i) {
        ChainFolder& node = chain_.At(i);
        std::string_view below = chain_.PathOf(node);
        if (i > 0) {
            below = below.substr(chain_.At(i - 1).end);
            below.remove_suffix(1);
        }
        above = ahead_.Anchor(above, below, chain_.TakeDescriptor(node), node.status, node.kind);
        anchors.push_back(above);
    }
    // The subfolders still to come, the deepest folder's first: the walk's order.
    for (std::size_t i = last + 1; i-- > 0;) {
        ChainFolder& node = chain_.At(i);
        std::size_t from = 0;
        if (i < last || entering) from = node.lastOrdinal + (i < last ? 1 : 0);
        const FolderListing& listing = node.listing;
        std::vector<ReadAhead::Below> subfolders;
        FolderListing::Cursor cursor;
        cursor.Start();
        std::size_t ordinal = 0;
        for (std::size_t entry; cursor.Next(listing, entry);) {
            if (!listing.IsDescendable(entry)) continue;
            if (ordinal++ < from) continue;
            const bool mountPoint = listing.IsMountPoint(entry);
            subfolders.push_back({std::string(listing.Name(entry)),
                                  node.kind.realInodes && !mountPoint ? listing.Inode(entry) : 0,
                                  mountPoint});
        }
        node.ahead = ahead_.Expect(anchors[i], subfolders);
        node.aheadFrom = from;
    }
}

void FileSystemEnumeration::NoteRead(Clock::duration opening) {
    if (setup_.readAhead.helpers <= 0 || slowNow_) return;
    if (opening > kVerySlowOpen) slowNow_ = true;
    if (++readsSinceLook_ < kReadsPerLook) return;
    readsSinceLook_ = 0;
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return;
    const bool waited = usage.ru_nvcsw - waitsAtLook_ >= kWaitsAmongReads;
    if (waited && waitedLastLook_) slowNow_ = true;
    waitedLastLook_ = waited;
    waitsAtLook_ = usage.ru_nvcsw;
}

const std::shared_ptr<const Wildcard>& FileSystemEnumeration::Pattern(std::string_view text) {
    if (!pattern_ || text != patternText_) {
        patternText_.assign(text);
        pattern_ = std::make_shared<const Wildcard>(text);
    }
    return pattern_;
}

}  // namespace quarrow
