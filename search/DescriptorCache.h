#pragma once

#include <vector>

namespace quarrow {

class DescriptorBudget;
struct FolderRecord;

// The descriptors records keep, least recently used first, at most kMostKept,
// each taken from the descriptor budget: a folder's spares the opens below it
// the lookups above it. One beyond the budget is kept only while in use; the
// walk's own is outside the budget, given up only when the process has no
// descriptor left. Under the records' lock; what goes is put in `closing`.
class DescriptorCache {
public:
    static constexpr int kMostKept = 16;

    explicit DescriptorCache(DescriptorBudget& budget) : budget_(budget) {}

    // `record` keeps `fd`, the newest; one about to be used is pinned first.
    void Keep(FolderRecord& record, int fd, bool own, std::vector<int>& closing);
    int Remove(FolderRecord& record);  // hands it over; -1 where none
    // A use of the record's descriptor begins (it is the newest), or ends.
    void Pin(FolderRecord& record);
    void Unpin(FolderRecord& record, std::vector<int>& closing);
    // The nearest record above `record` that keeps its own, pinned; null
    // where none does up to the one opened by its path.
    static FolderRecord* NearestOpen(FolderRecord& record, DescriptorCache& cache);
    void GiveUpAll(std::vector<int>& closing);  // all not in use
    int Kept() const { return kept_; }

private:
    void Unlink(FolderRecord& record);
    void PushNewest(FolderRecord& record);
    void Trim(std::vector<int>& closing);

    DescriptorBudget& budget_;
    FolderRecord* oldest_ = nullptr;
    FolderRecord* newest_ = nullptr;
    int kept_ = 0;
    int unleased_ = 0;  // beyond the budget, not the walk's own
};

}  // namespace quarrow
