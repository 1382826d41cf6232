#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FolderCheck.h"
#include "FolderListing.h"
#include "ReadPlan.h"

namespace quarrow {

class DescriptorBudget;
class Handover;
struct FolderJob;

// One folder, from the moment its parent's read (or a path) names it until
// its last holder lets it go: where and which it is, its descriptor, its
// listing and the status it was read with, its place in the walk's order and
// its read. The walk's path, the read plan, the helpers, the listing store
// and the chooser hold records; none keeps a copy of what one says. Where it
// is is set by whoever makes it; what it is (checked, listing) by the one
// thread that reads it, before it hands it on; the rest under the lock.
struct FolderRecord {
    static constexpr std::uint32_t kNoEntry = UINT32_MAX;
    using Read = ReadState;

    std::string_view Name() const {
        return entry == kNoEntry ? std::string_view(path) : parent->listing.Name(entry);
    }
    // Its parent's read found it a mount point of a far file system.
    bool FarMount() const { return entry != kNoEntry && parent->listing.IsFar(entry); }
    // The subfolder planned for the parent's descendable entry `ordinal`.
    FolderRecord* Child(std::size_t ordinal) const {
        const std::size_t i = ordinal - firstOrdinal;
        return ordinal >= firstOrdinal && i < children.size() ? children[i] : nullptr;
    }

    FolderRecord* parent = nullptr;  // held while this one lives
    std::uint32_t entry = kNoEntry;  // its entry in the parent's listing
    std::string path;                // without an entry: its path, or its name
    bool byPath = false;             // opened by its path, following links
    bool link = false;               // a link found to lead to a folder: followed
    bool mountPoint = false;         // as the parent's read names it, with its number
    ino_t inode = 0;

    FolderCheck::Checked checked;
    FolderListing listing;

    // DescriptorCache
    int fd = -1;
    int pins = 0;         // uses under way: a read of it, opens below it
    bool leased = false;  // taken from the descriptor budget
    bool own = false;     // the walk's first folder's: outside the budget, never given up
    FolderRecord* older = nullptr;
    FolderRecord* newer = nullptr;

    // ReadPlan
    std::vector<FolderRecord*> children;  // planned subfolders in order; null once let go
    std::uint32_t firstOrdinal = 0;       // children[i] is the descendable entry firstOrdinal + i
    std::uint32_t ordinal = 0;            // its own among its parent's
    std::uint32_t enterFrom = 0;          // the walk entered or passed those before it
    std::uint32_t unopened = 0;           // children no one has opened yet
    bool planned = false;                 // the walk may still ask for it
    bool ahead = false;                   // counted as read ahead of the walk
    bool lone = false;                    // read on its own, ahead of everything
    bool queued = false;                  // waiting or being read, in the walk's order
    FolderRecord* earlier = nullptr;      // the one queued before it
    FolderRecord* later = nullptr;
    std::size_t bytes = 0;  // its listing's, counted ahead

    // ReadAhead
    std::atomic<Read> read{Read::None};
    std::atomic<bool> cancel{false};   // no one wants the read any more
    std::shared_ptr<Handover> reader;  // the helper's work reading it
    bool indexed = false;              // among the reads under way, to be joined
    FolderRecord* joiner = nullptr;    // a newer request's record, which takes the read over
    FolderRecord* joined = nullptr;    // the read under way this one waits for

    int holds = 0;  // its children, the walk's path, the plan, a helper, the store, a request
};

// The descriptors records keep, least recently used first, at most kMostKept,
// each taken from the descriptor budget: a folder's spares the opens below it
// the lookups above it. One beyond the budget is kept only while in use; the
// walk's own is outside the budget, given up only when the process has no
// descriptor left. Under the records' lock; what goes is put in `closing`.
class DescriptorCache {
public:
    static constexpr int kMostKept = 16;

    explicit DescriptorCache(DescriptorBudget& budget) : budget_(budget) {}

    // `record` keeps `fd`, the newest; one about to be used is pinned first.
    void Keep(FolderRecord& record, int fd, bool own, std::vector<int>& closing);
    int Remove(FolderRecord& record);  // hands it over; -1 where none
    // A use of the record's descriptor begins (it is the newest), or ends.
    void Pin(FolderRecord& record);
    void Unpin(FolderRecord& record, std::vector<int>& closing);
    // The nearest record above `record` that keeps its own, pinned; null
    // where none does up to the one opened by its path.
    static FolderRecord* NearestOpen(FolderRecord& record, DescriptorCache& cache);
    void GiveUpAll(std::vector<int>& closing);  // all not in use
    int Kept() const { return kept_; }

private:
    void Unlink(FolderRecord& record);
    void PushNewest(FolderRecord& record);
    void Trim(std::vector<int>& closing);

    DescriptorBudget& budget_;
    FolderRecord* oldest_ = nullptr;
    FolderRecord* newest_ = nullptr;
    int kept_ = 0;
    int unleased_ = 0;  // beyond the budget, not the walk's own
};

// The records of one enumeration or chooser, and what they share: the lock,
// the descriptor cache and the read plan. Helpers keep it alive for as long
// as they run, stuck in a read or not.
class FolderRecords {
public:
    FolderRecords(DescriptorBudget& budget, const ReadPlan::Limits& limits);
    ~FolderRecords();
    FolderRecords(const FolderRecords&) = delete;
    FolderRecords& operator=(const FolderRecords&) = delete;

    // The records' lock, taken once helpers may share them; once let go, the
    // descriptors given up meanwhile are closed, outside it.
    class Lock {
    public:
        explicit Lock(FolderRecords& records)
            : records_(records), lock_(records.mutex_, std::defer_lock) {
            Relock();
        }
        ~Lock() { Unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        void Unlock() {
            if (!std::exchange(held_, false)) return;
            if (!records_.closing_.empty()) return CloseGivenUp();
            if (lock_.owns_lock()) lock_.unlock();
        }
        void Relock() {
            if (records_.shared_.load(std::memory_order_relaxed)) lock_.lock();
            held_ = true;
        }
        std::unique_lock<std::mutex>& Held() { return lock_; }

    private:
        void CloseGivenUp();

        FolderRecords& records_;
        std::unique_lock<std::mutex> lock_;
        bool held_ = false;
    };

    // Helpers may touch the records from now on: called before the first is
    // started, with no Lock alive.
    void Share() { shared_.store(true, std::memory_order_relaxed); }
    bool Shared() const { return shared_.load(std::memory_order_relaxed); }

    // Under the lock. A record below `parent`, held once for the caller; for
    // an entry, made by the thread that has the parent's listing to itself.
    FolderRecord& Make(FolderRecord* parent, std::uint32_t entry = FolderRecord::kNoEntry);
    void Hold(FolderRecord& record) { ++record.holds; }
    // A record no one holds goes, and so, then, may its parent.
    void Release(FolderRecord& record);
    void Close(int fd) {
        if (fd >= 0) closing_.push_back(fd);
    }
    std::vector<int>& Closing() { return closing_; }

    DescriptorCache& Descriptors() { return descriptors_; }
    ReadPlan& Plan() { return plan_; }

private:
    void Free(FolderRecord& record);

    std::mutex mutex_;
    std::atomic<bool> shared_{false};
    std::deque<FolderRecord> store_;
    std::vector<FolderRecord*> spare_;
    std::vector<int> closing_;
    DescriptorCache descriptors_;
    ReadPlan plan_;
};

// What the parent and its read tell of the record's folder before it is opened.
FolderCheck::Expected ExpectedOf(const FolderRecord& record);

// The names from below `base` (null: the top) down to `record`, joined by "/".
std::string NamesBelow(const FolderRecord* base, const FolderRecord& record);
// Where a job finds the record's folder: below the nearest folder open above
// it, which is pinned for the job and returned, or else below its top's path.
// Under the lock.
FolderRecord* PlaceJob(FolderRecord& record, DescriptorCache& descriptors, FolderJob& job);

}  // namespace quarrow
