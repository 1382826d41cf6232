#include "ByteBlocks.h"

#include <algorithm>

namespace quarrow {

void ByteBlocks::NextBlock(std::size_t need) {
    if (blocks_.empty()) {
        blocks_.emplace_back();
        return;
    }
    if (++current_ == blocks_.size()) {
        // Past the first block the store is a large one: no block grows by steps.
        blocks_.emplace_back().reserve(std::max(need, kBlockBytes));
    }
}

void ByteBlocks::Clear() {
    for (auto& block : blocks_) block.clear();
    current_ = 0;
}

std::size_t ByteBlocks::Capacity() const {
    std::size_t bytes = 0;
    for (const auto& block : blocks_) bytes += block.capacity();
    return bytes;
}

}  // namespace quarrow
