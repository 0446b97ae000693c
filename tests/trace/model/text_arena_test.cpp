#include "trace/model/text_arena.h"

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

// A shared text is stored once, outlives any one of its users, and is stored anew once every user
// has gone (ASan turns a view into a released block into a failure).
TEST(TextArena, SharedTextsAreStoredOnceAndLiveAsLongAsAUser) {
    TextArena arena;
    const std::string sql = "select * from dual\n";
    const uint64_t hash = std::hash<std::string>()(sql);
    std::vector<TextBlockRefs> refs(3);
    std::string_view first = arena.AddShared(sql, hash, refs[0]);
    // Enough other texts to fill several blocks between the users.
    TextBlockRefs filler;
    for (int i = 0; i < 200; ++i) arena.Add(std::string(1000, 'f'), filler);
    std::string_view second = arena.AddShared(sql, hash, refs[1]);
    EXPECT_EQ(first.data(), second.data());
    // Same hash, other text (a collision): its own copy.
    std::string_view other = arena.AddShared("select 2 from dual\n", hash, refs[2]);
    EXPECT_EQ(other, "select 2 from dual\n");
    arena.Release(refs[0]);
    arena.Release(filler);
    EXPECT_EQ(second, sql);
    arena.Release(refs[1]);
    for (int i = 0; i < 200; ++i) arena.Add(std::string(1000, 'g'), filler);
    TextBlockRefs later;
    std::string_view again = arena.AddShared(sql, hash, later);
    EXPECT_EQ(again, sql);
    // Many distinct texts make the table grow; each is still found.
    std::vector<TextBlockRefs> many(3000);
    for (int i = 0; i < 3000; ++i) arena.AddShared("t" + std::to_string(i), static_cast<uint64_t>(i) * 2654435761u, many[i]);
    TextBlockRefs probe;
    for (int i = 0; i < 3000; i += 97) {
        std::string text = "t" + std::to_string(i);
        std::string_view found = arena.AddShared(text, static_cast<uint64_t>(i) * 2654435761u, probe);
        EXPECT_EQ(found, text);
    }
}
