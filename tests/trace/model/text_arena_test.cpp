#include "trace/model/text_arena.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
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

// Statements come and go in order, as a streamed document releases them: each shares one of a
// few texts (of one length, their hashes colliding, so a lookup passes over the slots of
// released blocks) and fills blocks with texts of its own. A text is used by a run of
// statements, then not for long enough that its block goes. It is found while a user holds it
// and stored anew, whole, once its block went; every text a statement holds stays intact until
// it goes (ASan turns a view into a released block into a failure).
TEST(TextArena, SharedTextsOutliveManyReleasesOfTheirBlocks) {
    struct Statement {
        TextBlockRefs refs;
        std::string_view shared;
        std::string_view own;
        int text = 0;
    };
    constexpr int kTexts = 40;
    constexpr size_t kLive = 150;  // statements held at a time
    auto textOf = [](int k) { return "select " + std::to_string(100 + k) + " from t"; };
    TextArena arena;
    std::deque<Statement> live;
    std::map<int, int> holders;  // live statements per text
    std::map<int, const char*> storedAt;  // where each held text is
    for (int i = 0; i < 30000; ++i) {
        const int k = (i / 50 + i % 3) % kTexts;
        const std::string text = textOf(k);
        live.emplace_back();
        Statement& s = live.back();
        s.text = k;
        s.shared = arena.AddShared(text, static_cast<uint64_t>(k % 3), s.refs);
        ASSERT_EQ(s.shared, text) << i;
        if (holders[k]++ > 0) {
            ASSERT_EQ(s.shared.data(), storedAt[k]) << "stored again while held, " << i;
        }
        storedAt[k] = s.shared.data();
        s.own = arena.Add(std::string(2000 + i % 500, static_cast<char>('a' + i % 26)), s.refs);
        if (live.size() > kLive) {
            Statement& gone = live.front();
            ASSERT_EQ(gone.shared, textOf(gone.text));
            ASSERT_EQ(gone.own, std::string(gone.own.size(), gone.own[0]));
            --holders[gone.text];
            arena.Release(gone.refs);
            live.pop_front();
        }
    }
    for (Statement& s : live) {
        EXPECT_EQ(s.shared, textOf(s.text));
        arena.Release(s.refs);
    }
}
