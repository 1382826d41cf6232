/*
 * Keeps open folder descriptors on a list threaded through the records themselves, from oldest to
 * newest use, and picks which to give up. New and pinned records go to the newest end; trimming
 * starts at the oldest and passes over pinned ones. Nothing here calls close: a descriptor given
 * up goes to the caller, returned or put in `closing`.
 */
#include "DescriptorCache.h"

#include <cassert>

#include "DescriptorBudget.h"
#include "FolderRecord.h"

namespace quarrow {

void DescriptorCache::Keep(FolderRecord& record, int fd, bool own, std::vector<int>& closing) {
    assert(record.fd < 0 && "a record given a second descriptor");
    record.fd = fd;
    record.own = own;
    record.leased = !own && budget_.TryTake();
    ++kept_;
    if (!own && !record.leased) ++unleased_;
    PushNewest(record);
    // A record that got no lease and is not pinned goes straight into `closing` here, its `fd`
    // back at -1.
    Trim(closing);
}

int DescriptorCache::Remove(FolderRecord& record) {
    const int fd = record.fd;
    if (fd < 0) return fd;
    Unlink(record);
    --kept_;
    // Undoes what Keep counted, so that the budget and `unleased_` stay in step with the list.
    if (record.leased) {
        budget_.Give();
    } else if (!record.own) {
        --unleased_;
    }
    record.fd = -1;
    record.leased = record.own = false;
    return fd;
}

void DescriptorCache::Pin(FolderRecord& record) {
    ++record.pins;
    if (record.fd < 0) return;
    Unlink(record);
    PushNewest(record);
}

void DescriptorCache::Unpin(FolderRecord& record, std::vector<int>& closing) {
    assert(record.pins > 0 && "a descriptor let go more often than used");
    if (--record.pins == 0 && record.fd >= 0 && !record.own && !record.leased)
        closing.push_back(Remove(record));
}

FolderRecord* DescriptorCache::NearestOpen(FolderRecord& record, DescriptorCache& cache) {
    if (record.byPath) return nullptr;
    for (FolderRecord* above = record.parent; above; above = above->parent) {
        if (above->fd >= 0) {
            cache.Pin(*above);
            return above;
        }
        if (above->byPath) return nullptr;
    }
    return nullptr;
}

void DescriptorCache::GiveUpAll(std::vector<int>& closing) {
    for (FolderRecord* r = oldest_; r;) {
        // Read before Remove, which clears the record's links.
        FolderRecord* next = r->newer;
        if (r->pins == 0) closing.push_back(Remove(*r));
        r = next;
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
    // With 17 kept, all leased and none pinned, the oldest goes and the loop stops at 16. With 5
    // kept, one of them unleased, the leased ones are passed over and only that one goes, if
    // unpinned.
    for (FolderRecord* r = oldest_; r && (kept_ > kMostKept || unleased_ > 0);) {
        FolderRecord* next = r->newer;
        if (r->pins == 0 && !r->own && (!r->leased || kept_ > kMostKept))
            closing.push_back(Remove(*r));
        r = next;
    }
}

}  // namespace quarrow
