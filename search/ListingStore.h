#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "FolderCheck.h"
#include "MountTable.h"

namespace quarrow {

class FolderRecords;
struct FolderRecord;

// The whole read of a big folder kept past its walk, and one that a newer
// request interrupted, with the descriptor it was reading: the next search of
// the same folder (the next key typed) starts from the one or goes on with the
// other instead of reading tens of thousands of entries again, while the
// folder has not changed. What is kept is the folder's record, which the
// store holds; only file systems whose times are fine and this machine's own
// can tell a change, and a listing of any other is never kept. Under the
// records' lock.
class ListingStore {
public:
    explicit ListingStore(std::shared_ptr<FolderRecords> records) : records_(std::move(records)) {}
    ~ListingStore();
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // The record leaves the walk with a whole read, done or given up half way
    // (its descriptor then kept with it). `real`: the folder's path as the
    // mount table names paths, empty where it is not known.
    void Keep(FolderRecord& record, std::string real);

    // Whether anything is kept for the folder.
    bool Has(const FolderCheck::Identity& folder) const;

    enum class Found { None, Done, Unfinished };
    // What is kept for the folder of `into`, just opened and found as `now`:
    // a read still true to it moves into `into`, an unfinished one with its
    // descriptor, to read on from.
    Found Take(FolderRecord& into, const struct stat& now);
    // These mounts came, went or changed: a listing of a folder at or above
    // one of their mount points may have its system folders and mount points
    // wrong now, or be another folder's. Listings elsewhere stay.
    void DropAtOrAbove(const std::vector<Mount>& changed);
    void Clear();

private:
    struct Kept {
        FolderRecord* record = nullptr;
        std::string real;
        long settled = 0;
    };
    void Drop(Kept& kept);

    std::shared_ptr<FolderRecords> records_;
    Kept done_;
    Kept unfinished_;
};

}  // namespace quarrow
