/*
 * Keeps a tree of planned folder records and, threaded through the same records, a linked queue in
 * the order the walk will reach them. Expect fills both from a folder's listing; Claimable and
 * Claim hand a record to a helper, and Finish brings it back, planning its subfolders through
 * Expect when the read succeeded. Enter, Take, Leave and Drop take records out again as the walk
 * advances. Each way out has to keep ahead_, aheadBytes_ and the parent's count of unopened
 * children right.
 */
#include "ReadPlan.h"

#include <algorithm>
#include <cassert>

#include "FolderRecord.h"

namespace quarrow {

namespace {

using Read = FolderRecord::Read;

bool Waits(const FolderRecord& record) {
    return record.planned && record.read.load(std::memory_order_relaxed) == Read::Waiting;
}

}  // namespace

// A child's index in children plus firstOrdinal is its ordinal, which Enter relies on. With five
// descendable entries and `from` 2, children holds ordinals 2, 3 and 4 at indexes 0 to 2.
void ReadPlan::Expect(FolderRecords& records, FolderRecord& folder, std::uint32_t from,
                      FolderRecord* first, bool firstWaits) {
    folder.children.clear();
    folder.firstOrdinal = from;
    // A first child the walk is already in sits at index 0; starting at 1 keeps PassBy from
    // dropping it.
    folder.enterFrom = first && !firstWaits ? 1 : 0;
    // A read's subfolders come right behind it; those of a folder the walk
    // is in, before all that was planned for the folders above it.
    FolderRecord* after = folder.queued ? &folder : nullptr;
    const FolderListing& listing = folder.listing;
    FolderListing::Cursor cursor;
    cursor.Start();
    std::uint32_t ordinal = 0, waiting = 0;
    for (std::size_t entry; cursor.Next(listing, entry);) {
        if (!listing.IsDescendable(entry) || ordinal++ < from) continue;
        FolderRecord* child = first;
        if (first && ordinal - 1 == from) {
            if (firstWaits) records.Hold(*first);
        } else {
            child = &records.Make(&folder, std::uint32_t(entry));
        }
        child->ordinal = ordinal - 1;
        if (child != first || firstWaits) {
            child->planned = true;
            child->read.store(Read::Waiting, std::memory_order_relaxed);
            Queue(*child, after);
            // Moving the anchor on keeps listing order: behind folder F come c0, c1, c2 rather
            // than c2, c1, c0.
            after = child;
            ++waiting;
        }
        folder.children.push_back(child);
    }
    // Each child counted here is counted down once, in Finish or in Unwait; a retry of a planned
    // read leaves the count alone.
    folder.unopened += waiting;
}

void ReadPlan::Lone(FolderRecords& records, FolderRecord& record) {
    records.Hold(record);
    record.lone = record.planned = true;
    record.read.store(Read::Waiting, std::memory_order_relaxed);
    lone_.push_back(&record);
}

FolderRecord* ReadPlan::Claimable(const FolderRecord* awaited) {
    if (!lone_.empty()) return lone_.front();
    if (awaited && Waits(*awaited)) return const_cast<FolderRecord*>(awaited);
    // aheadBytes_ grows only when a read finishes, so reads under way can still carry it past
    // mostBytes.
    if (ahead_ >= limits_.mostAhead || aheadBytes_ >= limits_.mostBytes) return nullptr;
    return FirstWaiting();
}

// Ahead of it only reads under way: a few, however deep the tree.
FolderRecord* ReadPlan::FirstWaiting() {
    for (FolderRecord* r = head_; r; r = r->later) {
        ++looked_;
        if (Waits(*r)) return r;
    }
    return nullptr;
}

void ReadPlan::Queue(FolderRecord& record, FolderRecord* after) {
    assert(!record.queued && !record.lone);
    FolderRecord* before = after ? after->later : head_;
    record.earlier = after;
    record.later = before;
    (after ? after->later : head_) = &record;
    (before ? before->earlier : tail_) = &record;
    record.queued = true;
}

void ReadPlan::Unqueue(FolderRecord& record) {
    if (!record.queued) return;
    (record.earlier ? record.earlier->later : head_) = record.later;
    (record.later ? record.later->earlier : tail_) = record.earlier;
    record.earlier = record.later = nullptr;
    record.queued = false;
}

// A claimed record that is not lone keeps its place in the queue, so that its subfolders can go in
// right behind it and a retry is found again where it was.
void ReadPlan::Claim(FolderRecord& record) {
    assert(Waits(record) && "a read claimed twice");
    if (record.lone) {
        std::erase(lone_, &record);
    } else {
        record.ahead = true;
        ++ahead_;
    }
    record.read.store(Read::Reading, std::memory_order_relaxed);
}

void ReadPlan::Finish(FolderRecords& records, FolderRecord& record, Outcome outcome) {
    if (outcome == Outcome::Retry && record.planned) {
        // In its place in the walk's order: behind it, a folder planned
        // before it would wait for it forever once the bounds are reached.
        record.read.store(Read::Waiting, std::memory_order_relaxed);
        if (record.lone) {
            lone_.insert(lone_.begin(), &record);
        } else {
            NoLongerAhead(record);
        }
        return;
    }
    // Comes before the check of `planned`, because a read dropped while under way still counts in
    // its parent's unopened.
    if (!record.lone && record.parent) Opened(records, *record.parent);
    record.read.store(outcome == Outcome::Read ? Read::Done : Read::Failed,
                      std::memory_order_relaxed);
    // Taken or dropped while it was being read: nobody wants its subfolders, so none are planned
    // and no bytes are counted.
    if (!record.planned) {
        NoLongerAhead(record);
        return;
    }
    // Has to run before Unqueue: Expect uses the record as the anchor only while it is queued.
    // Otherwise the subfolders would go to the head, before folders the walk enters sooner.
    if (outcome == Outcome::Read && !record.lone) Expect(records, record, 0);
    Unqueue(record);
    if (record.ahead) {
        // Stored in the record so that NoLongerAhead subtracts exactly what was added, even if the
        // listing has changed since.
        record.bytes = record.listing.Bytes();
        aheadBytes_ += record.bytes;
    }
}

// Once no counted child is left, the folder's descriptor is removed and closed, unless the folder
// is pinned or `own` is set.
void ReadPlan::Opened(FolderRecords& records, FolderRecord& folder) {
    if (folder.unopened > 0 && --folder.unopened == 0 && folder.pins == 0 && !folder.own)
        records.Close(records.Descriptors().Remove(folder));
}

void ReadPlan::NoLongerAhead(FolderRecord& record) {
    if (!record.ahead) return;
    record.ahead = false;
    --ahead_;
    aheadBytes_ -= record.bytes;
    record.bytes = 0;
}

// Entering ordinal 5 where firstOrdinal is 2 gives upTo 3: the children at indexes below 3 are
// dropped and enterFrom becomes 4, so the entered child itself is not dropped when its next
// sibling is entered. An ordinal below firstOrdinal has no index and would wrap around.
void ReadPlan::Enter(FolderRecords& records, FolderRecord& record) {
    FolderRecord* folder = record.parent;
    if (folder && record.ordinal >= folder->firstOrdinal)
        PassBy(records, *folder, record.ordinal - folder->firstOrdinal);
}

void ReadPlan::PassBy(FolderRecords& records, FolderRecord& folder, std::size_t upTo) {
    for (std::size_t i = folder.enterFrom; i < upTo && i < folder.children.size(); ++i)
        if (FolderRecord* passed = folder.children[i]) Drop(records, *passed);
    folder.enterFrom = std::max(folder.enterFrom, std::uint32_t(upTo + 1));
}

// It waits no more: the walk reads it itself (None), or it was passed by.
void ReadPlan::Unwait(FolderRecords& records, FolderRecord& record, Read to) {
    record.read.store(to, std::memory_order_relaxed);
    if (record.lone) {
        std::erase(lone_, &record);
    } else {
        Unqueue(record);
        // Lone records were not counted in a parent's unopened, so only queued ones count down.
        if (record.parent) Opened(records, *record.parent);
    }
}

void ReadPlan::Take(FolderRecords& records, FolderRecord& record) {
    if (!record.planned) return;
    // If a read is still under way, this makes Finish settle the counts without planning
    // subfolders.
    record.planned = false;
    if (record.read.load(std::memory_order_relaxed) == Read::Waiting)
        Unwait(records, record, Read::None);
    Unqueue(record);
    NoLongerAhead(record);
    records.Release(record);
}

void ReadPlan::Leave(FolderRecords& records, FolderRecord& folder) {
    PassBy(records, folder, folder.children.size());
}

void ReadPlan::Drop(FolderRecords& records, FolderRecord& record) {
    // An explicit stack, so that a deep tree does not use up the thread's own.
    std::vector<FolderRecord*> below{&record};
    while (!below.empty()) {
        FolderRecord* r = below.back();
        below.pop_back();
        for (FolderRecord* child : r->children)
            if (child && child->planned) below.push_back(child);
        if (!r->planned) continue;
        r->planned = false;
        const Read state = r->read.load(std::memory_order_relaxed);
        if (state == Read::Waiting) Unwait(records, *r, Read::Failed);
        // The parent's unopened is not lowered here; Finish does that when the read ends.
        if (state == Read::Reading) {
            // Given up at its next batch of records, and the read it joined.
            r->cancel.store(true, std::memory_order_relaxed);
            if (r->joined) r->joined->cancel.store(true, std::memory_order_relaxed);
        }
        Unqueue(*r);
        NoLongerAhead(*r);
        records.Release(*r);
    }
}

void ReadPlan::DropAll(FolderRecords& records) {
    while (!lone_.empty()) Drop(records, *lone_.front());
    std::vector<FolderRecord*> below;
    if (top_) below.push_back(top_);
    while (!below.empty()) {
        FolderRecord* r = below.back();
        below.pop_back();
        const std::vector<FolderRecord*> children = r->children;
        // A child already taken is no longer planned but may have planned folders below it, so the
        // search goes on through it.
        for (FolderRecord* child : children) {
            if (!child) continue;
            if (child->planned) {
                Drop(records, *child);
            } else {
                below.push_back(child);
            }
        }
    }
    top_ = nullptr;
    assert(!head_ && "a record queued outside the tree below the first folder");
    while (head_) Unqueue(*head_);
}

}  // namespace quarrow
