#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// Bytes kept in blocks that never grow past a fixed size once a second block
// is needed, so that no append copies what is stored (a reallocation of tens
// of megabytes holds events back for tens of milliseconds). A piece is found
// again by a 32-bit reference, its block and its offset there: names stay
// small however many there are.
class ByteBlocks {
public:
    using Ref = std::uint32_t;
    static constexpr unsigned kOffsetBits = 18;
    static constexpr std::size_t kBlockBytes = std::size_t(1) << kOffsetBits;

    // Whether a piece of `length` bytes can still be referenced.
    bool Fits(std::size_t length) const {
        if (!blocks_.empty() && blocks_[current_].size() + length <= kBlockBytes) return true;
        return length <= UINT32_MAX && current_ + 1 < kMostBlocks;
    }
    // Stores `first` and `second` back to back as one piece. A piece longer
    // than a block gets a block of its own. Call only when it Fits.
    Ref Append(std::string_view first, std::string_view second = {}) {
        const std::size_t need = first.size() + second.size();
        if (blocks_.empty() ||
            (!blocks_[current_].empty() && blocks_[current_].size() + need > kBlockBytes))
            NextBlock(need);
        std::string& block = blocks_[current_];
        const auto ref = Ref((current_ << kOffsetBits) | block.size());
        block.append(first);
        block.append(second);
        return ref;
    }
    const char* At(Ref ref) const {
        return blocks_[ref >> kOffsetBits].data() + (ref & (kBlockBytes - 1));
    }
    std::string_view View(Ref ref, std::size_t length) const { return {At(ref), length}; }

    // Forgets every piece; the blocks' memory is kept for the next use.
    void Clear();
    // Memory held beyond what a store of ordinary size needs.
    bool Large() const { return blocks_.size() > 1; }
    std::size_t Capacity() const;

private:
    void NextBlock(std::size_t need);

    static constexpr std::size_t kMostBlocks = std::size_t(1) << (32 - kOffsetBits);
    std::vector<std::string> blocks_;
    std::size_t current_ = 0;  // the block being filled
};

}  // namespace quarrow
