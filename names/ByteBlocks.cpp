/*
 * Stores appended bytes in shared blocks and recycles the 2 MiB ones through one process-wide
 * pool. MakeRoom runs when there is no block yet or the current one lacks room: it starts a small
 * heap block, grows that by copying, or moves on to a further block. Pool blocks carry a deleter
 * that returns them from whichever thread drops the last hold, hence the mutex. References are a
 * block index and an offset, so both must stay unchanged until Clear.
 */
#include "ByteBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace quarrow {

namespace {

class Pool {
public:
    char* Take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                char* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        // Mapped outside the lock, so other threads need not wait for the system calls; a failed
        // mapping throws before it is counted.
        char* block = Map();
        const std::lock_guard lock(mutex_);
        ++mapped_;
        return block;
    }
    void Give(char* block) {
        {
            const std::lock_guard lock(mutex_);
            if (free_.size() < BlockPool::kMostFree) {
                free_.push_back(block);
                return;
            }
            --mapped_;
        }
        munmap(block, BlockPool::kBytes);
    }
    BlockPool::Counts Now() {
        const std::lock_guard lock(mutex_);
        return {mapped_, free_.size()};
    }

private:
    // Mapped twice as large and trimmed to a block that begins on a multiple
    // of its size: only such a block can be one huge page.
    static char* Map() {
        constexpr std::size_t size = BlockPool::kBytes;
        void* raw =
            mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        char* const base = static_cast<char*>(raw);
        // The outer remainder makes skip 0, not a whole block, when base is already aligned. With
        // base at 0x500000 skip is 0x100000: the block begins at 0x600000, and 1 MiB is unmapped
        // on either side.
        const std::size_t skip = (size - reinterpret_cast<std::uintptr_t>(base) % size) % size;
        char* const block = base + skip;
        if (skip > 0) munmap(base, skip);
        if (skip < size) munmap(block + size, size - skip);
        madvise(block, size, MADV_HUGEPAGE);  // a kernel without it gives small pages
        return block;
    }

    std::mutex mutex_;
    std::vector<char*> free_;
    std::size_t mapped_ = 0;
};

// Never destroyed: a block may come back from a holder destroyed at exit.
Pool& ThePool() {
    static auto* pool = new Pool;
    return *pool;
}

struct GiveBack {
    void operator()(char* block) const { ThePool().Give(block); }
};

std::shared_ptr<char> OwnBytes(std::size_t size) {
    std::shared_ptr<char[]> bytes = std::make_shared_for_overwrite<char[]>(size);
    char* at = bytes.get();
    // Shares ownership of the array but points at its first char, so heap and pool blocks have the
    // same type.
    return {std::move(bytes), at};
}

}  // namespace

std::shared_ptr<char> BlockPool::Take() {
    // If the shared_ptr cannot allocate its control block it calls the deleter, so the block still
    // returns to the pool.
    return {ThePool().Take(), GiveBack{}};
}

BlockPool::Counts BlockPool::Now() {
    return ThePool().Now();
}

ByteBlocks::ByteBlocks(ByteBlocks&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      current_(std::exchange(other.current_, 0)),
      firstBlockBytes_(other.firstBlockBytes_) {
    other.blocks_.clear();
}

ByteBlocks& ByteBlocks::operator=(ByteBlocks&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        current_ = std::exchange(other.current_, 0);
        firstBlockBytes_ = other.firstBlockBytes_;
    }
    return *this;
}

ByteBlocks::Block ByteBlocks::NewBlock(std::size_t length) {
    Block block;
    if (length <= kBlockBytes) {
        block.bytes = BlockPool::Take();
        block.capacity = kBlockBytes;
    } else {
        block.bytes = OwnBytes(length);
        block.capacity = length;
    }
    return block;
}

void ByteBlocks::MakeRoom(std::size_t length) {
    if (blocks_.empty()) {
        constexpr std::size_t kLeast = 256;
        Block& first = blocks_.emplace_back();
        first.capacity = std::max(length, kLeast);
        first.bytes = OwnBytes(first.capacity);
        first.grows = true;
        current_ = 0;
        return;
    }
    Block& block = blocks_[current_];
    // With 200 of 256 bytes used, a piece of 100 gives max(300, 512) = 512. The limit never cuts
    // below the need, since this condition has checked it. Offsets survive the copy, but pointers
    // into the old bytes do not follow it.
    if (block.grows && block.size + length <= firstBlockBytes_) {
        // Those who hold the old bytes keep them; the store goes on in a copy.
        const std::size_t capacity =
            std::min(firstBlockBytes_, std::max(block.size + length, 2 * block.capacity));
        std::shared_ptr<char> bytes = OwnBytes(capacity);
        if (block.size > 0) std::memcpy(bytes.get(), block.bytes.get(), block.size);
        block.bytes = std::move(bytes);
        block.capacity = capacity;
        return;
    }
    // Past the first block the store is a large one: no block grows by steps.
    if (++current_ == blocks_.size()) {
        blocks_.push_back(NewBlock(length));
    } else if (!Room(blocks_[current_], length)) {
        // Blocks after the current one are left from before a Clear and hold no pieces, so
        // replacing one loses nothing.
        blocks_[current_] = NewBlock(length);
    }
}

void ByteBlocks::Clear() {
    // The store's own hold counts as one. The first block can go too; a pool block may then come
    // first, and it does not grow by steps.
    std::erase_if(blocks_, [](const Block& block) { return block.bytes.use_count() > 1; });
    for (auto& block : blocks_) block.size = 0;
    current_ = 0;
}

// Copies the first block only, so it suits a store that is not Large(). Offsets stay the same, so
// references into that block work in the copy too.
ByteBlocks ByteBlocks::Compacted() const {
    ByteBlocks copy;
    if (blocks_.empty() || blocks_[0].size == 0) return copy;
    Block& block = copy.blocks_.emplace_back();
    block.size = block.capacity = blocks_[0].size;
    block.bytes = OwnBytes(block.size);
    std::memcpy(block.bytes.get(), blocks_[0].bytes.get(), block.size);
    block.grows = true;
    return copy;
}

std::size_t ByteBlocks::Capacity() const {
    std::size_t bytes = 0;
    for (const auto& block : blocks_) bytes += block.capacity;
    return bytes;
}

}  // namespace quarrow
