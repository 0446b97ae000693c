#include "trace/model/statement_range.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <memory_resource>
#include <vector>

namespace {

// A node type of its own around the statement, as a parser may keep one.
struct Node : CTraceStatement {
    int bookkeeping = -1;
};

std::vector<int32_t> Cursors(const StatementRange& range) {
    std::vector<int32_t> out;
    for (const CTraceStatement& s : range) out.push_back(s.cursor);
    return out;
}

TEST(StatementRange, WalksTheStatementsOfAnyListInOrder) {
    std::pmr::list<Node> nodes(3);
    int32_t cursor = 7;
    for (Node& n : nodes) n.cursor = cursor++;
    EXPECT_EQ(Cursors(nodes), (std::vector<int32_t>{7, 8, 9}));

    std::list<CTraceStatement> plain(2);
    plain.back().cursor = 4;
    EXPECT_EQ(Cursors(plain), (std::vector<int32_t>{0, 4}));

    // Through the range a reader changes the list's own statements.
    StatementRange range(nodes);
    for (CTraceStatement& s : range) s.total.count = s.cursor;
    EXPECT_EQ(nodes.front().total.count, 7);
    EXPECT_EQ(nodes.front().bookkeeping, -1);
    auto it = range.begin();
    EXPECT_EQ((it++)->cursor, 7);
    EXPECT_EQ(it->cursor, 8);
    EXPECT_EQ((++it)->cursor, 9);
    EXPECT_TRUE(++it == range.end());
    EXPECT_TRUE(range.begin() != range.end());
}

TEST(StatementRange, AnEmptyListGivesAnEmptyRange) {
    std::pmr::list<Node> none;
    StatementRange range(none);
    EXPECT_TRUE(range.empty());
    EXPECT_TRUE(range.begin() == range.end());
    std::list<CTraceStatement> one(1);
    EXPECT_FALSE(StatementRange(one).empty());
    EXPECT_TRUE(StatementRange::Iterator() == StatementRange::Iterator());
}

// The position of a list iterator is the range's own, so a list can be walked in parts, from one
// position to a later one, also after it grew past the later one.
TEST(StatementRange, PositionsOfListIteratorsWalkTheListInParts) {
    std::pmr::list<Node> nodes(2);
    nodes.front().cursor = 1;
    nodes.back().cursor = 2;
    StatementRange whole(nodes);
    EXPECT_TRUE(StatementRange::PositionOf(nodes.begin()) == whole.begin());
    EXPECT_TRUE(StatementRange::PositionOf(nodes.end()) == whole.end());
    const StatementRange::Iterator newest = StatementRange::PositionOf(std::prev(nodes.end()));
    nodes.emplace_back().cursor = 3;
    std::vector<int32_t> walked;
    for (auto it = StatementRange::PositionOf(nodes.begin()); it != newest; ++it) walked.push_back(it->cursor);
    EXPECT_EQ(walked, (std::vector<int32_t>{1}));
    for (auto it = newest; it != StatementRange::PositionOf(nodes.end()); ++it) walked.push_back(it->cursor);
    EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
