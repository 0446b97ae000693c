// The hand-written fixtures of the 10g-and-later traces: what the dialect pieces and the tests'
// own line reader make of each, so the documents written from them can be checked against these
// figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialect_of.h"
#include "support/test_support.h"
#include "trace/reading/dialect_plan_rows.h"
#include "trace/reading/dialect_waits.h"
#include "trace/document/wait_classes.h"
#include "trace_line_sums.h"
#include "trace_test_util.h"

namespace {

// One row of the table below: a fixture file and what must be read from it. The divisor and the
// modern flag are held against both the dialect pieces and the line reader, so the two readers
// must also agree with each other.
struct FixtureCase {
    const char* name;
    // Not implied by the modern flag: session-9i.trc has 1000000 with modern false, while the
    // other rows that are not modern have 100.
    uint64_t divisor;
    bool modern;
    // Checked against the dialect only; the line reader's sums are not asked for it.
    bool endsAtMarker;
    size_t statements;  // by the tests' line reader
};

TEST(ModernFixtures, DialectUnitAndStatementsOfEachHandWrittenFixture) {
    const FixtureCase cases[] = {
        {"banner-19c-plh.trc", 1000000, true, false, 1},
        {"banner-ai-23.trc", 1000000, true, false, 1},
        {"no-banner-iso-stamp.trc", 1000000, true, false, 1},
        {"no-banner-9i.trc", 100, false, false, 1},
        {"continued-10g-first-line.trc", 1000000, true, false, 1},
        {"continued-19c.trc", 1000000, true, false, 1},
        {"size-limit-19c.trc", 1000000, true, true, 1},
        {"continued-no-banner.trc", 1000000, true, true, 2},
        {"cursors-64bit.trc", 1000000, true, false, 4},
        {"waits-named.trc", 1000000, true, false, 1},
        {"binds-10g.trc", 1000000, true, false, 1},
        {"binds-816-empty-line.trc", 100, false, false, 1},
        {"close-cached-cursor.trc", 1000000, true, false, 2},
        {"plan-rows-19c.trc", 1000000, true, false, 1},
        // The 8i/9i fixtures stay as they are.
        {"session-9i.trc", 1000000, false, false, 3},
        {"one-cursor-8i.trc", 100, false, false, 5},
        {"five-cursors-8i.trc", 100, false, false, 5},
    };
    for (const FixtureCase& c : cases) {
        // The checks below print only the values compared, so the trace adds the fixture's name to
        // each failure.
        SCOPED_TRACE(c.name);
        const std::string text = testing_support::ReadFile(trace_test::FixturePath(c.name));
        // A failed ASSERT leaves the whole test, so an empty fixture also keeps the rows after it
        // from being checked.
        ASSERT_FALSE(text.empty());
        trace_test::Dialect d = trace_test::DialectOf(text);
        EXPECT_EQ(d.timeDivisor, c.divisor);
        EXPECT_EQ(d.modern, c.modern);
        EXPECT_EQ(d.endsAtMarker, c.endsAtMarker);
        trace_test::TraceSums sums = trace_test::SumTraceLines(text);
        EXPECT_EQ(sums.statements.size(), c.statements);
        EXPECT_EQ(sums.timeDivisor, c.divisor);
        EXPECT_EQ(sums.modern, c.modern);
    }
}

// The count of two statements matters as much as the sums: calls that follow a CLOSE must be added
// to the statement the cursor had, not open a third one.
TEST(ModernFixtures, CallsAfterCloseStayWithTheirStatementAndCloseIsNotCounted) {
    trace_test::TraceSums sums = trace_test::SumTraceLines(
        testing_support::ReadFile(trace_test::FixturePath("close-cached-cursor.trc")));
    // Must stop the test on failure, since the lines below index the statements and would read
    // past the end of a shorter list.
    ASSERT_EQ(sums.statements.size(), 2u);
    EXPECT_EQ(sums.statements[0].parses, 2);
    EXPECT_EQ(sums.statements[0].execs, 3);
    EXPECT_EQ(sums.statements[0].fetches, 4);
    EXPECT_EQ(sums.statements[0].cpu, 211u);  // the CLOSE lines' c=500 are not in it
    EXPECT_EQ(sums.statements[1].Count(), 3);
}

TEST(ModernFixtures, CursorsThatShareTheirLow32BitsStayApart) {
    trace_test::TraceSums sums =
        trace_test::SumTraceLines(testing_support::ReadFile(trace_test::FixturePath("cursors-64bit.trc")));
    ASSERT_EQ(sums.statements.size(), 4u);
    EXPECT_EQ(sums.statements[0].cpu, 111u);  // #1
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, the same as cursor #1. Keyed by 32 bits
    // the two would be one cursor, and 111 and 222 could not come out apart.
    EXPECT_EQ(sums.statements[1].cpu, 222u);  // #4294967297
    EXPECT_EQ(sums.statements[1].waits, 200u);
    // 2147483648 is 2^31, one more than a signed 32-bit number holds.
    EXPECT_EQ(sums.statements[2].cpu, 444u);  // #2147483648
    EXPECT_TRUE(sums.statements[3].parseError);
}

// A reader that took the line after a bind block for part of the block would come out one short:
// one parse instead of two, one fetch instead of two, no wait instead of one.
TEST(ModernFixtures, LinesAfterABindBlockAreCalls) {
    trace_test::TraceSums sums =
        trace_test::SumTraceLines(testing_support::ReadFile(trace_test::FixturePath("binds-10g.trc")));
    ASSERT_EQ(sums.statements.size(), 1u);
    EXPECT_EQ(sums.statements[0].parses, 2);   // the second right after a bind block
    EXPECT_EQ(sums.statements[0].execs, 1);
    EXPECT_EQ(sums.statements[0].fetches, 2);  // the last after the block of a cursor without statement
    EXPECT_EQ(sums.statements[0].waits, 1u);   // right after a bind block
}

// The expected rows stand in the order of the fixture's WAIT lines and are matched by position
// alone, so a line added to or moved in the fixture needs the same change here.
TEST(ModernFixtures, NamedWaitParametersAndClasses) {
    struct Case {
        // 64 bits wide because values such as 3249924569 exceed the signed 32-bit maximum of
        // 2147483647.
        int64_t ela, p1, p2, p3;
        WaitClass waitClass;
    } expected[] = {
        {2, 675562835, 1, 0, WaitClass::Network},
        {335, 414, 3286763, 1, WaitClass::IO},
        {1200, 1800000000, 1900000000, 301, WaitClass::Lock},
        {3000123, 1415053318, 65564, 1234, WaitClass::Lock},
        {450, 1610612736, 228, 0, WaitClass::Latch},
        {800, 201, 4099, 31, WaitClass::IO},
        {12748, 25, 31473, 1, WaitClass::Buffer},
        {900, 4, 130, 1, WaitClass::Buffer},
        {700, 4, 130, 0, WaitClass::IO},  // write complete waits: the exact-name table wins
        {600, 3249924569, 2109387400, 8192, WaitClass::IO},
        {31, 131072, 1, 0, WaitClass::Other},
        {214, 675562835, 1, 0, WaitClass::Network},
    };
    const std::string text = testing_support::ReadFile(trace_test::FixturePath("waits-named.trc"));
    size_t n = 0;
    int64_t previousEnd = 0;
    for (const std::string& line : trace_test::line_sums_detail::Lines(text)) {
        // Comparing at most six characters from position 0 is valid for shorter and empty lines
        // too; they are merely unequal and skipped.
        if (line.compare(0, 6, "WAIT #") != 0) continue;
        // Guards the index on the next line when the fixture has more waits than rows; the check
        // after the loop catches fewer.
        ASSERT_LT(n, std::size(expected));
        const Case& c = expected[n++];
        dialect::WaitParameters w = dialect::ReadWaitParameters(line);
        EXPECT_EQ(w.ela, c.ela) << line;
        EXPECT_EQ(w.p1, c.p1) << line;
        EXPECT_EQ(w.p2, c.p2) << line;
        EXPECT_EQ(w.p3, c.p3) << line;
        // The start and overlap checks below mean nothing without a tim, so the test stops here if
        // one is missing.
        ASSERT_TRUE(w.hasTim) << line;
        EXPECT_EQ(w.StartTim(), w.tim - w.ela);
        // A wait's tim is its end, so its start must lie strictly after the previous wait's tim;
        // for the second row, tim - 335 must be greater than the first row's tim. The first wait
        // only has to start above 0.
        EXPECT_GT(w.StartTim(), previousEnd) << "waits of the fixture do not overlap";
        previousEnd = w.tim;
        // The 5 skips nam=' itself, so the name runs from here up to the next quote.
        size_t nam = line.find("nam='") + 5;
        EXPECT_EQ(ClassifyModernWait(line.substr(nam, line.find('\'', nam) - nam)), c.waitClass) << line;
    }
    EXPECT_EQ(n, std::size(expected));
}

TEST(ModernFixtures, PlanRowsReadPhysicalReadsWritesAndTime) {
    struct Case {
        // Here r and w are the expected pr and pw of the row source.
        int64_t cr, r, w;
        // Compared as text, unit included, so 3470 without " us" would fail.
        const char* time;
    } expected[] = {
        {15, 6, 2, "3470 us"},
        {7, 6, 0, "3100 us"},
        {8, 0, 0, "120 us"},
        {1, 0, 0, "41 us"},
    };
    const std::string text = testing_support::ReadFile(trace_test::FixturePath("plan-rows-19c.trc"));
    size_t n = 0;
    for (const std::string& line : trace_test::line_sums_detail::Lines(text)) {
        if (line.compare(0, 6, "STAT #") != 0) continue;
        ASSERT_LT(n, std::size(expected));
        const Case& c = expected[n++];
        const size_t op = line.find("op='") + 4;
        // Made anew for each line, so no figure of an earlier row can stand in for one that was
        // not read.
        dialect::ModernRowSource row;
        // Passes the text after op=' without the line's last two characters: with op at 60 in a
        // line of 100, the length is 38 and the view covers positions 60 to 97.
        ASSERT_TRUE(dialect::ReadModernRowSource(std::string_view(line).substr(op, line.size() - op - 2), row)) << line;
        EXPECT_EQ(row.cr, c.cr) << line;
        EXPECT_EQ(row.pr, c.r) << line;
        EXPECT_EQ(row.pw, c.w) << line;
        EXPECT_EQ(row.time, c.time) << line;
    }
    // Without this, a fixture with too few STAT lines, or none, would pass unnoticed.
    EXPECT_EQ(n, std::size(expected));
}

}  // namespace
