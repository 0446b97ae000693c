#include "trace/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Texts of many statements share blocks; releasing some statements must leave the texts of the
// others intact (the sanitizer build turns a released block that is still in use into a failure).
TEST(TextArena, ReleasedStatementsFreeOnlyBlocksNoOneElseUses) {
    TextArena arena;
    constexpr int kStatements = 400;
    std::vector<TextBlockRefs> refs(kStatements);
    std::vector<std::vector<std::string_view>> views(kStatements);
    std::vector<std::vector<std::string>> expected(kStatements);
    for (int round = 0; round < 6; ++round) {
        for (int s = 0; s < kStatements; ++s) {
            std::string text(static_cast<size_t>(50 + (s * 37 + round * 11) % 400), static_cast<char>('a' + s % 26));
            if (s == 7 && round == 3) text.assign(100000, 'L');  // larger than a block
            expected[s].push_back(text);
            views[s].push_back(arena.Add(text, refs[s]));
        }
    }
    EXPECT_TRUE(arena.Add("", refs[0]).empty());
    for (int s = 0; s < kStatements; s += 2) arena.Release(refs[s]);
    for (int s = 1; s < kStatements; s += 2) {
        for (size_t i = 0; i < views[s].size(); ++i) ASSERT_EQ(views[s][i], expected[s][i]);
    }
    // New texts after releases still land safely.
    TextBlockRefs later;
    EXPECT_EQ(arena.Add("after", later), "after");
    for (int s = 1; s < kStatements; s += 2) arena.Release(refs[s]);
    EXPECT_EQ(arena.Add("again", later), "again");
}
