/*
 * Keeps the path as a stack with a chained hash table over it: a bucket's head is the index of its
 * newest folder, and each folder links to the one before it. Enter and Leave must pair up in stack
 * order, since Leave unhooks only the last folder. Repeats uses no table and climbs the records'
 * parents instead.
 */
#include "LoopGuard.h"

#include "FolderRecord.h"

namespace quarrow {

std::size_t LoopGuard::Bucket(const Identity& folder) const {
    const std::uint64_t mixed =
        (std::uint64_t(folder.ino) ^ (std::uint64_t(folder.dev) << 32)) * 0x9E3779B97F4A7C15ull;
    // The mask reaches every bucket only because the size is a power of two: 256, then doubled.
    return std::size_t(mixed >> 32) & (heads_.size() - 1);
}

bool LoopGuard::Enter(const Identity& folder) {
    for (std::int32_t i = heads_[Bucket(folder)]; i >= 0; i = next_[i])
        if (path_[i] == folder) return false;
    path_.push_back(folder);
    next_.push_back(-1);
    // At most half full: the 129th folder (258 > 256) grows the table to 512.
    if (path_.size() * 2 > heads_.size()) {
        // The folders go into the larger table in the order they came, so
        // that the last one heads its bucket.
        heads_.assign(heads_.size() * 2, -1);
        for (std::size_t i = 0; i < path_.size(); ++i) {
            std::int32_t& head = heads_[Bucket(path_[i])];
            next_[i] = head;
            head = std::int32_t(i);
        }
    } else {
        std::int32_t& head = heads_[Bucket(folder)];
        next_.back() = head;
        head = std::int32_t(path_.size() - 1);
    }
    return true;
}

void LoopGuard::Leave() {
    if (path_.empty()) return;
    // The last folder heads its bucket, so its predecessor takes over as head.
    heads_[Bucket(path_.back())] = next_.back();
    path_.pop_back();
    next_.pop_back();
}

bool LoopGuard::Repeats(const FolderRecord& record) {
    for (const FolderRecord* above = record.parent; above; above = above->parent)
        if (above->checked.identity == record.checked.identity) return true;
    return false;
}

}  // namespace quarrow
