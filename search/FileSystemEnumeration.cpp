#include "FileSystemEnumeration.h"

#include <unistd.h>

#include <utility>

#include "DescriptorBudget.h"
#include "FarFolderRead.h"
#include "HelperPool.h"
#include "WalkMarks.h"

namespace quarrow {

namespace {

constexpr std::size_t kNone = ChainFolder::kNone;
// A wait for a folder's read this long is shown.
constexpr long long kShownWait = 1'000'000'000;
// Entries of folders entered between two calls of the pacer: the walk pumps
// only after an entry it lists or has walked, and goes down a deep chain of
// small folders without a match, thousands of them, listing nothing.
constexpr std::size_t kPacedEnteredEntries = 256;

// Only these two spellings can ask for the subfolder phase; any other pattern goes through Enter,
// even one that happens to match every name.
bool IsEverything(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
}

std::unique_ptr<FarWalkReads> FarReadsOf(const FileSystemEnumeration::Setup& setup,
                                         FileSystemCache& kinds, FolderReader& near) {
    // A test's seams stand for the file system: they answer here.
    if (setup.reader != &DirectoryReader::Kernel() || setup.status != &FolderStatus::Kernel())
        return nullptr;
    const ReadAheadPolicy& policy = setup.readAhead;
    return FarWalkReads::Make(policy.farReader, policy.helpers, policy.unanswered, kinds, near);
}

// With helpers at 0 the pool is still set up for one, but Enter tests that number before it turns
// to a helper, so the walk reads for itself.
std::shared_ptr<HelperPool> PoolOf(const ReadAheadPolicy& policy) {
    if (policy.pool) return policy.pool;
    return std::make_shared<HelperPool>(
        HelperPool::Setup{std::max(policy.helpers, 1), policy.nice, std::chrono::seconds(5)});
}

}  // namespace

// The walk's own folder reads, each timed for the slow-read detector but the
// one that finds the end of a folder whose last read did not fill the
// buffer, which never waits.
class FileSystemEnumeration::TimedReader final : public DirectoryReader {
public:
    TimedReader(DirectoryReader& inner, SlowReads& slow) : inner_(inner), slow_(slow) {}
    long Read(int fd, char* buffer, std::size_t size) override {
        if (std::exchange(ending_, -1) == fd) {
            const long got = inner_.Read(fd, buffer, size);
            if (got != 0) ending_ = -1;
            return got;
        }
        const SlowReads::Mark mark = slow_.Before();
        const long got = inner_.Read(fd, buffer, size);
        slow_.After(mark, SlowReads::Call::Read);
        if (got > 0 && std::size_t(got) + 1024 <= size) ending_ = fd;
        return got;
    }
    // A folder was opened as `fd`: nothing is known of its reads.
    void Opened(int fd) {
        if (ending_ == fd) ending_ = -1;
    }

private:
    DirectoryReader& inner_;
    SlowReads& slow_;
    int ending_ = -1;  // the folder whose next read finds its end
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
        listing_ = &node.Listing();
        cursor_.Start();
        mask_ = mask;
        phase_ = phase;
        pattern_ = std::move(pattern);
        ordinal_ = kNone;
    }
    // Closed: back to the enumeration's spares.
    void Release() override { owner_.Closed(*this); }
    ChainFolder& Node() const { return *node_; }

    bool Advance(SearchRec& rec) {
        FolderListing& listing = *listing_;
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
    FolderListing* listing_ = nullptr;
    FolderListing::Cursor cursor_;
    int mask_ = 0;
    Phase phase_ = Phase::Wanted;
    std::shared_ptr<const Wildcard> pattern_;  // null: every name
    std::size_t ordinal_ = kNone;              // descendable entries given so far, less one
};

FileSystemEnumeration::FileSystemEnumeration() : FileSystemEnumeration(Setup{}) {}

// The reader is kept by address and has to outlive the enumeration.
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
      mountMarks_(*setup_.mounts, setup_.system),
      marks_(std::make_shared<WalkMarks>()),
      records_(std::make_shared<FolderRecords>(descriptors_, ReadPlan::Limits{})),
      helpersReader_(std::make_unique<ThreadFolderReader>(*setup_.reader, *setup_.status, *kinds_)),
      far_(FarReadsOf(setup_, *kinds_, *helpersReader_)),
      chain_(records_, setup_.keptBytes),
      ahead_({records_, far_ ? &far_->helpers : helpersReader_.get(), PoolOf(setup_.readAhead),
              &descriptors_, setup_.readAhead.helpers, setup_.clock, setup_.readAhead.unanswered}),
      buffer_(FolderListing::kReadBuffer) {}

// Defined here, where Handle and TimedReader are complete types, which the unique_ptr members need
// in order to delete them.
FileSystemEnumeration::~FileSystemEnumeration() = default;

void FileSystemEnumeration::Begin(WalkPacer& pace) {
    pace_ = &pace;
    stopped_ = walkBegun_ = false;
}

void FileSystemEnumeration::End() {
    ahead_.DropAll();
    chain_.Clear();
    pace_ = nullptr;
    stopped_ = walkBegun_ = readingAhead_ = false;
}

bool FileSystemEnumeration::GoOn(std::size_t entries) {
    unpaced_ = 0;
    if (!wait_.folder.empty() && !wait_.shown && pace_ &&
        setup_.clock->Now() - wait_.since >= kShownWait) {
        wait_.shown = true;
        pace_->Waiting(wait_.folder);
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
    chain_.Opened(*node);
    ++openHandles_;
    rec.handle.reset(handle);
    if (handle->Advance(rec)) return 0;
    rec.handle.reset();
    return 1;
}

int FileSystemEnumeration::FindNext(SearchRec& rec) {
    // The record must have been filled by this class's FindFirst; one without a handle simply
    // gives 1.
    auto* handle = static_cast<Handle*>(rec.handle.get());
    return handle && handle->Advance(rec) ? 0 : 1;
}

void FileSystemEnumeration::FindClose(SearchRec& rec) {
    rec.handle.reset();
}

// The counterpart of Handle::Open. The handle passes from the record to the spares instead of
// being deleted, so no more handles are ever made than were open at one time.
void FileSystemEnumeration::Closed(Handle& handle) {
    ChainFolder& node = handle.Node();
    spareHandles_.emplace_back(&handle);
    --openHandles_;
    chain_.Closed(node);
}

void FileSystemEnumeration::StartWalk() {
    walkBegun_ = true;
    slowReads_.Reset();
    std::vector<Mount> changed;
    auto marks = mountMarks_.Refresh(changed);
    // What a kept read marks as system folders and mount points may be
    // wrong now where a mount came or went below it, and a device number
    // may stand for another file system.
    if (!changed.empty()) chain_.MountsChanged(changed);
    for (const Mount& mount : changed) kinds_->Forget(mount.device);
    if (marks == marks_) return;
    marks_ = std::move(marks);
    ahead_.SetMarks(marks_);
}

ChainFolder* FileSystemEnumeration::Enter(std::string_view folder, const Wildcard& pattern,
                                          int mask) {
    if (folder.find('\0') != std::string_view::npos) return nullptr;
    if (!walkBegun_ || (openHandles_ == 0 && chain_.Empty())) StartWalk();
    ChainFolder& node = chain_.Place(folder);
    const FolderListing::Want want{&pattern, mask};
    const bool helpers = setup_.readAhead.helpers > 0;
    const bool first = !chain_.Parent(node) && node.OnChain();
    bool aheadNow = false;  // helpers take over after this folder
    bool read;
    if (readingAhead_) {
        read = TakeAhead(node, folder, want);
    } else if (first && helpers && (setup_.readAhead.always || marks_->MaybeFar(folder))) {
        // On a far file system: a helper opens it, and its kind tells (below).
        read = TakeAhead(node, folder, want);
        aheadNow = setup_.readAhead.always;
    } else if (helpers && node.Record().FarMount()) {
        StartReadingAhead(&node);
        read = TakeAhead(node, folder, want);
    } else {
        read = ReadHere(node, folder, want);
    }
    // Reached by a link, perhaps: the folder's own kind tells.
    if (read && first && helpers && !node.Checked().kind.near) aheadNow = true;
    const bool named = mask != faDirectory && node.OnChain();
    if (!read || !chain_.Accept(node, named)) {
        chain_.Unreadable(node, named && !stopped_);
        return nullptr;
    }
    if (!readingAhead_ && node.OnChain() && helpers && (aheadNow || slowReads_.Slow()))
        StartReadingAhead(nullptr);
    unpaced_ += node.Listing().Size();
    if (unpaced_ >= kPacedEnteredEntries) GoOn(unpaced_);
    return &node;
}

bool FileSystemEnumeration::ReadHere(ChainFolder& node, std::string_view folder,
                                     const FolderListing::Want& want) {
    FolderRecord& record = node.Record();
    FolderCheck::Expected expected = ExpectedOf(record);
    if (node.OnChain() && TakeKeptUnread(node, expected)) return true;
    const bool kept = node.OnChain() && chain_.HasKept(expected);
    // A read to be kept needs the status it was made with.
    expected.wantStatus = node.OnChain() && (kept || chain_.Keeps(expected.parentKind));
    // Only where no helper can read it does the walk's own thread read a far
    // folder, which may never answer: what holds the search is told first.
    const bool far =
        expected.first ? marks_->MaybeFar(folder) : !expected.parentKind.near || record.FarMount();
    if (pace_ && far) pace_->Waiting(folder);
    if (far && far_) {
        const FolderReader::Outcome outcome = ReadFarHere(node, expected);
        // Short of descriptors for a reader, it is read here, as without one.
        if (outcome != FolderReader::Outcome::Retry) return outcome == FolderReader::Outcome::Read;
    }
    const SlowReads::Mark mark = slowReads_.Before();
    const bool opened = chain_.Open(node);
    slowReads_.After(mark, SlowReads::Call::Open);
    if (!opened) return false;
    timedReader_->Opened(record.fd);
    struct Reading {
        FolderChain& chain;
        ChainFolder& node;
        ~Reading() { chain.ReadDone(node); }
    } reading{chain_, node};
    FolderCheck::Checked& checked = record.checked;
    if (!check_.Identify(record.fd, expected, checked)) return false;
    const auto marks = marks_->Of(checked.identity.dev, checked.identity.ino);
    DirectoryReader& reader = setup_.readAhead.helpers > 0
                                  ? *timedReader_
                                  : static_cast<DirectoryReader&>(*setup_.reader);
    const FolderListing::Source source{reader, buffer_, nullptr, setup_.status};
    FolderListing& listing = record.listing;
    auto outcome = FolderListing::Outcome::Failed;
    switch (chain_.HasKept(node) ? chain_.TakeKept(node) : ListingStore::Found::None) {
        case ListingStore::Found::Done:
            return true;
        case ListingStore::Found::Unfinished:
            outcome = listing.Resume(record.fd, marks, source, this);
            break;
        case ListingStore::Found::None: {
            // Whole, where it is to be kept: any later pattern can use it.
            const bool keep = checked.statusKnown && chain_.Keeps(node);
            outcome = listing.Read(record.fd, checked.statusKnown ? &checked.status : nullptr,
                                   setup_.status->Now(), keep ? FolderListing::Want{} : want, marks,
                                   source, this);
            break;
        }
    }
    // A newer request will most likely want the same big folder: it goes on
    // from here.
    if (outcome == FolderListing::Outcome::GivenUp) chain_.GiveUp(node);
    return outcome == FolderListing::Outcome::Read && check_.Confirm(record.fd, listing, checked);
}

// A kept read is checked against the folder's status before the folder is
// opened for reading: a status asked of its parent where there is nothing
// below it to walk, else of the folder opened for that and for the opens
// below it. Any difference, and it is read as any other.
bool FileSystemEnumeration::TakeKeptUnread(ChainFolder& node, FolderCheck::Expected expected) {
    const FolderListing* kept = chain_.KeptRead(expected);
    if (!kept) return false;
    FolderRecord& record = node.Record();
    expected.wantStatus = true;
    if (kept->Descendables() == 0) {
        struct stat status {};
        return chain_.StatBelowParent(node, *setup_.status, status) &&
               check_.Identify(status, expected, record.checked) &&
               chain_.TakeKept(node) == ListingStore::Found::Done;
    }
    if (!chain_.Open(node, true)) return false;
    const bool identified = check_.Identify(record.fd, expected, record.checked);
    chain_.ReadDone(node);
    if (identified && chain_.TakeKept(node) == ListingStore::Found::Done) return true;
    chain_.CloseDescriptor(node);
    return false;
}

FolderReader::Outcome FileSystemEnumeration::ReadFarHere(ChainFolder& node,
                                                         const FolderCheck::Expected& expected) {
    FolderRecord& record = node.Record();
    FolderJob job;
    job.expected = expected;
    job.marks = marks_;
    FolderRecords::Lock lock(*records_);
    FolderRecord* base = PlaceJob(record, records_->Descriptors(), job);
    lock.Unlock();
    int fd = -1;
    const auto outcome = far_->walk.PerformFar(job, record.listing, record.checked, fd);
    lock.Relock();
    if (base) records_->Descriptors().Unpin(*base, records_->Closing());
    if (outcome != FolderReader::Outcome::Read) return outcome;
    // The walk's first folder's, as one it opened itself.
    const bool own = !chain_.Parent(node) && node.OnChain();
    records_->Descriptors().Keep(record, fd, own, records_->Closing());
    lock.Unlock();
    if (own) chain_.ReadAhead(node, true);
    return outcome;
}

bool FileSystemEnumeration::TakeAhead(ChainFolder& node, std::string_view folder,
                                      const FolderListing::Want& want) {
    FolderRecord& record = node.Record();
    if (!record.planned) ahead_.ReadLone(record);
    wait_ = {folder, setup_.clock->Now(), false};
    const auto outcome = ahead_.Take(record, *this);
    wait_ = {};
    if (outcome == ReadAhead::Outcome::ReadItSelf) return ReadHere(node, folder, want);
    if (outcome != ReadAhead::Outcome::Read) return false;
    chain_.ReadAhead(node, !readingAhead_ && node.OnChain());
    return true;
}

void FileSystemEnumeration::StartReadingAhead(const ChainFolder* entering) {
    readingAhead_ = true;
    chain_.PlanBelow(entering);
    ahead_.Wake();
}

// Remembers one pattern, as a walk asks for the same one in folder after folder. The null test
// matters for an empty pattern, which equals the initial patternText_. The reference is to the
// member itself, so a later call with other text changes what it refers to; copy the pointer to
// keep it.
const std::shared_ptr<const Wildcard>& FileSystemEnumeration::Pattern(std::string_view text) {
    if (!pattern_ || text != patternText_) {
        patternText_.assign(text);
        pattern_ = std::make_shared<const Wildcard>(text);
    }
    return pattern_;
}

}  // namespace quarrow
