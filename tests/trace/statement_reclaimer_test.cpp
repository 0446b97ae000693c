#include "trace/statement_reclaimer.h"

#include <gtest/gtest.h>

namespace {

// Statements of growing size, so their record arrays take blocks of many classes.
void AddStatements(ParsedStatementList& list, ModelArena& arena, int n, StatementCounts& expected) {
    for (int i = 0; i < n; ++i) {
        ParsedStatement& s = list.emplace_back(&arena);
        for (int k = 0; k < i % 40; ++k) s.waits.push_back(WaitRecord{});
        for (int k = 0; k < i % 7; ++k) s.fetches.push_back(CallRecord{});
        s.execs.push_back(ExecRecord{});
        expected.Add(s);
    }
}

void ExpectCounts(const StatementCounts& expected, const StatementCounts& got) {
    EXPECT_EQ(expected.statements, got.statements);
    EXPECT_EQ(expected.calls, got.calls);
    EXPECT_EQ(expected.waits, got.waits);
}

}  // namespace

// Lists taken while this thread goes on building statements in the same arena are destroyed and
// counted; the chunks they free are cut again for the later ones.
TEST(StatementReclaimer, DestroysAndCountsWhatItTakesWhileTheArenaIsInUse) {
    ModelArena arena;
    arena.RecycleWholeChunks();
    StatementCounts expected;
    StatementReclaimer reclaimer(arena);
    for (int round = 0; round < 20; ++round) {
        ParsedStatementList list(&arena);
        AddStatements(list, arena, 2000, expected);
        reclaimer.Take(list);
        EXPECT_TRUE(list.empty());
    }
    ExpectCounts(expected, reclaimer.Finish());
    ExpectCounts(expected, reclaimer.Finish());  // once finished, it stays so
}

TEST(StatementReclaimer, DestroysInPlaceWithTheSameCounts) {
    ModelArena arena;
    ParsedStatementList list(&arena);
    StatementCounts expected;
    AddStatements(list, arena, 100, expected);
    StatementCounts got;
    StatementReclaimer::Destroy(list, got);
    EXPECT_TRUE(list.empty());
    ExpectCounts(expected, got);
}
