#include "platform/memory/mapped_chunk.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory/chunk_supply.h"

namespace {

// Whether or not the kernel grants huge pages, a block is zero-filled and writable to its last
// byte, and a block of a huge page or more starts on a huge page boundary.
TEST(MappedChunk, BlocksAreZeroFilledWritableAndAlignedWhenLarge) {
    const size_t sizes[] = {1, 4096 + 1, platform::kHugePage - 1, platform::kHugePage, platform::kHugePage + 100,
                            2 * platform::kHugePage + 4096};
    for (size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(platform::MapChunk(bytes));
        ASSERT_NE(block, nullptr);
        if (bytes >= platform::kHugePage) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % platform::kHugePage);
        }
        EXPECT_EQ(0, block[0]);
        EXPECT_EQ(0, block[bytes - 1]);
        std::memset(block, 0xab, bytes);
        EXPECT_EQ(0xab, block[bytes / 2]);
        platform::UnmapChunk(block, bytes);
    }
}

// Blocks mapped one after another do not overlap: the room mapped to align one is given back.
TEST(MappedChunk, AlignedBlocksDoNotOverlap) {
    constexpr size_t kBytes = 2 * platform::kHugePage;
    char* blocks[4];
    for (int i = 0; i < 4; ++i) {
        blocks[i] = static_cast<char*>(platform::MapChunk(kBytes));
        ASSERT_NE(blocks[i], nullptr);
        std::memset(blocks[i], i + 1, kBytes);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, blocks[i][0]);
        EXPECT_EQ(i + 1, blocks[i][kBytes - 1]);
        platform::UnmapChunk(blocks[i], kBytes);
    }
}

// With huge pages refused to the process, the supply's chunks are still aligned, in place and
// writable (in a child process, so the refusal stays there).
TEST(MappedChunk, SupplyChunksAreUsableWhenHugePagesAreRefused) {
    EXPECT_EXIT(
        {
            if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::exit(2);
            platform::ChunkSupply supply(2 * platform::kHugePage);
            for (int i = 0; i < 3; ++i) {
                auto* chunk = static_cast<char*>(supply.Take());
                if (chunk == nullptr || reinterpret_cast<uintptr_t>(chunk) % platform::kHugePage != 0) std::exit(3);
                std::memset(chunk, i, supply.chunkSize());
                if (chunk[supply.chunkSize() - 1] != i) std::exit(4);
                platform::UnmapChunk(chunk, supply.chunkSize());
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
