#include "ByteBlocks.h"

#include <gtest/gtest.h>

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
        for (int i = 0; i < 40000; ++i) {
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

}  // namespace
}  // namespace quarrow
