#include "ListingStore.h"

#include <algorithm>
#include <utility>

#include "FolderRecord.h"
#include "PathText.h"

namespace quarrow {

namespace {

long long Nanoseconds(const timespec& t) {
    return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

bool SameTimes(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
           Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

// The read began long enough after the folder's last change, as its times
// tell, that any later change gets other times.
bool Settled(const FolderListing& listing, long settled) {
    const struct stat& status = listing.Status();
    const long long changed = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
    return Nanoseconds(listing.ReadAt()) - changed >= settled;
}

// How long after a folder's last change a read of it is taken to have seen
// that change, on a file system of that kind.
long SettledNanoseconds(const FileSystemKind& kind) {
    return std::max(1'000'000'000L, 2 * kind.timeStep);
}

}  // namespace

ListingStore::~ListingStore() {
    FolderRecords::Lock lock(*records_);
    Clear();
}

void ListingStore::Keep(FolderRecord& record, std::string real) {
    const FolderListing& listing = record.listing;
    const bool unfinished = listing.Unfinished();
    if (record.checked.kind.timeStep == 0 || !listing.Whole() || (unfinished && record.fd < 0))
        return;
    Kept& kept = unfinished ? unfinished_ : done_;
    Drop(kept);
    FolderRecord* keep = &record;
    if (unfinished) {
        // A record of its own, which the walk leaves alone, and the
        // descriptor outside the budget: the read goes on from where it stands.
        keep = &records_->Make(nullptr);
        keep->checked = record.checked;
        keep->listing = std::move(record.listing);
        DescriptorCache& descriptors = records_->Descriptors();
        descriptors.Keep(*keep, descriptors.Remove(record), true, records_->Closing());
    } else {
        records_->Hold(record);
    }
    kept = {keep, std::move(real), SettledNanoseconds(record.checked.kind)};
}

bool ListingStore::Has(const FolderCheck::Identity& folder) const {
    return (done_.record && done_.record->checked.identity == folder) ||
           (unfinished_.record && unfinished_.record->checked.identity == folder);
}

ListingStore::Found ListingStore::Serve(FolderRecord& into, const struct stat& now) {
    // A kept record whose subfolders are still being read lends its names to
    // those reads: the folder is read anew instead.
    const auto serves = [&](const Kept& kept) {
        return kept.record && kept.record->checked.identity == into.checked.identity &&
               kept.record->holds == 1;
    };
    if (serves(unfinished_)) {
        // Changed since the read began: what it has read so far may be stale.
        FolderRecord& kept = *unfinished_.record;
        const bool same = SameTimes(kept.listing.Status(), now);
        if (same) {
            DescriptorCache& descriptors = records_->Descriptors();
            into.listing = std::move(kept.listing);
            const bool own = into.own;
            records_->Close(descriptors.Remove(into));
            descriptors.Keep(into, descriptors.Remove(kept), own, records_->Closing());
        }
        Drop(unfinished_);
        if (same) return Found::Unfinished;
    }
    if (serves(done_)) {
        FolderListing& kept = done_.record->listing;
        const bool valid = SameTimes(kept.Status(), now) && Settled(kept, done_.settled);
        if (valid) into.listing = std::move(kept);
        Drop(done_);
        return valid ? Found::Done : Found::None;
    }
    return Found::None;
}

void ListingStore::DropAtOrAbove(const std::vector<Mount>& changed) {
    for (Kept* kept : {&done_, &unfinished_}) {
        if (!kept->record) continue;
        const std::string& real = kept->real;
        if (real.empty() || std::any_of(changed.begin(), changed.end(), [&real](const Mount& m) {
                return IsAtOrBelow(m.point, real);
            }))
            Drop(*kept);
    }
}

void ListingStore::Clear() {
    Drop(done_);
    Drop(unfinished_);
}

void ListingStore::Drop(Kept& kept) {
    if (kept.record) records_->Release(*std::exchange(kept.record, nullptr));
}

}  // namespace quarrow
