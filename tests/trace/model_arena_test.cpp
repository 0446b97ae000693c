#include "trace/model_arena.h"

#include <gtest/gtest.h>

#include <vector>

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
    void* big = arena.allocate(ModelArena::kMaxPooled + 1);
    arena.deallocate(big, ModelArena::kMaxPooled + 1);
    std::vector<int, std::pmr::polymorphic_allocator<int>> numbers(&arena);
    for (int i = 0; i < 100000; ++i) numbers.push_back(i);
    EXPECT_EQ(99999, numbers.back());
}
