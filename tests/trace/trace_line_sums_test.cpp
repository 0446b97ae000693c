// The test-side reader of trace lines, on small traces whose sums are worked out by hand.
#include "trace_line_sums.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace_test_util.h"

namespace {

using trace_test::SumTraceLines;
using trace_test::TraceSums;

// A divisor of 1000000 with modern false can only come from a banner. Without one the reader gives
// either 100 with false or 1000000 with true.
TEST(TraceLineSums, ARelease9TraceByStatement) {
    TraceSums sums = SumTraceLines(testing_support::ReadFile(trace_test::FixturePath("session-9i.trc")));
    EXPECT_EQ(sums.timeDivisor, 1000000u);
    EXPECT_FALSE(sums.modern);
    ASSERT_EQ(sums.statements.size(), 3u);
    const auto& first = sums.statements[0];
    EXPECT_EQ(first.sqlText, "select ename, sal\nfrom emp\nwhere deptno = :d and job = :j\n");
    EXPECT_EQ(first.parses, 1);
    EXPECT_EQ(first.execs, 1);  // the EXEC right after the BINDS block
    EXPECT_EQ(first.fetches, 2);
    EXPECT_EQ(first.cpu, 1000u);
    // One term for each of the four calls counted above: one parse, one exec and two fetches.
    EXPECT_EQ(first.elapsed, 1200u + 80u + 310u + 15u);
    EXPECT_EQ(first.waits, 5u + 12u + 7u);
    const auto& second = sums.statements[1];
    EXPECT_EQ(second.Count(), 3);
    EXPECT_EQ(second.elapsed, 90u);
    EXPECT_EQ(second.waits, 0u);
    const auto& error = sums.statements[2];
    EXPECT_TRUE(error.parseError);
    // The reader still consumes the text lines after PARSE ERROR, so that they are not taken for
    // trace lines, but it drops the text.
    EXPECT_EQ(error.sqlText, "");
    EXPECT_EQ(error.Count(), 0);
}

// 4294967297 is 2^32 + 1, so a cursor number cut to 32 bits would become 1 and mix the two
// statements. Each SQL line has 9 characters with its line feed, which meets len - 2 = 8, so END
// OF STMT stays out of the text.
TEST(TraceLineSums, AModernTraceWithCachedCursorsAndWideCursorNumbers) {
    const std::string trace =
        "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n"
        "Oracle process number: 871\n"
        "PARSING IN CURSOR #4294967297 len=10 dep=0 uid=1 oct=3 lid=1 tim=100 hv=1 ad='a' sqlid='x'\n"
        "select 1\n"
        "END OF STMT\n"
        "PARSING IN CURSOR #1 len=10 dep=0 uid=1 oct=3 lid=1 tim=100 hv=2 ad='b' sqlid='y'\n"
        "select 2\n"
        "END OF STMT\n"
        "PARSE #4294967297:c=10,e=20,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=5,tim=120\n"
        "BINDS #4294967297:\n"
        "\n"
        " Bind#0\n"
        "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
        "  value=3\n"
        "FETCH #4294967297:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=5,tim=130\n"
        "WAIT #4294967297: nam='db file sequential read' ela= 335 file#=4 block#=5 blocks=1 obj#=7 tim=470\n"
        "CLOSE #4294967297:c=0,e=3,dep=0,type=3,tim=480\n"
        "EXEC #4294967297:c=100,e=200,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=5,tim=700\n"
        "EXEC #1:c=1000,e=2000,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=6,tim=900\n"
        "Oracle process number: 872\n"
        "EXEC #1:c=5,e=5,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=6,tim=990\n";
    TraceSums sums = SumTraceLines(trace);
    EXPECT_EQ(sums.timeDivisor, 1000000u);
    EXPECT_TRUE(sums.modern);
    ASSERT_EQ(sums.statements.size(), 2u);
    const auto& wide = sums.statements[0];
    EXPECT_EQ(wide.sqlText, "select 1\n");
    EXPECT_EQ(wide.parses, 1);
    EXPECT_EQ(wide.fetches, 1);  // the line after the bind block counts
    EXPECT_EQ(wide.execs, 1);    // after CLOSE, still the same statement
    // 10 from PARSE, 1 from FETCH and 100 from EXEC. In the same way elapsed is 20 + 2 + 200 =
    // 222; the e=3 of the CLOSE line is not added.
    EXPECT_EQ(wide.cpu, 111u);
    EXPECT_EQ(wide.elapsed, 222u);
    // The trace has a blank after "ela=", which strtoll skips before it reads 335.
    EXPECT_EQ(wide.waits, 335u);
    const auto& one = sums.statements[1];  // cursor 1 is apart from 4294967297
    EXPECT_EQ(one.execs, 1);           // the EXEC of the next session has no statement
    // The second "Oracle process number" line empties the cursor map, so the last EXEC finds no
    // statement. If cursor 1 outlived the session, this would be 1005 and execs would be 2.
    EXPECT_EQ(one.cpu, 1000u);
    // The banner's release 19 sets the divisor to 1000000, so 2000 units are 0.002 seconds.
    EXPECT_DOUBLE_EQ(sums.Seconds(one.elapsed), 0.002);
}

// With len=40 the text must reach 38 characters. The first two lines bring 11 + 12 = 23, so the
// PARSE line is taken as well, and its 58 characters make 81.
TEST(TraceLineSums, ALenLongerThanTheTextTakesTheFollowingLinesAsText) {
    const std::string trace =
        "PARSING IN CURSOR #7 len=40 dep=0 uid=1 oct=3 lid=1 tim=1 hv=1 ad='a'\n"
        "select ...\n"
        "END OF STMT\n"
        "PARSE #7:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=2\n"
        "EXEC #7:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=3\n";
    TraceSums sums = SumTraceLines(trace);
    ASSERT_EQ(sums.statements.size(), 1u);
    // The third line brings the text past len - 2; the EXEC is a call again.
    EXPECT_EQ(sums.statements[0].sqlText,
              "select ...\nEND OF STMT\nPARSE #7:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=2\n");
    // The PARSE line was used up as SQL text, so it is never seen as a call.
    EXPECT_EQ(sums.statements[0].parses, 0);
    EXPECT_EQ(sums.statements[0].execs, 1);
    // As the parser reads it.
    auto parser = trace_test::ParseText(trace);
    // The same trace goes through the real parser, so a change in how it applies len= shows up
    // here as a difference from the test's reader.
    ASSERT_EQ(parser->GetFinishedStatements().size(), 1u);
    EXPECT_EQ(parser->GetFinishedStatements().front().pic.sqlText, sums.statements[0].sqlText);
    EXPECT_EQ(parser->GetFinishedStatements().front().execs.size(), 1u);
}

// The first case has a PARSE line without plh=, which is no 10g shape, so the default of 100
// stays. In the Oracle8i case the ISO stamp is a 10g shape, but a banner outranks shapes: the '8'
// after "Oracle" keeps the divisor at 100 and modern false.
TEST(TraceLineSums, TheTimeUnitOfTracesWithoutABanner) {
    struct Case {
        const char* trace;
        uint64_t divisor;
        bool modern;
    } cases[] = {
        {"PARSE #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=2\n", 100, false},
        {"*** 2019-07-09T09:57:07.703515-07:00\n", 1000000, true},
        {"CLOSE #1:c=0,e=1,dep=0,type=0,tim=3\n", 1000000, true},
        {"WAIT #1: nam='x' ela= 1 p1=0 p2=0 p3=0 obj#=1 tim=5\n", 1000000, true},
        {"Oracle8i Enterprise Edition Release 8.1.6.1.0 - Production\n*** 2019-07-09T09:57:07\n", 100, false},
        {"Oracle Database 12c Enterprise Edition Release 12.2.0.1.0 - 64bit Production\n", 1000000, true},
    };
    for (const Case& c : cases) {
        TraceSums sums = SumTraceLines(c.trace);
        EXPECT_EQ(sums.timeDivisor, c.divisor) << c.trace;
        EXPECT_EQ(sums.modern, c.modern) << c.trace;
    }
}

TEST(TraceLineSums, LongLinesComeInThePiecesOfTheLineBuffer) {
    // A line of 1023 characters of text and an EXEC: len= is met by the first 1023, so the rest
    // is read as a line of its own, as the parser's line buffer hands it out.
    std::string tail = "EXEC #3:c=9,e=9,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=3\n";
    // The length must be exactly one piece. With 1024 characters the second piece would begin
    // "xEXEC #3", which no longer starts with "EXEC #", and the call would be lost.
    std::string sql(1023, 'x');
    // No line feed stands between the text and the EXEC, so only the cut at 1023 parts them. The
    // first piece already meets len - 2 = 998.
    std::string trace = "PARSING IN CURSOR #3 len=1000 dep=0 uid=1 oct=3 lid=1 tim=1 hv=1 ad='a'\n" + sql + tail;
    TraceSums sums = SumTraceLines(trace);
    ASSERT_EQ(sums.statements.size(), 1u);
    EXPECT_EQ(sums.statements[0].sqlText, sql);
    EXPECT_EQ(sums.statements[0].execs, 1);
    auto parser = trace_test::ParseText(trace);
    ASSERT_EQ(parser->GetFinishedStatements().size(), 1u);
    EXPECT_EQ(parser->GetFinishedStatements().front().pic.sqlText, sql);
    EXPECT_EQ(parser->GetFinishedStatements().front().execs.size(), 1u);
}

}  // namespace
