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

// The whole read of a big folder kept past its walk, and one a newer request
// interrupted, with the descriptor it was reading: the next search of the
// folder starts from the one or goes on with the other, while the folder has
// not changed. The store holds the records; only file systems whose times
// are fine and this machine's own can tell a change. Under the records' lock.
class ListingStore {
public:
    explicit ListingStore(std::shared_ptr<FolderRecords> records) : records_(std::move(records)) {}
    ~ListingStore();
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // The record leaves the walk with a whole read, done or given up half way
    // (with its descriptor). `real`: its path as the mount table names paths.
    void Keep(FolderRecord& record, std::string real);
    bool Has(const FolderCheck::Identity& folder) const;

    enum class Found { None, Done, Unfinished };
    // A read still true to the folder of `into`, just opened and found as
    // `now`, moves into it; an unfinished one with its descriptor.
    Found Serve(FolderRecord& into, const struct stat& now);
    // A listing at or above a mount point that came, went or changed may
    // have its system folders and mount points wrong, or be another folder's.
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
