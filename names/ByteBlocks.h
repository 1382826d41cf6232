#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// Blocks for stores of many pieces, aligned to their size so that the kernel
// can back each with one huge page, and handed back, once nobody holds them,
// to a small pool that the next store takes from: the next search writes
// into pages the last one touched instead of faulting in fresh ones. Past
// kMostFree blocks the pool gives them back to the system, so that the
// memory of a big search returns. Any thread may take and give back.
class BlockPool {
public:
    static constexpr std::size_t kBytes = std::size_t(2) << 20;
    static constexpr std::size_t kMostFree = 8;

    // A block of kBytes; back to the pool once the last holder lets go.
    static std::shared_ptr<char> Take();

    struct Counts {
        std::size_t mapped = 0;  // blocks the process holds from the system
        std::size_t free = 0;    // of them, those waiting in the pool
    };
    static Counts Now();
};

// A piece of bytes where a store keeps it, for whoever keeps the bytes past
// the store's own use: while `block` is held, the counted piece at `counted`
// (ByteBlocks::Counted) stays as it is, whatever becomes of the store.
struct KeptPiece {
    const std::shared_ptr<char>* block = nullptr;  // null: nothing offered
    const char* counted = nullptr;
    // The block's place in its store: the same for every piece of the
    // block, so that whoever keeps many finds the block among those it holds
    // at once.
    std::size_t blockNumber = 0;
};

// Bytes kept in blocks that never move once a second block is needed, so
// that no append copies what is stored (a reallocation of tens of megabytes
// holds events back for tens of milliseconds). The first block grows by need,
// so that a small store stays small; the others come from the BlockPool. A
// piece is found again by a 32-bit reference, its block and its offset there:
// names stay small however many there are.
//
// Blocks are shared: whoever holds one (BlockOf) keeps its bytes as they are.
// A store never writes again where someone else holds a block; Clear takes
// fresh blocks in place of those.
class ByteBlocks {
public:
    using Ref = std::uint32_t;
    static constexpr unsigned kOffsetBits = 21;
    static constexpr std::size_t kBlockBytes = BlockPool::kBytes;
    static_assert(kBlockBytes == std::size_t(1) << kOffsetBits);
    // Up to this size the first block grows by need, unless told otherwise
    // (at most kBlockBytes).
    static constexpr std::size_t kFirstBlockBytes = std::size_t(256) << 10;

    ByteBlocks() = default;
    explicit ByteBlocks(std::size_t firstBlockBytes) : firstBlockBytes_(firstBlockBytes) {}
    ByteBlocks(ByteBlocks&& other) noexcept;
    ByteBlocks& operator=(ByteBlocks&& other) noexcept;
    ByteBlocks(const ByteBlocks&) = delete;
    ByteBlocks& operator=(const ByteBlocks&) = delete;
    ~ByteBlocks() = default;

    // Whether a piece of `length` bytes can still be referenced.
    bool Fits(std::size_t length) const {
        if (!blocks_.empty() && Room(blocks_[current_], length)) return true;
        return length <= UINT32_MAX && current_ + 1 < kMostBlocks;
    }
    // Room for a piece of `length` bytes: where to write them, and `ref` set
    // to where they are found again. A piece longer than a block gets a
    // block of its own. Call only when it Fits.
    char* Extend(std::size_t length, Ref& ref) {
        if (blocks_.empty() || !Room(blocks_[current_], length)) MakeRoom(length);
        Block& block = blocks_[current_];
        ref = Ref((current_ << kOffsetBits) | block.size);
        char* at = block.bytes.get() + block.size;
        block.size += length;
        return at;
    }
    // Stores `first` and `second` back to back as one piece.
    Ref Append(std::string_view first, std::string_view second = {}) {
        Ref ref;
        char* at = Extend(first.size() + second.size(), ref);
        if (!first.empty()) std::memcpy(at, first.data(), first.size());
        if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
        return ref;
    }
    const char* At(Ref ref) const {
        return blocks_[ref >> kOffsetBits].bytes.get() + (ref & (kBlockBytes - 1));
    }
    std::string_view View(Ref ref, std::size_t length) const { return {At(ref), length}; }
    // The block the piece at `ref` lies in.
    const std::shared_ptr<char>& BlockOf(Ref ref) const {
        return blocks_[ref >> kOffsetBits].bytes;
    }
    KeptPiece Kept(Ref ref) const { return {&BlockOf(ref), At(ref), ref >> kOffsetBits}; }

    // Counted pieces: the length first, in one byte below 255, else 255 and
    // four bytes; then the bytes.
    static constexpr std::size_t CountedBytes(std::size_t length) {
        return length < kLongCount ? 1 + length : 5 + length;
    }
    // Writes `bytes` counted at `at`; returns the end.
    static char* PutCounted(char* at, std::string_view bytes) {
        if (bytes.size() < kLongCount) {
            *at++ = char(bytes.size());
        } else {
            *at++ = char(kLongCount);
            const auto length = std::uint32_t(bytes.size());
            std::memcpy(at, &length, sizeof length);
            at += sizeof length;
        }
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        return at + bytes.size();
    }
    // Copies `bytes` to `at`; a piece of a name is mostly short: up to 16
    // bytes without a call, in two moves that may overlap.
    static void CopyShort(char* at, std::string_view bytes) {
        const std::size_t n = bytes.size();
        const char* from = bytes.data();
        if (n >= 8 && n <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(at, &head, 8);
            std::memcpy(at + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(at, &head, 4);
            std::memcpy(at + n - 4, &tail, 4);
        } else if (n > 16) {
            std::memcpy(at, from, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
        }
    }
    static std::string_view Counted(const char* at) {
        const auto count = static_cast<unsigned char>(*at);
        if (count < kLongCount) return {at + 1, count};
        std::uint32_t length;
        std::memcpy(&length, at + 1, sizeof length);
        return {at + 5, length};
    }
    Ref AppendCounted(std::string_view bytes) {
        Ref ref;
        PutCounted(Extend(CountedBytes(bytes.size()), ref), bytes);
        return ref;
    }

    // Forgets every piece; the blocks' memory is kept for the next use, but
    // for blocks held elsewhere.
    void Clear();
    // Memory held beyond what a store of ordinary size needs.
    bool Large() const { return blocks_.size() > 1; }
    // A store of one block copied into as few bytes as it holds, for one
    // kept long; this one keeps its memory for its next use.
    ByteBlocks Compacted() const;
    std::size_t Capacity() const;

private:
    struct Block {
        std::shared_ptr<char> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
        bool grows = false;  // the first block, grown by need
    };
    static constexpr unsigned kLongCount = 255;
    static constexpr std::size_t kMostBlocks = std::size_t(1) << (32 - kOffsetBits);

    // A piece must begin where its offset can say.
    static bool Room(const Block& block, std::size_t length) {
        return block.size + length <= block.capacity && block.size < kBlockBytes;
    }
    void MakeRoom(std::size_t length);
    static Block NewBlock(std::size_t length);

    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // the block being filled
    std::size_t firstBlockBytes_ = kFirstBlockBytes;
};

}  // namespace quarrow
