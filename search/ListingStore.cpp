#include "ListingStore.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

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
    Clear();
}

void ListingStore::Keep(std::string_view folder, std::string_view real, FolderListing&& listing,
                        const FileSystemKind& kind) {
    if (kind.timeStep == 0 || !listing.Whole() || listing.Unfinished()) return;
    Drop(done_);
    done_ = Kept{std::string(folder), std::string(real), std::move(listing),
                 SettledNanoseconds(kind), -1};
}

void ListingStore::KeepUnfinished(std::string_view folder, std::string_view real,
                                  FolderListing&& listing, int fd, const FileSystemKind& kind) {
    if (kind.timeStep == 0 || !listing.Whole() || !listing.Unfinished()) {
        close(fd);
        return;
    }
    Drop(unfinished_);
    unfinished_ = Kept{std::string(folder), std::string(real), std::move(listing),
                       SettledNanoseconds(kind), fd};
}

ListingStore::Found ListingStore::Take(std::string_view folder, const struct stat& now,
                                       FolderListing& into, int& fd) {
    if (unfinished_ && unfinished_->folder == folder) {
        // Changed since the read began: what it has read so far may be stale.
        if (SameTimes(unfinished_->listing.Status(), now)) {
            into = std::move(unfinished_->listing);
            fd = std::exchange(unfinished_->fd, -1);
            unfinished_.reset();
            return Found::Unfinished;
        }
        Drop(unfinished_);
    }
    if (done_ && done_->folder == folder) {
        const bool valid =
            SameTimes(done_->listing.Status(), now) && Settled(done_->listing, done_->settled);
        if (valid) into = std::move(done_->listing);
        Drop(done_);
        return valid ? Found::Done : Found::None;
    }
    return Found::None;
}

void ListingStore::DropAtOrAbove(const std::vector<Mount>& changed) {
    for (auto* kept : {&done_, &unfinished_}) {
        if (!*kept) continue;
        const std::string& real = (*kept)->real;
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

void ListingStore::Drop(std::optional<Kept>& kept) {
    if (kept && kept->fd >= 0) close(kept->fd);
    kept.reset();
}

}  // namespace quarrow
