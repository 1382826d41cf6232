#include "FileSystemEnumeration.h"

#include <unistd.h>

#include <utility>

#include "DescriptorBudget.h"
#include "HelperPool.h"

namespace quarrow {

namespace {

constexpr std::size_t kNone = ChainFolder::kNone;
// A wait for a folder's read this long is shown.
constexpr long long kShownWait = 1'000'000'000;

bool IsEverything(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
}

std::shared_ptr<HelperPool> PoolOf(const ReadAheadPolicy& policy) {
    if (policy.pool) return policy.pool;
    return std::make_shared<HelperPool>(
        HelperPool::Setup{std::max(policy.helpers, 1), policy.nice, std::chrono::seconds(5)});
}

}  // namespace

// The walk's own folder reads, each timed for the slow-read detector.
class FileSystemEnumeration::TimedReader final : public DirectoryReader {
public:
    TimedReader(DirectoryReader& inner, SlowReads& slow) : inner_(inner), slow_(slow) {}
    long Read(int fd, char* buffer, std::size_t size) override {
        const SlowReads::Mark mark = slow_.Before();
        const long got = inner_.Read(fd, buffer, size);
        slow_.After(mark, SlowReads::Call::Read);
        return got;
    }

private:
    DirectoryReader& inner_;
    SlowReads& slow_;
};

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
        owner_.chain_.Opened(node);
        ++owner_.openHandles_;
    }
    // Closed: back to the enumeration's spares.
    void Release() override { owner_.Closed(*this); }
    ChainFolder& Node() const { return *node_; }

    bool Advance(SearchRec& rec) {
        FolderListing& listing = node_->Listing();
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
            if (phase_ == Phase::Subfolders) node_->Gave(i, ordinal_);
            rec.Name.assign(listing.Name(i));
            rec.Attr = attr;
            rec.Kept = listing.Kept(i);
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
    : FileSystemEnumeration([&] {
          Setup setup;
          setup.system = std::move(system);
          setup.reader = &reader;
          return setup;
      }()) {}

FileSystemEnumeration::FileSystemEnumeration(Setup setup)
    : setup_(std::move(setup)),
      descriptors_(setup_.descriptors ? *setup_.descriptors : DescriptorBudget::Process()),
      kinds_(std::make_shared<FileSystemCache>(*setup_.status)),
      check_(*setup_.status, *kinds_),
      timedReader_(std::make_unique<TimedReader>(*setup_.reader, slowReads_)),
      slowReads_(*setup_.clock),
      table_(*setup_.mounts),
      marks_(std::make_shared<WalkMarks>()),
      chain_(guard_, store_, descriptors_),
      ahead_({setup_.reader, setup_.status, kinds_, PoolOf(setup_.readAhead), &descriptors_,
              setup_.readAhead.helpers, setup_.clock, setup_.readAhead.unanswered}),
      buffer_(FolderListing::kReadBuffer) {}

FileSystemEnumeration::~FileSystemEnumeration() = default;

void FileSystemEnumeration::Begin(WalkPacer& pace) {
    pace_ = &pace;
    stopped_ = false;
    walkBegun_ = false;
}

void FileSystemEnumeration::End() {
    ahead_.DropAll();
    readingAhead_ = false;
    chain_.Clear();
    pace_ = nullptr;
    stopped_ = false;
    walkBegun_ = false;
}

bool FileSystemEnumeration::GoOn(std::size_t entries) {
    if (!waitingFor_.empty() && !waitShown_ && pace_ &&
        setup_.clock->Now() - waitingSince_ >= kShownWait) {
        waitShown_ = true;
        pace_->Waiting(waitingFor_);
    }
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
        if (!chain_.Readable(*node)) return 1;
        phase = Handle::Phase::Subfolders;
    } else {
        const auto& wildcard = Pattern(patternText);
        node = Enter(folder, *wildcard, mask);
        if (!node) return 1;
        if (node->Listing().Whole()) {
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
    --openHandles_;
    chain_.Closed(node);
}

void FileSystemEnumeration::BeginWalk() {
    walkBegun_ = true;
    slowReads_.Reset();
    std::vector<Mount> changed;
    if (!table_.Refresh(changed)) return;
    // What a kept read marks as system folders and mount points may be
    // wrong now where a mount came or went below it, and a device number
    // may stand for another file system.
    store_.DropAtOrAbove(changed);
    for (const Mount& mount : changed) kinds_->Forget(mount.device);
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
    const ChainFolder* parent = chain_.Parent(node);
    const std::size_t entry = parent ? chain_.EntryInParent(node) : kNone;
    const FolderListing::Want want{&pattern, mask};
    const bool helpers = setup_.readAhead.helpers > 0;
    const bool first = !parent && node.OnChain();
    bool aheadNow = false;  // helpers take over after this folder
    bool read;
    if (readingAhead_) {
        const auto planned = chain_.PlannedRead(node);
        read = TakeAhead(node, planned ? *planned : ahead_.ReadLone(folder), folder, want, entry);
    } else if (first && helpers && (setup_.readAhead.always || marks_->MaybeFar(folder))) {
        // On a far file system: a helper opens it, and its kind tells (below).
        read = TakeAhead(node, ahead_.ReadLone(folder), folder, want, entry);
        aheadNow = setup_.readAhead.always;
    } else if (entry != kNone && helpers && parent->Listing().IsFar(entry)) {
        StartReadingAhead(&node);
        const auto planned = chain_.PlannedRead(node);
        read = planned && TakeAhead(node, *planned, folder, want, entry);
    } else {
        read = ReadHere(node, folder, want, entry);
    }
    // Reached by a link, perhaps: the folder's own kind tells.
    if (read && first && helpers && !node.Checked().kind.near) aheadNow = true;
    const bool named = mask != faDirectory && node.OnChain();
    if (!read || !chain_.Settle(node, named)) {
        chain_.Unreadable(node, named && !stopped_);
        return nullptr;
    }
    if (!readingAhead_ && node.OnChain() && helpers && (aheadNow || slowReads_.Slow()))
        StartReadingAhead(nullptr);
    return &node;
}

FolderCheck::Expected FileSystemEnumeration::ExpectedOf(ChainFolder& node, std::string_view folder,
                                                        std::size_t entry) {
    FolderCheck::Expected expected;
    if (const ChainFolder* parent = chain_.Parent(node)) {
        expected.first = false;
        expected.parent = parent->Checked().identity;
        expected.parentKind = parent->Checked().kind;
        if (entry != kNone) {
            const FolderListing& listing = parent->Listing();
            expected.mountPoint = listing.IsMountPoint(entry);
            if (expected.parentKind.realInodes && !expected.mountPoint)
                expected.inode = listing.Inode(entry);
        }
    }
    expected.wantStatus = node.OnChain() && chain_.HasKept(folder);
    return expected;
}

bool FileSystemEnumeration::ReadHere(ChainFolder& node, std::string_view folder,
                                     const FolderListing::Want& want, std::size_t entry) {
    const FolderCheck::Expected expected = ExpectedOf(node, folder, entry);
    // Only where no helper can read it does the walk's own thread open a far
    // folder, which may never answer: what holds the search is told first.
    const bool far = expected.first
                         ? marks_->MaybeFar(folder)
                         : !expected.parentKind.near ||
                               (entry != kNone && chain_.Parent(node)->Listing().IsFar(entry));
    if (far && pace_) pace_->Waiting(folder);
    const SlowReads::Mark mark = slowReads_.Before();
    const bool opened = chain_.Open(node, folder);
    slowReads_.After(mark, SlowReads::Call::Open);
    FolderCheck::Checked checked;
    if (!opened || !check_.Identify(node.Descriptor(), expected, checked)) return false;
    node.SetChecked(checked);
    const auto marks = marks_->Of(checked.identity.dev, checked.identity.ino);
    DirectoryReader& reader = setup_.readAhead.helpers > 0
                                  ? *timedReader_
                                  : static_cast<DirectoryReader&>(*setup_.reader);
    const FolderListing::Source source{reader, buffer_, nullptr, setup_.status};
    FolderListing& listing = node.Listing();
    auto outcome = FolderListing::Outcome::Failed;
    switch (expected.wantStatus ? chain_.TakeKept(node, folder) : ListingStore::Found::None) {
        case ListingStore::Found::Done:
            return true;
        case ListingStore::Found::Unfinished:
            outcome = listing.Resume(node.Descriptor(), marks, source, this);
            break;
        case ListingStore::Found::None:
            outcome =
                listing.Read(node.Descriptor(), checked.statusKnown ? &checked.status : nullptr,
                             setup_.status->Now(), want, marks, source, this);
            break;
    }
    if (outcome == FolderListing::Outcome::GivenUp) {
        // A newer request will most likely want the same big folder: it goes
        // on from here.
        chain_.GiveUp(node, folder);
        return false;
    }
    if (outcome != FolderListing::Outcome::Read ||
        !check_.Confirm(node.Descriptor(), listing, checked))
        return false;
    node.SetChecked(checked);
    return true;
}

bool FileSystemEnumeration::TakeAhead(ChainFolder& node, ReadAhead::Id id, std::string_view folder,
                                      const FolderListing::Want& want, std::size_t entry) {
    ReadAhead::Folder taken;
    std::swap(taken.listing, node.Listing());  // its memory may serve a read ahead
    switch (WaitFor(id, folder, taken)) {
        case ReadAhead::Outcome::Read:
            break;
        case ReadAhead::Outcome::ReadItSelf:
            return ReadHere(node, folder, want, entry);
        case ReadAhead::Outcome::Failed:
        case ReadAhead::Outcome::Stopped:
            return false;
    }
    node.Listing() = std::move(taken.listing);
    node.SetChecked(taken.checked);
    chain_.SetPlanned(node, std::move(taken.subfolders));
    if (taken.fd >= 0) {
        if (readingAhead_ || !node.OnChain()) {
            close(taken.fd);
        } else {
            chain_.SetDescriptor(node, taken.fd);
        }
    }
    return true;
}

ReadAhead::Outcome FileSystemEnumeration::WaitFor(ReadAhead::Id id, std::string_view folder,
                                                  ReadAhead::Folder& into) {
    waitingFor_ = folder;
    waitingSince_ = setup_.clock->Now();
    waitShown_ = false;
    const auto outcome = ahead_.Take(id, *this, into);
    waitingFor_ = {};
    return outcome;
}

void FileSystemEnumeration::StartReadingAhead(const ChainFolder* entering) {
    readingAhead_ = true;
    chain_.PlanBelow(ahead_, entering);
}

const std::shared_ptr<const Wildcard>& FileSystemEnumeration::Pattern(std::string_view text) {
    if (!pattern_ || text != patternText_) {
        patternText_.assign(text);
        pattern_ = std::make_shared<const Wildcard>(text);
    }
    return pattern_;
}

}  // namespace quarrow
