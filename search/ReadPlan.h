#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrow {

class FolderRecords;
struct FolderRecord;

// How far a record's read has come. None: the walk reads it itself;
// Unanswered: it gave no answer for long, and was passed over.
enum class ReadState : std::uint8_t { None, Waiting, Reading, Done, Failed, Unanswered };

// Which folders helpers read ahead of the walk, in its order, within bounds:
// the tree of records below the walk's first folder, each record's planned
// subfolders its children, in the walk's order, a read folder's right behind
// it. A helper claims the earliest waiting record while fewer folders and
// bytes than the bounds are read and not taken; a lone read goes first. What
// waits and what is being read is queued in the walk's order, so that no
// change looks at more than a few records however deep the tree: the walk
// waits for the same lock. Under the records' lock.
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
    // `folder`'s descendable entries from the ordinal `from` on wait, behind
    // what the walk enters before; `first`, made already for `from`, takes
    // its place, and waits too where `firstWaits`, else the walk is in it.
    void Expect(FolderRecords& records, FolderRecord& folder, std::uint32_t from,
                FolderRecord* first = nullptr, bool firstWaits = false);
    void Lone(FolderRecords& records, FolderRecord& record);

    // The earliest record a helper may read now; past the bounds only the
    // one the walk waits for.
    FolderRecord* Claimable(const FolderRecord* awaited);
    void Claim(FolderRecord& record);
    // A read plans its subfolders right behind it; a retry (for want of
    // descriptors) waits again in its place.
    void Finish(FolderRecords& records, FolderRecord& record, Outcome outcome);

    // The walk enters `record`: what is planned before it was passed by.
    void Enter(FolderRecords& records, FolderRecord& record);
    // The walk takes the read of `record`, or reads it itself.
    void Take(FolderRecords& records, FolderRecord& record);
    // The walk leaves `folder`: what is planned below it was passed by.
    void Leave(FolderRecords& records, FolderRecord& folder);
    void Drop(FolderRecords& records, FolderRecord& record);  // and all below
    void DropAll(FolderRecords& records);

    // The records looked at so far to find what to claim.
    std::size_t Looked() const { return looked_; }

private:
    FolderRecord* FirstWaiting();
    void Unwait(FolderRecords& records, FolderRecord& record, ReadState to);
    // Drops what the walk passed by below `folder`, its children before `upTo`.
    void PassBy(FolderRecords& records, FolderRecord& folder, std::size_t upTo);
    // Into the queue right behind `after`; null: at its head.
    void Queue(FolderRecord& record, FolderRecord* after);
    void Unqueue(FolderRecord& record);
    void NoLongerAhead(FolderRecord& record);
    void Opened(FolderRecords& records, FolderRecord& record);

    const Limits limits_;
    FolderRecord* top_ = nullptr;
    std::vector<FolderRecord*> lone_;
    FolderRecord* head_ = nullptr;  // of the queue
    FolderRecord* tail_ = nullptr;
    std::size_t looked_ = 0;
    std::size_t ahead_ = 0, aheadBytes_ = 0;
};

}  // namespace quarrow
