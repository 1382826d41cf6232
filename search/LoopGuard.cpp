/*
 * Tells whether a folder is already on the current path, searching the path only when the folder's
 * hash slot is taken. Leave undoes the last successful Enter, so it must not follow a refused one.
 */
#include "LoopGuard.h"

#include <algorithm>

namespace quarrow {

std::size_t LoopGuard::Slot(const Identity& folder) const {
    const std::uint64_t mixed =
        (std::uint64_t(folder.ino) ^ (std::uint64_t(folder.dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 32) & (slots_.size() - 1);
}

bool LoopGuard::Enter(const Identity& folder) {
    if (slots_[Slot(folder)] != 0 && std::find(path_.begin(), path_.end(), folder) != path_.end())
        return false;
    path_.push_back(folder);
    // At 256 slots the 129th folder doubles them; slots then shift, so all are recounted.
    if (path_.size() * 2 > slots_.size()) {
        slots_.assign(slots_.size() * 2, 0);
        for (const auto& above : path_) ++slots_[Slot(above)];
    } else {
        ++slots_[Slot(folder)];
    }
    return true;
}

void LoopGuard::Leave() {
    if (path_.empty()) return;
    --slots_[Slot(path_.back())];
    path_.pop_back();
}

}  // namespace quarrow
