#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tkprof_test_traces.h"
#include "trace/model/sort_options.h"
#include "trace/model/statement_sort.h"
#include "trace/trace_parser.h"

namespace {

using namespace tkprof_test;
using testing_support::TempDir;

// Five statements on one cursor, so the closing order is s0..s4. Their measures:
//   s0: parse cpu 10, exec elapsed 5,   misses 0
//   s1: parse cpu 30, fetch elapsed 1,  misses 2
//   s2: no parse,     exec elapsed 100
//   s3: parse cpu 30, exec elapsed 7,   PARSE ending after e= (p and mis -1)
//   s4: parse cpu 20, fetch elapsed 50, misses 2
std::string SortTrace() {
    return Pic(1, "s0") + Call("PARSE", 1, 10, 10, 0) + Call("EXEC", 1, 0, 5) +  //
           Pic(1, "s1") + Call("PARSE", 1, 30, 30, 2) + Call("FETCH", 1, 0, 1, 0, 4, 3) +
           Pic(1, "s2") + Call("EXEC", 1, 0, 100) +  //
           Pic(1, "s3") + "PARSE #1:c=30,e=30\n" + Call("EXEC", 1, 0, 7) +
           Pic(1, "s4") + Call("PARSE", 1, 20, 20, 2) + Call("FETCH", 1, 0, 50, 0, 4, 9);
}

std::string Order(const CTraceParser& parser) {
    std::string order;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) {
        if (!order.empty()) order += ' ';
        order += s.pic.sqlText.substr(0, 2);
    }
    return order;
}

TEST(Sort, OrdersByTheKeyHighestFirstAndKeepsTiesInClosingOrder) {
    struct Case {
        bool prs, exe, fch;
        uint16_t key;
        const char* order;
    } cases[] = {
        {true, false, false, 1, "s1 s3 s4 s0 s2"},   // parse cpu; s1 and s3 tie
        {true, true, true, 2, "s2 s4 s3 s1 s0"},     // elapsed of all calls: 100, 70, 37, 31, 15
        {false, true, false, 0, "s0 s2 s3 s1 s4"},   // exec count: 1,0,1,1,0
        {false, false, true, 7, "s4 s1 s0 s2 s3"},   // fetch rows: 9, 3
        {false, false, false, 6, "s1 s4 s0 s2 s3"},  // first parse misses, whatever the flags
        {true, true, true, 6, "s1 s4 s0 s2 s3"},
        {false, false, false, 0, "s0 s1 s2 s3 s4"},  // nothing counts: all zero
        {true, true, true, 8, "s0 s1 s2 s3 s4"},     // unknown keys leave the order alone
        {true, true, true, 65535, "s0 s1 s2 s3 s4"},
        {true, false, false, 3, "s3 s0 s1 s2 s4"},   // disk compared unsigned: s3's missing p= is -1
    };
    for (const Case& c : cases) {
        TempDir dir;
        CSortOptions options(c.prs, c.exe, c.fch, c.key);
        CTraceParser parser(&options, false);
        ParseText(parser, dir, SortTrace());
        parser.Sort();
        EXPECT_EQ(Order(parser), c.order) << "key " << c.key << " flags " << c.prs << c.exe << c.fch;
        if (c.key > 7) {
            for (const CTraceStatement& s : parser.GetFinishedStatements()) EXPECT_EQ(s.sortTotals.count, 0);
        }
    }
}

TEST(Sort, WithoutOptionsDoesNothing) {
    TempDir dir;
    CTraceParser parser(nullptr, false);
    ParseText(parser, dir, SortTrace());
    parser.Sort();
    EXPECT_EQ(Order(parser), "s0 s1 s2 s3 s4");
}

TEST(Sort, ReopeningByTextFollowsTheSortedOrder) {
    TempDir dir;
    CSortOptions options(true, false, false, 1);
    CTraceParser parser(&options, true);
    // The same text twice while the first is still open: two statements.
    ParseText(parser, dir, Pic(1, "same") + Call("PARSE", 1, 1, 1) + Pic(2, "same") + Call("PARSE", 2, 9, 9));
    ASSERT_EQ(parser.GetFinishedStatements().size(), 2u);
    EXPECT_EQ(parser.GetFinishedStatements().front().parseTotals.cpu, 1.0);
    parser.Sort();
    EXPECT_EQ(parser.GetFinishedStatements().front().parseTotals.cpu, 9.0);
    CTraceStatement* reopened = parser.ReopenBySql("same\n");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->parseTotals.cpu, 9.0);
}

TEST(CompareStatements, ComparesTheMeasureOfTheKey) {
    CTraceStatement a, b;
    a.sortTotals.disk = -1;  // huge when seen unsigned
    b.sortTotals.disk = 5;
    a.sortTotals.cpu = 1.5;
    b.sortTotals.cpu = 2.5;
    EXPECT_TRUE(CompareStatements(a, b, 3));
    EXPECT_FALSE(CompareStatements(b, a, 3));
    EXPECT_TRUE(CompareStatements(b, a, 1));
    EXPECT_FALSE(CompareStatements(a, a, 1));
    EXPECT_FALSE(CompareStatements(a, b, 9));
    EXPECT_FALSE(CompareStatements(b, a, 9));
}

}  // namespace
