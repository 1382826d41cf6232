#include "ByteBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quarrow {
namespace {

struct Piece {
    ByteBlocks::Ref ref;
    std::string bytes;
};

// Every piece reads back as stored, however the pieces fall into blocks: many
// small ones across several blocks, one longer than a block, and the store
// used again after Clear.
TEST(ByteBlocksTest, EveryPieceReadsBackAsStored) {
    ByteBlocks store;
    for (int round = 0; round < 2; ++round) {
        std::vector<Piece> pieces;
        for (int i = 0; i < 300000; ++i) {
            const std::string name = "name_" + std::to_string(i);
            ASSERT_TRUE(store.Fits(name.size() * 2));
            pieces.push_back({store.Append(name, name), name + name});
            if (i == 20000) {
                const std::string huge(3 * ByteBlocks::kBlockBytes, char('a' + round));
                pieces.push_back({store.Append(huge), huge});
            }
        }
        EXPECT_TRUE(store.Large());
        for (const auto& piece : pieces)
            ASSERT_EQ(store.View(piece.ref, piece.bytes.size()), piece.bytes);
        store.Clear();
    }
}

// A counted piece gives back its bytes whatever its length: one byte of
// count below 255, five from there on.
TEST(ByteBlocksTest, CountedPiecesReadBackWithTheirLength) {
    const std::vector<std::size_t> lengths = {0, 1, 17, 254, 255, 256, 70000, 3 << 20};
    ByteBlocks store;
    std::vector<Piece> pieces;
    for (const std::size_t length : lengths) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = char(i * 7 + length);
        EXPECT_EQ(ByteBlocks::CountedBytes(length), length + (length < 255 ? 1 : 5)) << length;
        pieces.push_back({store.AppendCounted(bytes), bytes});
    }
    for (const auto& piece : pieces)
        EXPECT_EQ(ByteBlocks::Counted(store.At(piece.ref)), piece.bytes) << piece.bytes.size();
}

// A short copy writes exactly the bytes given, whatever their number.
TEST(ByteBlocksTest, AShortCopyWritesTheBytesAndNothingAround) {
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = char('a' + i % 26);
        std::string target(length + 16, '#');
        ByteBlocks::CopyShort(target.data() + 8, bytes);
        EXPECT_EQ(target, std::string(8, '#') + bytes + std::string(8, '#')) << length;
    }
}

// A store's first block grows by need up to its bound, so that a small
// store stays small; past the bound, it takes big blocks.
struct GrowthCase {
    const char* label;
    std::size_t bound;  // 0: the store's own
    std::size_t bytes;
    bool large;
    std::size_t mostCapacity;
};

class FirstBlockTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(FirstBlockTest, GrowsByNeedUpToItsBound) {
    const GrowthCase& c = GetParam();
    ByteBlocks store = c.bound == 0 ? ByteBlocks() : ByteBlocks(c.bound);
    const std::string piece(21, 'p');
    for (std::size_t stored = 0; stored < c.bytes; stored += piece.size()) store.Append(piece);
    EXPECT_EQ(store.Large(), c.large);
    EXPECT_LE(store.Capacity(), c.mostCapacity);
    EXPECT_GE(store.Capacity(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Stores, FirstBlockTest,
                         ::testing::Values(GrowthCase{"a_few_pieces", 0, 2100, false, 4096},
                                           GrowthCase{"past_the_first_block", 0, 300 << 10, true,
                                                      ByteBlocks::kFirstBlockBytes +
                                                          ByteBlocks::kBlockBytes},
                                           GrowthCase{"a_larger_bound", ByteBlocks::kBlockBytes,
                                                      1500 << 10, false, 2048 << 10}),
                         [](const auto& info) { return std::string(info.param.label); });

// Whoever holds a block keeps its bytes: the store grows its first block in
// a copy, and a Clear takes fresh blocks in place of those held, whatever is
// stored afterwards.
TEST(ByteBlocksTest, AHeldBlockKeepsItsBytes) {
    ByteBlocks store;
    std::vector<Piece> first;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "first_" + std::to_string(i);
        first.push_back({store.AppendCounted(name), name});
    }
    const std::shared_ptr<char> small = store.BlockOf(first[0].ref);
    const char* smallAt = store.At(first[0].ref);
    std::vector<Piece> big;
    for (int i = 0; big.size() < 200000; ++i) {
        const std::string name = "big_" + std::to_string(i);
        big.push_back({store.AppendCounted(name), name});
    }
    ASSERT_TRUE(store.Large());
    EXPECT_NE(store.At(first[0].ref), smallAt);  // grown since, in a copy
    EXPECT_EQ(ByteBlocks::Counted(smallAt), first[0].bytes);
    const Piece& last = big.back();
    const std::shared_ptr<char> held = store.BlockOf(last.ref);
    const char* heldAt = store.At(last.ref);

    for (int round = 0; round < 2; ++round) {
        store.Clear();
        for (int i = 0; i < 200000; ++i) store.AppendCounted("overwritten_" + std::to_string(i));
        EXPECT_EQ(ByteBlocks::Counted(smallAt), first[0].bytes);
        EXPECT_EQ(ByteBlocks::Counted(heldAt), last.bytes);
    }
}

// Big blocks begin on a multiple of their size, come back to the pool when
// let go of, are taken from there again, and go back to the system past
// the pool's bound: the memory of a big search returns.
TEST(BlockPoolTest, BlocksAreReusedAndGivenBackPastTheBound) {
    const BlockPool::Counts before = BlockPool::Now();
    const std::size_t elsewhere = before.mapped - before.free;
    const std::size_t many = BlockPool::kMostFree + 5;
    std::set<const char*> seen;
    {
        std::vector<std::shared_ptr<char>> blocks;
        for (std::size_t i = 0; i < many; ++i) {
            blocks.push_back(BlockPool::Take());
            const auto at = reinterpret_cast<std::uintptr_t>(blocks.back().get());
            EXPECT_EQ(at % BlockPool::kBytes, 0u);
            blocks.back().get()[BlockPool::kBytes - 1] = 'x';
            seen.insert(blocks.back().get());
        }
        EXPECT_EQ(seen.size(), many);
        EXPECT_EQ(BlockPool::Now().mapped, elsewhere + many);
        EXPECT_EQ(BlockPool::Now().free, 0u);
    }
    EXPECT_EQ(BlockPool::Now().free, BlockPool::kMostFree);
    EXPECT_EQ(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree);
    {
        // A store as large as the pool holds takes every block from there.
        ByteBlocks store;
        const std::string name(200, 'n');
        while (BlockPool::Now().free > 0) store.Append(name);
        EXPECT_EQ(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree);
        const std::shared_ptr<char> again = BlockPool::Take();
        EXPECT_EQ(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree + 1);
    }
    EXPECT_EQ(BlockPool::Now().free, BlockPool::kMostFree);
    EXPECT_EQ(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree);
}

}  // namespace
}  // namespace quarrow
