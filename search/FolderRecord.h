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

#include "DescriptorCache.h"
#include "FolderCheck.h"
#include "FolderListing.h"
#include "ReadPlan.h"

namespace quarrow {

class DescriptorBudget;
class Handover;

// One folder the engine knows, from the moment its parent's read (or a path)
// names it until its last holder lets it go: where it is, which folder it is,
// its descriptor, its listing and the status it was read with, its place in
// the walk's order and how far its read has come. The walk's path
// (FolderChain), the read plan, the helpers (ReadAhead), the listing store and
// the chooser (FolderLister) hold records; none keeps a copy of what a record
// says.
//
// Who writes what: where it is, whoever makes it; what it is (checked,
// listing), the one thread that reads it, before its read is Done and the
// record is handed on; all else under its records' lock.
struct FolderRecord {
    static constexpr std::uint32_t kNoEntry = UINT32_MAX;
    enum class Read : std::uint8_t {
        None,        // the walk reads it itself, or has
        Waiting,     // planned: waits for a helper
        Reading,     // a helper reads it
        Done,        // a helper read and checked it
        Failed,      // it cannot be read, or was let go
        Unanswered,  // its read gave no answer for long: passed over
    };

    // Its name below its parent, or its path where it has no parent.
    std::string_view Name() const {
        return entry == kNoEntry ? std::string_view(path) : parent->listing.Name(entry);
    }
    // The subfolder planned for the descendable entry `ordinal`, if any.
    FolderRecord* Child(std::size_t ordinal) const {
        const std::size_t i = ordinal - firstOrdinal;
        return ordinal >= firstOrdinal && i < children.size() ? children[i] : nullptr;
    }

    // Where it is.
    FolderRecord* parent = nullptr;  // held while this one lives
    std::uint32_t entry = kNoEntry;  // its entry in the parent's listing
    std::string path;                // without an entry: its path, or its name
    bool byPath = false;             // opened by its path, following links
    bool link = false;               // a link found to lead to a folder: followed
    // As its parent's read names it: a mount point; the number the read gave it.
    bool mountPoint = false;
    ino_t inode = 0;

    // What it is.
    FolderCheck::Checked checked;
    FolderListing listing;

    // Its descriptor (DescriptorCache).
    int fd = -1;
    int pins = 0;         // uses under way: a read of it, opens below it
    bool leased = false;  // taken from the descriptor budget
    bool own = false;     // the walk's first folder's: outside the budget, never given up
    FolderRecord* older = nullptr;
    FolderRecord* newer = nullptr;

    // Its place in the walk's order (ReadPlan).
    std::vector<FolderRecord*> children;  // planned subfolders in order; null once let go
    std::uint32_t firstOrdinal = 0;       // children[i] is the descendable entry firstOrdinal + i
    std::uint32_t ordinal = 0;            // its own among its parent's
    std::uint32_t claimFrom = 0;          // children before it have nothing waiting below
    std::uint32_t enterFrom = 0;          // the walk entered or passed those before it
    std::uint32_t waiting = 0;            // records waiting for a helper, it and below
    std::uint32_t unopened = 0;           // children no one has opened yet
    bool planned = false;                 // the walk may still ask for it
    bool ahead = false;                   // counted as read ahead of the walk
    bool lone = false;                    // read on its own, ahead of everything
    std::size_t bytes = 0;                // its listing's, counted ahead

    // Its read (ReadAhead).
    std::atomic<Read> read{Read::None};
    std::atomic<bool> cancel{false};   // no one wants the read any more
    std::shared_ptr<Handover> reader;  // the helper's work reading it
    bool indexed = false;              // among the reads under way, to be joined
    FolderRecord* joiner = nullptr;    // a newer request's record, which takes the read over
    FolderRecord* joined = nullptr;    // the read under way this one waits for

    // Holds: its children, the walk's path, the plan, a helper, the store, a
    // chooser's request. At none it goes.
    int holds = 0;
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

    // The records' lock, taken once helpers may share them (Share); once
    // let go, the descriptors given up meanwhile are closed, outside it.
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

    // From now on helpers may touch the records: called by the one thread
    // that used them so far, before it starts any, with no Lock of its alive.
    void Share() { shared_.store(true, std::memory_order_relaxed); }
    bool Shared() const { return shared_.load(std::memory_order_relaxed); }

    // Everything below under the lock.

    // A record below `parent` (null: none), held once for the caller; one
    // for an entry of the parent's listing is made by the thread that has
    // the listing to itself.
    FolderRecord& Make(FolderRecord* parent, std::uint32_t entry = FolderRecord::kNoEntry);
    void Hold(FolderRecord& record) { ++record.holds; }
    // Lets go of one hold; a record no one holds goes, and so, then, may its parent.
    void Release(FolderRecord& record);
    // A descriptor to close once the lock is let go.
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

// What is known of the record's folder before it is opened, from its parent
// and its parent's read; `wantStatus` where its status is needed anyway.
FolderCheck::Expected ExpectedOf(const FolderRecord& record, bool wantStatus = false);

// The names from `base` (exclusive; null: the record's top) down to `record`,
// joined by "/": how to reach it from there without following links.
std::string NamesBelow(const FolderRecord* base, const FolderRecord& record);

}  // namespace quarrow
