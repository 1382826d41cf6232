#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "MountTable.h"

namespace quarrow {

// Whole reads of big folders, kept past their walk: the next search of the
// same folder (the next key typed) starts from one instead of reading tens of
// thousands of entries again, while the folder has not changed. A read that a
// newer request interrupted is kept too, with the descriptor it was reading,
// and the next search of the folder goes on with it.
//
// Only file systems whose times are fine and this machine's own can tell a
// change: a listing of any other is never kept.
class ListingStore {
public:
    ListingStore() = default;
    ~ListingStore();
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // A big folder's whole read, done. `real`: the folder's path as the
    // mount table names paths (no link on it); empty where it is not known.
    void Keep(std::string_view folder, std::string_view real, FolderListing&& listing,
              const FileSystemKind& kind);
    // A whole read given up half way, and its descriptor (taken over).
    void KeepUnfinished(std::string_view folder, std::string_view real, FolderListing&& listing,
                        int fd, const FileSystemKind& kind);

    // Whether anything is kept for `folder`.
    bool Has(std::string_view folder) const {
        return (done_ && done_->folder == folder) || (unfinished_ && unfinished_->folder == folder);
    }

    enum class Found { None, Done, Unfinished };
    // What is kept for `folder`, just opened and found as `now`: a read still
    // true to it moves into `into`; an unfinished one also hands its
    // descriptor over in `fd`, to read on from.
    Found Take(std::string_view folder, const struct stat& now, FolderListing& into, int& fd);
    // These mounts came, went or changed: a listing of a folder at or above
    // one of their mount points may have its system folders and mount points
    // wrong now, or be another folder's. Listings elsewhere stay.
    void DropAtOrAbove(const std::vector<Mount>& changed);
    void Clear();

private:
    struct Kept {
        std::string folder;
        std::string real;
        FolderListing listing;
        long settled = 0;
        int fd = -1;
    };
    void Drop(std::optional<Kept>& kept);

    std::optional<Kept> done_;
    std::optional<Kept> unfinished_;
};

}  // namespace quarrow
