/*
 * Keeps a tree of folder records alive by counting their holders, and their open descriptors in a
 * list ordered by last use. Make reuses a spare record or grows the deque, which leaves existing
 * elements in place, so the pointers between records stay good. Release drops a hold and may free
 * a whole chain of parents. Descriptors given up are gathered under the lock and closed after it
 * is let go. PlaceJob and ExpectedOf turn a record into what its reader needs to open and check
 * the folder.
 */
#include "FolderRecord.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "DescriptorBudget.h"
#include "FolderRead.h"
#include "HelperPool.h"

namespace quarrow {

// A spare record keeps what its listing held where it is small; thousands of
// them must not each keep what a big folder needed.
constexpr std::size_t kSpareListingBytes = 16 * 1024;

FolderRecords::FolderRecords(DescriptorBudget& budget, const ReadPlan::Limits& limits)
    : descriptors_(budget), plan_(limits) {}

FolderRecords::~FolderRecords() {
    // Remove also returns each lease, so the budget must outlive the records.
    for (FolderRecord& record : store_)
        if (record.fd >= 0) closing_.push_back(descriptors_.Remove(record));
    for (const int fd : closing_) close(fd);
}

void FolderRecords::Lock::CloseGivenUp() {
    // The two buffers trade places: neither is made anew each time.
    thread_local std::vector<int> closing;
    // The swap has to come before the unlock, because other threads add to closing_ under the
    // lock; the closes come after it, since one may block on a slow file system.
    closing.swap(records_.closing_);
    if (lock_.owns_lock()) lock_.unlock();
    for (const int fd : closing) close(fd);
    closing.clear();
}

FolderRecord& FolderRecords::Make(FolderRecord* parent, std::uint32_t entry) {
    FolderRecord* record = spare_.empty() ? &store_.emplace_back() : spare_.back();
    if (!spare_.empty() && record == spare_.back()) spare_.pop_back();
    record->parent = parent;
    record->entry = entry;
    record->holds = 1;
    // A child holds its parent, so the parent's listing, where Name looks up an entry, outlives
    // the child. Release gives this hold back.
    if (parent) ++parent->holds;
    if (parent && entry != FolderRecord::kNoEntry) {
        record->mountPoint = parent->listing.IsMountPoint(entry);
        record->inode = parent->listing.Inode(entry);
    }
    return *record;
}

void FolderRecords::Release(FolderRecord& record) {
    // Goes up in a loop, so a deep tree costs no stack. If a, its child b and b's child c are each
    // held once, releasing c frees c, then b, then a. The parent is read before Free, which clears
    // the pointer.
    for (FolderRecord* r = &record; r;) {
        assert(r->holds > 0 && "a record released more often than held");
        if (--r->holds > 0) return;
        FolderRecord* parent = r->parent;
        Free(*r);
        r = parent;
    }
}

void FolderRecords::Free(FolderRecord& r) {
    assert(r.pins == 0 && "a record released while its descriptor is in use");
    assert(!r.planned && !r.queued && r.read != FolderRecord::Read::Reading);
    if (r.fd >= 0) Close(descriptors_.Remove(r));
    // The parent is still alive here, as its hold is dropped only afterwards. Comparing the
    // pointer matters because a record never planned has ordinal 0, which may be a sibling's slot.
    // With firstOrdinal 5, ordinal 7 is slot 2.
    if (FolderRecord* parent = r.parent; parent && parent->Child(r.ordinal) == &r)
        parent->children[r.ordinal - parent->firstOrdinal] = nullptr;
    if (r.listing.HoldsMuchMemory() || r.listing.Bytes() > kSpareListingBytes) {
        r.listing = FolderListing();
    } else {
        r.listing.Clear();
    }
    // What its next use may read before it sets it; its status is made anew.
    r.checked.identity = {};
    r.checked.kind = {};
    r.checked.statusKnown = r.checked.confirmed = false;
    r.parent = nullptr;
    r.entry = FolderRecord::kNoEntry;
    if (!r.path.empty()) r.path.clear();
    r.byPath = r.link = r.own = r.mountPoint = r.planned = r.ahead = r.lone = r.indexed = false;
    r.inode = 0;
    if (!r.children.empty()) r.children.clear();
    r.firstOrdinal = r.ordinal = r.enterFrom = r.unopened = 0;
    r.bytes = 0;
    r.read.store(FolderRecord::Read::None, std::memory_order_relaxed);
    r.cancel.store(false, std::memory_order_relaxed);
    if (r.reader) r.reader.reset();
    r.joiner = r.joined = nullptr;
    spare_.push_back(&r);
}

FolderCheck::Expected ExpectedOf(const FolderRecord& record) {
    FolderCheck::Expected expected;
    const FolderRecord* parent = record.parent;
    // Without a parent, or when opened by its own path, there is nothing to compare the folder
    // with, so the defaults stand.
    if (!parent || record.byPath) return expected;
    expected.first = false;
    expected.parent = parent->checked.identity;
    expected.parentKind = parent->checked.kind;
    if (record.entry != FolderRecord::kNoEntry) {
        expected.mountPoint = record.mountPoint;
        // At a mount point the parent's listing may give the number of the covered directory, not
        // of the mounted root, so it can't be compared.
        if (expected.parentKind.realInodes && !expected.mountPoint) expected.inode = record.inode;
    }
    return expected;
}

std::string NamesBelow(const FolderRecord* base, const FolderRecord& record) {
    std::string below;
    // Builds the path from the end: for c in b below the base, first "c", then "b/c". A record
    // opened by its path ends the climb and adds no name, since its path is the job's start.
    for (const FolderRecord* r = &record; r && r != base && !r->byPath; r = r->parent)
        below.insert(0, std::string(r->Name()).append(below.empty() ? "" : "/"));
    return below;
}

// Take /a, opened by its path, with b and c below it. If b is open, c's job gets b's descriptor
// and "c"; if neither is, it gets start "/a" and "b/c". `start` is not cleared when a base is
// found, so the job must come in with it empty. The caller has to unpin the record returned.
FolderRecord* PlaceJob(FolderRecord& record, DescriptorCache& descriptors, FolderJob& job) {
    FolderRecord* base = DescriptorCache::NearestOpen(record, descriptors);
    const FolderRecord* top = &record;
    while (!base && !top->byPath && top->parent) top = top->parent;
    job.base = base ? base->fd : -1;
    if (!base) job.start = top->path;
    job.below = NamesBelow(base ? base : top, record);
    return base;
}

void DescriptorCache::Keep(FolderRecord& record, int fd, bool own, std::vector<int>& closing) {
    assert(record.fd < 0 && "a record given a second descriptor");
    record.fd = fd;
    record.own = own;
    // A refused lease does not stop the descriptor from being kept; it is counted in unleased_,
    // and Trim removes it at once unless it is pinned.
    record.leased = !own && budget_.TryTake();
    ++kept_;
    if (!own && !record.leased) ++unleased_;
    PushNewest(record);
    Trim(closing);
}

// The caller must close what is returned. The counts are settled before the flags they depend on
// are reset.
int DescriptorCache::Remove(FolderRecord& record) {
    if (record.fd < 0) return -1;
    Unlink(record);
    --kept_;
    if (record.leased) budget_.Give();
    if (!record.leased && !record.own) --unleased_;
    record.leased = record.own = false;
    return std::exchange(record.fd, -1);
}

void DescriptorCache::Pin(FolderRecord& record) {
    ++record.pins;
    // A pin counts even before there is a descriptor, so that Keep can't trim it straight away.
    // Such a record is not in the list, and unlinking it would empty both ends of the list.
    if (record.fd < 0) return;
    Unlink(record);
    PushNewest(record);
}

void DescriptorCache::Unpin(FolderRecord& record, std::vector<int>& closing) {
    assert(record.pins > 0 && "a descriptor let go more often than used");
    // A leased descriptor stays for later opens after its last use; one beyond the budget goes
    // right then.
    if (--record.pins == 0 && record.fd >= 0 && !record.own && !record.leased)
        closing.push_back(Remove(record));
}

FolderRecord* DescriptorCache::NearestOpen(FolderRecord& record, DescriptorCache& cache) {
    // The record's own descriptor is not considered, only those above it, and none of them helps a
    // record opened by its path.
    FolderRecord* above = record.byPath ? nullptr : record.parent;
    while (above && above->fd < 0 && !above->byPath) above = above->parent;
    if (!above || above->fd < 0) return nullptr;
    cache.Pin(*above);
    return above;
}

void DescriptorCache::GiveUpAll(std::vector<int>& closing) {
    for (FolderRecord *r = oldest_, *next; r; r = next) {
        // Read before Remove, which clears the links. Unlike Trim, this takes the walk's own
        // descriptor too, if it is not pinned.
        next = r->newer;
        if (r->pins == 0) closing.push_back(Remove(*r));
    }
}

void DescriptorCache::Unlink(FolderRecord& record) {
    (record.older ? record.older->newer : oldest_) = record.newer;
    (record.newer ? record.newer->older : newest_) = record.older;
    record.older = record.newer = nullptr;
}

void DescriptorCache::PushNewest(FolderRecord& record) {
    record.older = newest_;
    record.newer = nullptr;
    (newest_ ? newest_->newer : oldest_) = &record;
    newest_ = &record;
}

// Beyond the budget only for as long as in use; beyond the limit, the least
// recently used not in use go.
void DescriptorCache::Trim(std::vector<int>& closing) {
    for (FolderRecord *r = oldest_, *next; r && (kept_ > kMostKept || unleased_ > 0); r = next) {
        next = r->newer;
        // With 17 kept, all leased, the oldest one not pinned goes and the loop stops at 16. With
        // 5 kept and one of them unleased, leased ones are passed over until that one is reached.
        // Pinned ones can hold the count above the limit for a while.
        if (r->pins == 0 && !r->own && (!r->leased || kept_ > kMostKept))
            closing.push_back(Remove(*r));
    }
}

}  // namespace quarrow
