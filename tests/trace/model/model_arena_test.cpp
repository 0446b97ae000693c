#include "trace/model/model_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory_resource>
#include <set>
#include <thread>
#include <vector>

#include "platform/memory/chunk_supply.h"
#include "platform/memory/mapped_chunk.h"

namespace {

TEST(ModelArena, SizeClassesCoverEveryRequestWithLittleWaste) {
    for (size_t bytes = 1; bytes <= ModelArena::kMaxPooled; ++bytes) {
        const size_t cls = ModelArena::ClassOf(bytes);
        const size_t size = ModelArena::ClassSize(cls);
        ASSERT_GE(size, bytes);
        ASSERT_EQ(0u, size % 16);
        if (cls > 0) {
            ASSERT_LT(ModelArena::ClassSize(cls - 1), bytes) << bytes;  // the smallest class that fits
        }
        ASSERT_LE(size, bytes + bytes / 4 + 16);
    }
}

}  // namespace

// Blocks come back by size class and are handed out again; large ones go to the heap.
TEST(ModelArena, RecyclesReturnedBlocksOfTheSameClass) {
    ModelArena arena;
    void* a = arena.allocate(100);
    void* b = arena.allocate(100);
    EXPECT_NE(a, b);
    arena.deallocate(a, 100);
    EXPECT_EQ(a, arena.allocate(97));  // same class (112 bytes)
    // Many given back are each handed out again to a request of their own class, before new ones.
    std::vector<void*> given[2];
    const size_t kSizes[2] = {100, 300};
    for (int i = 0; i < 1000; ++i) {
        for (int c = 0; c < 2; ++c) given[c].push_back(arena.allocate(kSizes[c]));
    }
    for (int c = 0; c < 2; ++c) {
        for (void* p : given[c]) arena.deallocate(p, kSizes[c]);
    }
    for (int c = 0; c < 2; ++c) {
        std::set<void*> back(given[c].begin(), given[c].end());
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(1u, back.erase(arena.allocate(kSizes[c]))) << c << " " << i;
        EXPECT_EQ(0u, std::count(given[c].begin(), given[c].end(), arena.allocate(kSizes[c])));
    }
    void* big = arena.allocate(ModelArena::kMaxPooled + 1);
    arena.deallocate(big, ModelArena::kMaxPooled + 1);
    std::vector<int, std::pmr::polymorphic_allocator<int>> numbers(&arena);
    for (int i = 0; i < 100000; ++i) numbers.push_back(i);
    EXPECT_EQ(99999, numbers.back());
}

TEST(ChunkSupply, HandsOutReadyChunksToAnArena) {
    platform::ChunkSupply supply(ModelArena::kMaxChunk);
    {
        ModelArena arena;
        arena.SetChunkSupply(&supply);
        // Enough small blocks to need several full-size chunks, each written through.
        std::vector<char*> blocks;
        for (int i = 0; i < 3 * 4096; ++i) {
            char* p = static_cast<char*>(arena.allocate(1024, 16));
            std::memset(p, i & 0xff, 1024);
            blocks.push_back(p);
        }
        for (int i = 0; i < 3 * 4096; i += 511) EXPECT_EQ(blocks[i][1023], static_cast<char>(i & 0xff));
        arena.SetChunkSupply(nullptr);
    }
    void* chunk = supply.Take();
    ASSERT_NE(chunk, nullptr);
    static_cast<char*>(chunk)[ModelArena::kMaxChunk - 1] = 1;
    platform::UnmapChunk(chunk, ModelArena::kMaxChunk);
}

// Taken back whole: a chunk is cut again from its start once every block cut from it came back,
// and not while one is still out; blocks cut before are not handed out again.
TEST(ModelArena, TakesBackWholeChunksOnceAllTheirBlocksCameBack) {
    ModelArena arena;
    void* before = arena.allocate(64);
    arena.RecycleWholeChunks();
    arena.deallocate(before, 64);
    constexpr size_t kBlock = 64 * 1024;  // the largest pooled class: 64 to a chunk
    constexpr size_t kPerChunk = ModelArena::kMaxChunk / kBlock;
    std::vector<char*> first;
    for (size_t i = 0; i < kPerChunk; ++i) first.push_back(static_cast<char*>(arena.allocate(kBlock)));
    EXPECT_NE(before, first.front());
    for (size_t i = 1; i < kPerChunk; ++i) EXPECT_EQ(first[i - 1] + kBlock, first[i]);  // one after the other

    // The second chunk is cut while one block of the first is still out.
    for (size_t i = 1; i < kPerChunk; ++i) arena.deallocate(first[i], kBlock);
    std::vector<char*> second;
    for (size_t i = 0; i < kPerChunk; ++i) second.push_back(static_cast<char*>(arena.allocate(kBlock)));
    for (char* p : second) EXPECT_TRUE(p < first.front() || p >= first.front() + ModelArena::kMaxChunk);

    // Its last block back, the first chunk is cut again, from its start.
    arena.deallocate(first.front(), kBlock);
    EXPECT_EQ(first.front(), arena.allocate(kBlock));
    EXPECT_EQ(first.front() + kBlock, arena.allocate(100));
    for (char* p : second) arena.deallocate(p, kBlock);
}

// Blocks may come back on a second thread while the arena's own goes on cutting: a chunk is cut
// again once all its blocks are back, whichever thread gave each; blocks cut before the chunks
// were taken back whole, and large blocks, may come back there too.
TEST(ModelArena, TakesBlocksBackFromTheThreadItAccepts) {
    ModelArena arena;
    void* before = arena.allocate(64);
    void* large = arena.allocate(ModelArena::kMaxPooled + 1);
    arena.RecycleWholeChunks();
    constexpr size_t kBlock = 64 * 1024;
    constexpr size_t kPerChunk = ModelArena::kMaxChunk / kBlock;
    std::vector<char*> first;
    for (size_t i = 0; i < kPerChunk; ++i) first.push_back(static_cast<char*>(arena.allocate(kBlock)));

    // All but one come back on the other thread, while this one cuts a second chunk.
    std::promise<void> accepted;
    std::thread other([&, ready = accepted.get_future()]() mutable {
        ready.wait();
        for (size_t i = 1; i < kPerChunk; ++i) arena.deallocate(first[i], kBlock);
        arena.deallocate(before, 64);
        arena.deallocate(large, ModelArena::kMaxPooled + 1);
    });
    arena.AcceptReturnsFrom(other.get_id());
    accepted.set_value();
    std::vector<char*> second;
    for (size_t i = 0; i < kPerChunk; ++i) second.push_back(static_cast<char*>(arena.allocate(kBlock)));
    other.join();
    arena.AcceptReturnsFrom(std::thread::id());
    for (char* p : second) EXPECT_TRUE(p < first.front() || p >= first.front() + ModelArena::kMaxChunk);

    // The first chunk's last block comes back here: it is cut again from its start.
    arena.deallocate(first.front(), kBlock);
    for (size_t i = 0; i < kPerChunk; ++i) EXPECT_EQ(first[i], arena.allocate(kBlock)) << i;
}
