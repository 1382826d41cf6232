#pragma once

#include <vector>

namespace quarrow {

class DescriptorBudget;
struct FolderRecord;

// The descriptors records keep, least recently used first, at most kMostKept
// of them and each taken from the descriptor budget: a folder's descriptor
// spares the opens below it the lookups of every folder above. One beyond the
// budget is kept only while in use; the walk's own, its first folder's, is
// outside the budget and is given up only when the process has no
// descriptor left. Under the records' lock; what it gives up goes to
// `closing`, to be closed once the lock is let go.
class DescriptorCache {
public:
    static constexpr int kMostKept = 16;

    explicit DescriptorCache(DescriptorBudget& budget) : budget_(budget) {}

    // `record` keeps `fd`, as the newest; one to be used at once is pinned
    // first, or beyond the budget it would go at once.
    void Keep(FolderRecord& record, int fd, bool own, std::vector<int>& closing);
    // Hands the record's descriptor over: -1 where it has none.
    int Take(FolderRecord& record);
    // A use of the record's descriptor begins (it is then the newest), or ends.
    void Pin(FolderRecord& record);
    void Unpin(FolderRecord& record, std::vector<int>& closing);
    // The nearest record above `record` that keeps its descriptor, pinned;
    // null where none does below the folder opened by its path.
    static FolderRecord* NearestOpen(FolderRecord& record, DescriptorCache& cache);
    // Gives up every descriptor not in use: the process has none left.
    void GiveUpAll(std::vector<int>& closing);
    int Kept() const { return kept_; }

private:
    void Unlink(FolderRecord& record);
    void PushNewest(FolderRecord& record);
    void Trim(std::vector<int>& closing);

    DescriptorBudget& budget_;
    FolderRecord* oldest_ = nullptr;
    FolderRecord* newest_ = nullptr;
    int kept_ = 0;
    int unleased_ = 0;  // of them, those beyond the budget, not the walk's own
};

}  // namespace quarrow
