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

void ReadPlan::Expect(FolderRecords& records, FolderRecord& folder, std::uint32_t from,
                      FolderRecord* first, bool firstWaits) {
    folder.children.clear();
    folder.firstOrdinal = from;
    folder.claimFrom = 0;
    folder.enterFrom = first && !firstWaits ? 1 : 0;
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
            ++child->waiting;
            ++waiting;
        }
        folder.children.push_back(child);
    }
    folder.unopened += waiting;
    if (waiting > 0) CountWaiting(folder, int(waiting));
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
    if (ahead_ >= limits_.mostAhead || aheadBytes_ >= limits_.mostBytes) return nullptr;
    return FirstWaiting();
}

FolderRecord* ReadPlan::FirstWaiting() {
    for (FolderRecord* r = top_; r && r->waiting > 0;) {
        if (Waits(*r) && !r->lone) return r;
        const auto& children = r->children;
        while (r->claimFrom < children.size() &&
               (!children[r->claimFrom] || children[r->claimFrom]->waiting == 0))
            ++r->claimFrom;
        if (r->claimFrom == children.size()) return nullptr;
        r = children[r->claimFrom];
    }
    return nullptr;
}

void ReadPlan::CountWaiting(FolderRecord& record, int change) {
    for (FolderRecord* r = &record; r; r = r->parent) {
        assert(change > 0 || r->waiting >= std::uint32_t(-change));
        r->waiting = std::uint32_t(int(r->waiting) + change);
        const FolderRecord* parent = r->parent;
        if (change > 0 && parent && r->ordinal >= parent->firstOrdinal)
            r->parent->claimFrom =
                std::min(r->parent->claimFrom, r->ordinal - parent->firstOrdinal);
    }
}

void ReadPlan::Claim(FolderRecord& record) {
    assert(Waits(record) && "a read claimed twice");
    if (record.lone) {
        std::erase(lone_, &record);
    } else {
        CountWaiting(record, -1);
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
            CountWaiting(record, 1);
        }
        return;
    }
    if (!record.lone && record.parent) Opened(records, *record.parent);
    record.read.store(outcome == Outcome::Read ? Read::Done : Read::Failed,
                      std::memory_order_relaxed);
    if (!record.planned) {
        NoLongerAhead(record);
        return;
    }
    if (outcome == Outcome::Read && !record.lone) Expect(records, record, 0);
    if (record.ahead) {
        record.bytes = record.listing.Bytes();
        aheadBytes_ += record.bytes;
    }
}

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
        CountWaiting(record, -1);
        if (record.parent) Opened(records, *record.parent);
    }
}

void ReadPlan::Take(FolderRecords& records, FolderRecord& record) {
    if (!record.planned) return;
    record.planned = false;
    if (record.read.load(std::memory_order_relaxed) == Read::Waiting)
        Unwait(records, record, Read::None);
    NoLongerAhead(record);
    records.Release(record);
}

void ReadPlan::Leave(FolderRecords& records, FolderRecord& folder) {
    PassBy(records, folder, folder.children.size());
}

void ReadPlan::Drop(FolderRecords& records, FolderRecord& record) {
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
        if (state == Read::Reading) {
            // Given up at its next batch of records, and the read it joined.
            r->cancel.store(true, std::memory_order_relaxed);
            if (r->joined) r->joined->cancel.store(true, std::memory_order_relaxed);
        }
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
}

}  // namespace quarrow
