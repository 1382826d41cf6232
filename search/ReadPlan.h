#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrow {

class FolderRecords;
struct FolderRecord;

// Which folders helpers read ahead of the walk, in the walk's order, within
// bounds: a view over the records. The plan is the tree of records below the
// walk's first folder: each record's planned subfolders, its children, in
// the order the walk enters them, the subfolders of a folder read ahead
// right behind it. A helper claims the earliest record in that order that
// waits, found through counts of what waits below each record, within a
// bound of folders and bytes read and not taken yet; a record read on its
// own by its path (lone) goes first. Under the records' lock; tests play it
// event by event.
class ReadPlan {
public:
    struct Limits {
        std::size_t mostAhead = 4096;  // folders read, or being read, and not taken
        std::size_t mostBytes = std::size_t(32) << 20;
    };
    enum class Outcome { Read, Failed, Retry };

    explicit ReadPlan(const Limits& limits) : limits_(limits) {}

    // The walk's first folder: what is planned lies below it.
    void SetTop(FolderRecord* top) { top_ = top; }
    // `folder`'s subfolders the walk will still enter, its descendable
    // entries from the ordinal `from` on: they wait behind what the walk
    // enters before. `first`, a record made already for the entry `from`,
    // takes its place: it waits too where `firstWaits`, else the walk has
    // entered it.
    void Expect(FolderRecords& records, FolderRecord& folder, std::uint32_t from,
                FolderRecord* first = nullptr, bool firstWaits = false);
    // A record to read by its path ahead of everything, not in the walk's order.
    void Lone(FolderRecords& records, FolderRecord& record);

    // The earliest record a helper may read now: past the bounds, only the
    // one the walk waits for. Null for none.
    FolderRecord* Claimable(const FolderRecord* awaited);
    void Claim(FolderRecord& record);
    // A helper's read of `record` ended: a read plans its subfolders right
    // behind it; a retry (for want of descriptors) waits again in its place.
    void Finish(FolderRecords& records, FolderRecord& record, Outcome outcome);

    // The walk enters `record`, planned below its parent: what is planned
    // before it there has been passed by.
    void Enter(FolderRecords& records, FolderRecord& record);
    // The walk takes the read of `record`: it leaves the plan, not its subfolders.
    void Take(FolderRecords& records, FolderRecord& record);
    // The walk leaves `folder`: what is still planned below it was passed by.
    void Leave(FolderRecords& records, FolderRecord& folder);
    // Drops `record` and everything planned below it.
    void Drop(FolderRecords& records, FolderRecord& record);
    // Drops everything: the request is over.
    void DropAll(FolderRecords& records);

    // For tests and the walk's waits.
    std::size_t Ahead() const { return ahead_; }
    std::size_t AheadBytes() const { return aheadBytes_; }

private:
    FolderRecord* FirstWaiting();
    void CountWaiting(FolderRecord& record, int change);
    void NoLongerAhead(FolderRecord& record);
    void Opened(FolderRecords& records, FolderRecord& record);

    const Limits limits_;
    FolderRecord* top_ = nullptr;
    std::vector<FolderRecord*> lone_;
    std::size_t ahead_ = 0, aheadBytes_ = 0;
};

}  // namespace quarrow
