// The line grammar: which lines are recognised and what each record holds.
#include <gtest/gtest.h>

#include "exceptions/exceptions.h"
#include "trace_test_util.h"

using trace_test::Finished;
using trace_test::ParseText;

namespace {

// Opens cursor 1 for the tests that append their own lines: calls, binds, waits and stats are kept
// only when their cursor has a statement. The len of 18 is the length of the SQL line without its
// line end.
const char* kPic1 =
    "PARSING IN CURSOR #1 len=18 dep=0 uid=5 oct=3 lid=5 tim=100 hv=77 ad='8a000001'\n"
    "select 1 from dual\n"
    "END OF STMT\n";

// Checks that the parse left exactly one statement and returns it. The reference points into the
// parser, so the parser must outlive every use of it.
const CTraceStatement& Only(const CTraceParser& parser) {
    EXPECT_EQ(parser.GetFinishedStatements().size(), 1u);
    return parser.GetFinishedStatements().front();
}

}  // namespace

// A scan leaves the fields it does not reach untouched, so these defaults are what a line that was
// cut short shows. They are not uniform: most counters of a call start at -1 but its tim at 0, and
// a bind has -1 only for its number.
TEST(TraceRecords, DefaultsAreThoseOfAnUnreadLine) {
    CallRecord call;
    EXPECT_EQ(call.c, -1);
    EXPECT_EQ(call.e, -1);
    for (int32_t v : {call.p, call.cr, call.cu, call.mis, call.r, call.dep, call.og}) EXPECT_EQ(v, -1);
    EXPECT_EQ(call.tim, 0);
    EXPECT_EQ(ExecRecord().exebnd, 0);

    BindRecord bind;
    EXPECT_EQ(bind.bind, -1);
    for (int32_t v : {bind.dty, bind.mxl, bind.pl, bind.mal, bind.scl, bind.pre, bind.oacflg, bind.oacfl2, bind.size,
                      bind.offset, bind.bln, bind.avl, bind.flg})
        EXPECT_EQ(v, 0);
    EXPECT_TRUE(bind.bfp.empty() && bind.value.empty());

    WaitRecord wait;
    EXPECT_TRUE(wait.nam.empty());
    EXPECT_EQ(wait.ela + wait.p1 + wait.p2 + wait.p3 + wait.tim, 0);

    StatRecord stat;
    for (int32_t v : {stat.id, stat.cnt, stat.pid, stat.pos, stat.obj}) EXPECT_EQ(v, -1);
    EXPECT_TRUE(stat.op.empty());

    ParseInCursorRecord pic;
    // The braces widen every field to int64_t, because the list needs one element type and the
    // fields need not share a width.
    for (int64_t v : {int64_t{pic.cursor}, int64_t{pic.len}, int64_t{pic.dep}, int64_t{pic.uid}, int64_t{pic.oct}, int64_t{pic.lid}}) EXPECT_EQ(v, -1);
    EXPECT_EQ(pic.tim + pic.hv, 0);
    EXPECT_TRUE(pic.ad.empty() && pic.sqlText.empty());

    ParseErrorRecord error;
    EXPECT_EQ(error.cursor, -1);
    EXPECT_EQ(error.len + error.dep, 0);
    EXPECT_EQ(error.uid + error.oct + error.lid + error.tim + error.err, 0);

    CTraceStatement statement;
    EXPECT_EQ(statement.isParseError, 0);
    EXPECT_EQ(statement.getBindSetCount(), 0);
    EXPECT_EQ(statement.total.count, 0);
}

// Each call line is appended to the list of its kind and added to the totals of that kind. The
// PARSE line ends after r, and the last FETCH has a plh field between og and tim, so both a short
// and an extended form are covered.
TEST(TraceGrammar, CallLinesGoToTheirListsAndTotalsWithDefaultsForMissingFields) {
    auto parser = ParseText(std::string(kPic1) +
                            "PARSE #1:c=100,e=120,p=3,cr=4,cu=5,mis=1,r=0\n"
                            "EXEC #1:c=7,e=8,p=0,cr=1,cu=2,mis=0,r=9,dep=0,og=4,tim=1000\n"
                            "FETCH #1:c=1,e=2,p=3,cr=4,cu=5,mis=0,r=6,dep=0,og=4,tim=1100\n"
                            "FETCH #1:c=1,e=2,p=3,cr=4,cu=5,mis=0,r=6,dep=0,og=4,plh=12,tim=1200\n");
    const CTraceStatement& s = Only(*parser);
    ASSERT_EQ(s.parses.size(), 1u);
    const CallRecord& parse = s.parses[0];
    EXPECT_EQ(parse.c, 100);
    EXPECT_EQ(parse.mis, 1);
    // The line stopped before dep, so dep and og hold -1 and tim holds 0.
    EXPECT_EQ(parse.dep, -1);
    EXPECT_EQ(parse.og, -1);
    EXPECT_EQ(parse.tim, 0);
    ASSERT_EQ(s.execs.size(), 1u);
    EXPECT_EQ(s.execs[0].r, 9);
    EXPECT_EQ(s.execs[0].tim, 1000);
    ASSERT_EQ(s.fetches.size(), 2u);
    EXPECT_EQ(s.fetches[1].og, 4);
    EXPECT_EQ(s.fetches[1].tim, 1200);  // read past the plan hash that stands before it
    EXPECT_EQ(s.fetches[1].plh, 12u);
    EXPECT_EQ(s.fetches[0].plh, 0u);
    // The trace time follows the tim of the last call line.
    EXPECT_EQ(parser->GetCurrentTim(), 1200);

    EXPECT_EQ(s.parseTotals.count, 1);
    EXPECT_EQ(s.parseTotals.cpu, 100.0);
    EXPECT_EQ(s.parseTotals.disk, 3);
    EXPECT_EQ(s.execTotals.rows, 9);
    EXPECT_EQ(s.fetchTotals.count, 2);
    // The query total sums cr, 4 + 4 = 8, and the row total sums r, 6 + 6 = 12.
    EXPECT_EQ(s.fetchTotals.query, 8);
    EXPECT_EQ(s.fetchTotals.rows, 12);
}

// The line gives c alone, so the other fields go into the totals with their default of -1 instead
// of being left out: disk becomes 0 + -1 = -1. Code that reads totals must expect this after a
// line that was cut short.
TEST(TraceGrammar, TotalsAddDefaultsToo) {
    auto parser = ParseText(std::string(kPic1) + "EXEC #1:c=5\n");
    const CallTotals& t = Only(*parser).execTotals;
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.cpu, 5.0);
    EXPECT_EQ(t.elapsed, 18446744073709551615.0);  // e = -1 taken as unsigned
    EXPECT_EQ(t.disk, -1);
    EXPECT_EQ(t.query, -1);
    EXPECT_EQ(t.current, -1);
    EXPECT_EQ(t.rows, -1);
}

TEST(TraceGrammar, NumbersTooWideForTheirFieldWrapToIt) {
    // A 12c cursor number is read whole; a count too wide for its field keeps its low 32 bits.
    auto parser = ParseText(
        "PARSING IN CURSOR #140527448061152 len=8 dep=0 uid=0 oct=3 lid=0 tim=5 hv=1 ad='aa'\n"
        "select 1\nEND OF STMT\n"
        "EXEC #140527448061152:c=1,e=2,p=4294967297,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=99999999999999999999\n");
    const CTraceStatement& s = Only(*parser);
    EXPECT_EQ(s.cursor, 140527448061152);
    ASSERT_EQ(s.execs.size(), 1u);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(s.execs[0].p, 1);
    EXPECT_EQ(s.execs[0].tim, INT64_MAX);  // past 64 bits the value saturates first
}

// The SQL text keeps the line end of each line. With len=55 reading stops once 53 characters are
// reached: the first two lines give 18 + 9 = 27, the third brings the text to 58, and END OF STMT
// stays out of it.
TEST(TraceGrammar, ParsingInCursorReadsItsFieldsAndSqlText) {
    auto parser = ParseText(
        "PARSING IN CURSOR #4 len=55 dep=2 uid=57 oct=3 lid=58 tim=1000000 hv=2716291113 ad='5a3c9e10'\n"
        "select ename, sal\n"
        "from emp\n"
        "where deptno = :d and job = :j\n"
        "END OF STMT\n");
    const CTraceStatement& s = Only(*parser);
    const ParseInCursorRecord& p = s.pic;
    EXPECT_EQ(p.cursor, 4);
    EXPECT_EQ(p.len, 55);
    EXPECT_EQ(p.dep, 2);
    EXPECT_EQ(p.uid, 57);
    EXPECT_EQ(p.oct, 3);
    EXPECT_EQ(p.lid, 58);
    EXPECT_EQ(p.tim, 1000000);
    // This value is above 2147483647, so it would come out negative if it were read into a signed
    // 32-bit field.
    EXPECT_EQ(p.hv, 2716291113);
    // The closing quote that a text scan takes along has been dropped.
    EXPECT_EQ(p.ad, "5a3c9e10");
    EXPECT_EQ(p.sqlText, "select ename, sal\nfrom emp\nwhere deptno = :d and job = :j\n");
    EXPECT_EQ(s.cursor, 4);
    EXPECT_EQ(s.sequenceNo, 0u);
    EXPECT_EQ(s.isParseError, 0);
    // An ordinary statement leaves its parse error record at the defaults; isParseError tells
    // which of the two records was filled.
    EXPECT_EQ(s.parseError.cursor, -1);
}

TEST(TraceGrammar, SqlTextReadsAtLeastOneLineAndStopsAtLenMinusTwo) {
    struct Case {
        const char* len;
        const char* sql;
    };
    // len 0 or less still reads one line; a len that the lines never reach reads to the end.
    const Case cases[] = {{"0", "a\n"}, {"-2147483648", "a\n"}, {"3", "a\n"}, {"5", "a\nb\n"}, {"99", "a\nb\nc\n"}};
    // For len=5 the limit is 3: "a" with its line end makes 2 characters, so "b" is read too, and
    // 4 characters end the loop. For the lowest 32-bit value, len minus 2 does not fit in 32 bits,
    // yet one line must still be the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        auto parser = ParseText(std::string("PARSING IN CURSOR #1 len=") + c.len + " dep=0\na\nb\nc\n");
        EXPECT_EQ(Only(*parser).pic.sqlText, c.sql);
    }
    // The header cut short: missing fields keep their defaults, an unread ad stays empty.
    auto parser = ParseText("PARSING IN CURSOR #2 len=3 dep=0 uid=\nx\n");
    const ParseInCursorRecord& p = Only(*parser).pic;
    EXPECT_EQ(p.dep, 0);
    EXPECT_EQ(p.uid, -1);
    EXPECT_EQ(p.tim, 0);
    EXPECT_EQ(p.ad, "");
}

// A PARSE ERROR line opens a statement without any PARSING IN CURSOR line. Its fields and its SQL
// text go to parseError while pic stays at its defaults, and the time stamp line after the text
// must not be joined to it.
TEST(TraceGrammar, ParseErrorMakesItsOwnStatement) {
    auto parser = ParseText(
        "PARSE ERROR #3:len=15 dep=1 uid=57 oct=3 lid=58 tim=1000900 err=923\n"
        "select 1 form x\n"
        "*** 2024-03-01 10:00:01.000\n"
        "EXEC #3:c=1,e=1\n");
    const CTraceStatement& s = Only(*parser);
    EXPECT_EQ(s.isParseError, 1);
    EXPECT_EQ(s.cursor, 3);
    EXPECT_EQ(s.parseError.len, 15);
    EXPECT_EQ(s.parseError.dep, 1);
    EXPECT_EQ(s.parseError.uid, 57);
    EXPECT_EQ(s.parseError.lid, 58);
    EXPECT_EQ(s.parseError.tim, 1000900);
    EXPECT_EQ(s.parseError.err, 923);
    EXPECT_EQ(s.parseError.sqlText, "select 1 form x\n");
    EXPECT_EQ(s.pic.dep, -1);
    EXPECT_TRUE(s.pic.sqlText.empty());
    EXPECT_EQ(s.execs.size(), 1u);  // calls on its cursor are its own
}

// A BINDS line starts a block that runs until a line that is neither a bind nor one of its
// details. The binds of all blocks lie in one list, and exebnd ties them to their block, counted
// from 0 within the statement. An EXEC carries the number of the latest block before it, which is
// how it finds its values.
TEST(TraceGrammar, BindBlocksAndTheExecThatFollowsThem) {
    auto parser = ParseText(std::string(kPic1) +
                            "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n"
                            "BINDS #1:\n"
                            " bind 0: dty=2 mxl=22(21) mal=01 scl=02 pre=03 oacflg=03 oacfl2=10 size=24 offset=4\n"
                            "   bfp=0a1b2c3d bln=22 avl=02 flg=05\n"
                            "   value=123\n"
                            " bind 1: (No oacdef for this bind)\n"
                            " bind 2: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n"
                            "   bfp=0a1b2c50 bln=32 avl=07 flg=05\n"
                            "   value=\"A&B<C\"\n"
                            "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=2\n"
                            "BINDS #1:\n"
                            " bind 0: dty=1 mxl=32(00) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n"
                            "   bfp=00000000 bln=32 avl=00 flg=05\n"
                            "   value=\"\"\n"
                            " bind 1: dty=1 mxl=32(00) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n"
                            "   bfp=00000001 bln=32 avl=00 flg=05\n"
                            "   value=\n"
                            "  EXEC #1:c=5\n"
                            "BINDS #1:\n"
                            " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n"
                            "FETCH #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=3\n");
    const CTraceStatement& s = Only(*parser);
    // A block counts even if no recorded EXEC follows it, as with the third, which a FETCH ends.
    // The five binds are 2 + 2 + 1.
    EXPECT_EQ(s.getBindSetCount(), 3);
    ASSERT_EQ(s.binds.size(), 5u);
    const BindRecord& b0 = s.binds[0];
    EXPECT_EQ(b0.bind, 0);
    EXPECT_EQ(b0.dty, 2);
    EXPECT_EQ(b0.mxl, 22);
    // For mxl=22(21) the number in parentheses goes to a field of its own.
    EXPECT_EQ(b0.pl, 21);
    EXPECT_EQ(b0.mal, 1);
    EXPECT_EQ(b0.scl, 2);
    EXPECT_EQ(b0.pre, 3);
    EXPECT_EQ(b0.oacflg, 3);
    // The digits are taken as decimal, so oacfl2=10 gives 10 and not 16.
    EXPECT_EQ(b0.oacfl2, 10);
    EXPECT_EQ(b0.size, 24);
    EXPECT_EQ(b0.offset, 4);
    EXPECT_EQ(b0.bfp, "0a1b2c3d");
    EXPECT_EQ(b0.bln, 22);
    EXPECT_EQ(b0.avl, 2);
    EXPECT_EQ(b0.flg, 5);
    EXPECT_EQ(b0.value, "123");
    EXPECT_EQ(b0.exebnd, 0);
    // The line without "dty" is skipped; the next bind follows.
    EXPECT_EQ(s.binds[1].bind, 2);
    // The quotes around the value are removed, but markup characters are stored as they came; the
    // record holds raw text.
    EXPECT_EQ(s.binds[1].value, "A&B<C");
    EXPECT_EQ(s.binds[1].exebnd, 0);
    EXPECT_EQ(s.binds[2].value, "");  // empty quoted value
    EXPECT_EQ(s.binds[2].exebnd, 1);
    // This value line has nothing after its equals sign, unlike the quoted empty value of the bind
    // before it; both end up as an empty value.
    EXPECT_EQ(s.binds[3].bfp, "00000001");
    EXPECT_EQ(s.binds[3].value, "");  // an unread value never takes an earlier field's text
    // A bind line with no bfp or value line after it.
    EXPECT_EQ(s.binds[4].bind, 0);
    EXPECT_EQ(s.binds[4].exebnd, 2);
    EXPECT_TRUE(s.binds[4].bfp.empty());

    // EXEC before any block: -1; after the first block 0; the indented EXEC after the second
    // block contains "EXEC" and is handled although its scan fails at once (cursor 0: dropped).
    ASSERT_EQ(s.execs.size(), 2u);
    EXPECT_EQ(s.execs[0].exebnd, -1);
    EXPECT_EQ(s.execs[1].exebnd, 0);
    EXPECT_EQ(s.execs[1].tim, 2);
    // The FETCH that ended the third block is not recorded.
    EXPECT_TRUE(s.fetches.empty());
}

// Cursor 9 has no statement, so its bind lines must be read past without being attached to cursor
// 1. Its second block is empty and is ended at once by an EXEC of cursor 1, which must not be lost
// with it.
TEST(TraceGrammar, BindBlockWithoutStatementIsConsumed) {
    auto parser = ParseText(std::string(kPic1) +
                            "BINDS #9:\n"
                            " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n"
                            "   bfp=0a1b2c3d bln=22 avl=02 flg=05\n"
                            "   value=10\n"
                            "EXEC #9:c=0\n"
                            "BINDS #9:\n"
                            "EXEC #1:c=4,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n"
                            "BINDS #1:\n"
                            " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n");
    const CTraceStatement& s = Only(*parser);
    EXPECT_EQ(s.binds.size(), 1u);  // only the last block, which the input ends
    // Blocks of another cursor do not count towards this statement's numbering, so its own first
    // block is 0.
    EXPECT_EQ(s.binds[0].exebnd, 0);
    ASSERT_EQ(s.execs.size(), 1u);  // the EXEC after a block of an unknown cursor is handled
    EXPECT_EQ(s.execs[0].c, 4);
    // No block of cursor 1 came before this EXEC, hence -1 in spite of the two blocks of cursor 9.
    EXPECT_EQ(s.execs[0].exebnd, -1);
}

// A WAIT line has no time of its own, so a wait is given the current trace time, which is then
// moved on by its ela. Starting from the EXEC at 1000, the waits of 5 and 7 take the clock to 1005
// and 1012.
TEST(TraceGrammar, WaitLinesCarryNameTimingAndParameters) {
    auto parser = ParseText(std::string(kPic1) +
                            "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1000\n"
                            "WAIT #1: nam='db file sequential read' ela= 5 p1=1 p2=2 p3=3\n"
                            "WAIT #1: nam='SQL*Net message from client' ela= 7 driver id=1413697536 #bytes=1 p3=0\n"
                            "WAIT #1: nam='cut short' e= 3\n"
                            "WAIT #1: name='x' ela= 3\n"
                            "WAIT #1: nam='a \"quoted\" name' ela= 1 p1=-1 p2=0 p3=0\n"
                            "WAIT #7: nam='other cursor' ela= 100 p1=0 p2=0 p3=0\n"
                            "WAIT #1: nam='db file sequential read' ela= 2 p1=0 p2=0 p3=0\n");
    const CTraceStatement& s = Only(*parser);
    // Of seven WAIT lines two are malformed and one belongs to a cursor without a statement, which
    // leaves four.
    ASSERT_EQ(s.waits.size(), 4u);
    EXPECT_EQ(s.waits[0].nam, "db file sequential read");
    EXPECT_EQ(s.waits[0].ela, 5);
    EXPECT_EQ(s.waits[0].p1, 1);
    EXPECT_EQ(s.waits[0].p2, 2);
    EXPECT_EQ(s.waits[0].p3, 3);
    EXPECT_EQ(s.waits[0].tim, 1000);
    EXPECT_EQ(s.waits[1].nam, "SQL*Net message from client");
    EXPECT_EQ(s.waits[1].ela, 7);
    // The named parameters are p1..p3 in their order.
    EXPECT_EQ(s.waits[1].p1, 1413697536);
    EXPECT_EQ(s.waits[1].p2, 1);
    EXPECT_EQ(s.waits[1].p3, 0);
    EXPECT_EQ(s.waits[1].tim, 1005);
    EXPECT_EQ(s.waits[2].nam, "a \"quoted\" name");
    EXPECT_EQ(s.waits[2].p1, -1);
    EXPECT_EQ(s.waits[2].tim, 1012);  // the two lines without "ela" / "nam=" were skipped
    // The wait of another cursor is dropped but still advances the trace time.
    EXPECT_EQ(s.waits[3].tim, 1113);
    EXPECT_EQ(parser->GetCurrentTim(), 1115);
    // Repeated names share one stored text.
    EXPECT_EQ(s.waits[0].nam.data(), s.waits[3].nam.data());
}

TEST(TraceGrammar, PositionalRulesCountMultiByteCharactersAsOne) {
    // Where the grammar skips or drops a fixed number of characters that a well-formed line
    // gives as quotes, blanks and line ends, a malformed line may put a multi-byte character
    // there: it goes whole, and what is kept stays whole characters.
    auto parser = ParseText(
        "*** SESSION ID:(9.33)\xC3\xA5" "2024-03-01 10:00:00.000\n"
        "PARSING IN CURSOR #1 len=10 dep=0 uid=0 oct=3 lid=0 tim=1 hv=1 ad='55d7\xC3\xA9\n"
        "select 1\nEND OF STMT\n"
        "BINDS #1:\n bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n"
        "   value=\"ab\xE2\x82\xAC\n"
        "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1000\n"
        "WAIT #1: nam=\xE2\x82\xAC" "abc' ela= 1 p1=0 p2=0 p3=0\n"
        "WAIT #1: nam='abc\xC3\xA9 ela= 2 p1=0 p2=0 p3=0\n");
    // One character after the closing parenthesis is dropped, normally the blank. Dropping one
    // byte instead would leave the second byte of the two-byte character at the start of the time.
    EXPECT_EQ(parser->GetSessionTime(), "2024-03-01 10:00:00.000\n");
    const CTraceStatement& s = Only(*parser);
    // The last character of ad is dropped as its closing quote; here the two-byte character stands
    // in that place and goes with both bytes.
    EXPECT_EQ(s.pic.ad, "55d7");
    ASSERT_EQ(s.binds.size(), 1u);
    // The value opens with a quote, so its last character is dropped as the closing one, here all
    // three bytes of it.
    EXPECT_EQ(s.binds[0].value, "ab");
    ASSERT_EQ(s.waits.size(), 2u);
    // The first name loses a three-byte character where the opening quote belongs, the second a
    // two-byte one where the closing quote belongs.
    EXPECT_EQ(s.waits[0].nam, "abc");
    EXPECT_EQ(s.waits[1].nam, "abc");
}

// The operation text contains blanks, so it has to be taken up to its closing quote rather than as
// one run of non-blanks. A STAT line that is cut short is still recorded, with defaults for what
// is missing, while the one for cursor 2 has no statement and is dropped.
TEST(TraceGrammar, StatLinesKeepTheWholeRowSourceText) {
    auto parser = ParseText(std::string(kPic1) +
                            "STAT #1 id=1 cnt=3 pid=0 pos=1 obj=6168 op='TABLE ACCESS FULL EMP '\n"
                            "STAT #1 id=2 cnt=1 pid=1 pos=1 obj=0 op='SORT AGGREGATE (cr=7 r=0 w=0 time=210 us)'\n"
                            "STAT #1 id=3 cnt=1 pid=1 pos=2 obj=0 op='DUAL'\n"
                            "STAT #1 id=4 cnt=1 pid=1\n"
                            "STAT #2 id=1 cnt=1 pid=0 pos=1 obj=0 op='FAST DUAL'\n");
    const CTraceStatement& s = Only(*parser);
    ASSERT_EQ(s.stats.size(), 4u);
    EXPECT_EQ(s.stats[0].id, 1);
    EXPECT_EQ(s.stats[0].cnt, 3);
    EXPECT_EQ(s.stats[0].pid, 0);
    EXPECT_EQ(s.stats[0].pos, 1);
    EXPECT_EQ(s.stats[0].obj, 6168);
    // The blank before the closing quote belongs to the text and is kept.
    EXPECT_EQ(s.stats[0].op, "TABLE ACCESS FULL EMP ");
    EXPECT_EQ(s.stats[1].op, "SORT AGGREGATE (cr=7 r=0 w=0 time=210 us)");
    EXPECT_EQ(s.stats[2].op, "DUAL");
    EXPECT_EQ(s.stats[3].pos, -1);
    EXPECT_EQ(s.stats[3].op, "");  // no operation word read
}

// The release digit is looked for at position 6, straight after "Oracle", and sets the time
// divisor: 100 for 8 and 1000000 for 9. Without a banner the divisor is 100, and a later banner
// replaces an earlier one. The session time works the other way round: the first one found stays.
TEST(TraceGrammar, SessionHeaderAndReleaseBanner) {
    struct Case {
        const char* text;
        const char* sessionTime;
        uint64_t divisor;
    };
    const Case cases[] = {
        {"Oracle8i Enterprise Edition Release 8.1.7.4.0 - Production\n", "", 100},
        {"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n", "", 1000000},
        {"Oracle9i Release 9.2\nOracle Database 10g Enterprise Edition\n", "", 1000000},  // blank at 6: unchanged
        {"Oracle9i Release 9.2\nOracle8i Release 8.1.7\n", "", 100},
        {"*** SESSION ID:(9.33) 2024-03-01 10:00:00.000\n*** SESSION ID:(9.34) 2025-01-01 00:00:00.000\n",
         "2024-03-01 10:00:00.000\n", 100},
        {"*** SERVICE NAME without paren\n*** SESSION ID:(1.2) T\n", "T\n", 100},
        {"*** 2024-03-01 10:00:00.000\n*** SESSION ID:(1.2)\n", "", 100},
        {"** SESSION ID:(1.2) T\n", "", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parser = ParseText(c.text);
        // The session time is the rest of the header line with its line end; a header with nothing
        // after the parenthesis gives an empty text.
        EXPECT_EQ(parser->GetSessionTime(), c.sessionTime);
        EXPECT_EQ(parser->GetTimeDivisor(), c.divisor);
    }
}

// The process number line finishes the statement of cursor 1, so the EXEC after it finds no open
// statement and is dropped. The lines after that have no effect on the result.
TEST(TraceGrammar, ProcessNumberLineClosesOpenStatements) {
    auto parser = ParseText(std::string(kPic1) +
                            "Oracle process number: 12\n"
                            "EXEC #1:c=1\n"
                            "blank lines, =====, END OF STMT and XCTEND change nothing\n"
                            "\n=====================\nEND OF STMT\nXCTEND rlbk=0, rd_only=1\n");
    const CTraceStatement& s = Only(*parser);
    EXPECT_TRUE(s.execs.empty());
}

TEST(TraceGrammar, ALineLongerThanTheBufferArrivesInPieces) {
    // The SQL line of 1500 characters is read in two pieces and joined back; the call line after
    // 1023 characters of a comment is a line of its own.
    std::string sql(1500, 'x');
    // The first piece holds 1023 characters, below the limit of 1498, so the remaining 477 are
    // read and joined. The dashes have no line end and fill one piece exactly, which puts EXEC at
    // the start of the next.
    std::string text = "PARSING IN CURSOR #1 len=1500 dep=0 uid=0 oct=3 lid=0 tim=1 hv=1 ad='a1'\n" + sql +
                       "\nEND OF STMT\n" + std::string(1023, '-') +
                       "EXEC #1:c=3,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=2\n";
    auto parser = ParseText(text);
    const CTraceStatement& s = Only(*parser);
    EXPECT_EQ(s.pic.sqlText, sql + "\n");
    ASSERT_EQ(s.execs.size(), 1u);
    EXPECT_EQ(s.execs[0].c, 3);
}

TEST(TraceGrammar, CutsForTheBufferFallBetweenCharacters) {
    // Bind values (quoted and not), row-source texts, SQL text and wait names of two-, three- and
    // four-byte characters, preceded by 0 to 3 ASCII characters so that every cut of a line piece
    // (local file, read ahead or not) and of a field (stream source) meets every place in a
    // character. What is kept must be whole characters; the SQL text, joined from its pieces,
    // must be whole.
    for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        // Each extra ASCII character moves the text by one byte against the fixed cut, so four
        // leads reach every position within a character of up to four bytes.
        for (size_t lead = 0; lead < 4; ++lead) {
            std::string text(lead, 'x');
            while (text.size() < 1500) text += ch;
            // With len two above the size of the text, the limit of len minus 2 falls exactly at
            // its end, so no earlier piece may end the reading.
            const std::string trace = "PARSING IN CURSOR #1 len=" + std::to_string(text.size() + 2) +
                                      " dep=0 uid=0 oct=3 lid=0 tim=1 hv=1 ad='a1'\n" + text +
                                      "\nEND OF STMT\nBINDS #1:\n bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 "
                                      "oacflg=03 oacfl2=0 size=32 offset=0\n   value=\"" + text +
                                      "\"\nEXEC #1:c=1\nBINDS #1:\n bind 0: dty=1 mxl=32(07) mal=00 scl=00 "
                                      "pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n   value=" + text +
                                      "\nEXEC #1:c=1\nWAIT #1: nam='" + text + "' ela= 4 p1=0 p2=0 p3=0\n"
                                      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='" + text + "'\n";
            // Accepts any whole-character prefix of the text. With one leading character and
            // four-byte characters, a field limit of 1023 bytes leaves room for 1 + 255 * 4 =
            // 1021. The lower bound is loose because in a file the start of the line uses up part
            // of the first piece.
            auto whole = [&](std::string_view kept, const char* what) {
                SCOPED_TRACE(testing::Message() << what << ", " << ch.size() << "-byte characters after " << lead);
                EXPECT_GT(kept.size(), 900u);
                EXPECT_EQ(kept, std::string_view(text).substr(0, kept.size()));
                // A failed EXPECT does not stop the lambda, so the minimum keeps the unsigned
                // subtraction from wrapping if less than the lead was kept.
                EXPECT_EQ((kept.size() - std::min(lead, kept.size())) % ch.size(), 0u);
            };
            // Way 0 reads the local file directly, way 1 reads it ahead, and way 2 takes the same
            // bytes from a stream.
            for (int way = 0; way < 3; ++way) {
                testing_support::TempDir dir;
                const std::string path = dir.file("t_ora_4.trc");
                testing_support::WriteFile(path, trace);
                trace_test::MemoryStreamSource source(trace);
                CTraceParser parser;
                parser.SetReadAhead(way == 1);
                if (way == 2) parser.Parse(source, "t_ora_4.trc", 0);
                else parser.Parse(path, 0);
                const CTraceStatement& s = Only(parser);
                EXPECT_EQ(s.pic.sqlText, text + "\n");
                // One bind per block: the leftover piece of a long value line must not turn into a
                // bind of its own.
                ASSERT_EQ(s.binds.size(), 2u);
                whole(s.binds[0].value, way == 2 ? "stream value" : "file value");
                whole(s.binds[1].value, way == 2 ? "stream unquoted value" : "file unquoted value");
                ASSERT_EQ(s.stats.size(), 1u);
                whole(s.stats[0].op, way == 2 ? "stream row source" : "file row source");
                // From a file, the first piece of this WAIT line ends before ela, without which a
                // wait is not recorded, so the name can be checked only for the stream.
                if (way == 2) {
                    ASSERT_EQ(s.waits.size(), 1u);
                    whole(s.waits[0].nam, "stream wait name");
                }
            }
        }
    }
}

// With both skip flags set, bind blocks and waits leave no trace in the statement. Blocks are not
// numbered either, so the EXEC after one keeps -1, as if no block had come before it.
TEST(TraceGrammar, SkippedLineKindsThroughParseExFlags) {
    testing_support::TempDir dir;
    std::string path = dir.file("t_ora_2.trc");
    testing_support::WriteFile(path, std::string(kPic1) +
                                         "BINDS #1:\n"
                                         " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n"
                                         "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n"
                                         "WAIT #1: nam='x' ela= 1 p1=0 p2=0 p3=0\n");
    CTraceParser parser;
    EXPECT_FALSE(parser.ParseEx(path, 0, CTraceParser::kSkipWaits | CTraceParser::kSkipBinds));
    const CTraceStatement& s = Only(parser);
    EXPECT_TRUE(s.binds.empty());
    EXPECT_TRUE(s.waits.empty());
    ASSERT_EQ(s.execs.size(), 1u);  // the EXEC is an ordinary line when BINDS are skipped
    EXPECT_EQ(s.execs[0].exebnd, -1);
    // The flags given to ParseEx can still be queried after the parse.
    EXPECT_TRUE(parser.IsSkipWaits() && parser.IsSkipBinds() && !parser.IsTopLevelOnly());
}

TEST(TraceGrammar, FieldsLongerThanTheBufferAreCut) {
    // Stream lines have no length limit; stored texts are cut to 1023 characters.
    std::string longValue(3000, 'v');
    std::string longName(2000, 'n');
    // A stream is used because a local file would deliver these lines in pieces, and then the
    // fields after the long texts would not be on the same line.
    trace_test::MemoryStreamSource source(std::string(kPic1) + "BINDS #1:\n" +
                                          " bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n" +
                                          "   bfp=" + longValue + " bln=32 avl=07 flg=05\n" + "   value=\"" +
                                          longValue + "\"\n" + "EXEC #1:c=1 " + longValue + "\n" + "WAIT #1: nam='" +
                                          longName + "' ela= 4 p1=0 p2=0 p3=0\n");
    CTraceParser parser;
    parser.Parse(source, "t_ora_3.trc", 0);
    const CTraceStatement& s = Only(parser);
    ASSERT_EQ(s.binds.size(), 1u);
    EXPECT_EQ(s.binds[0].bfp, std::string(1023, 'v'));
    // avl stands behind the 3000 characters of bfp, so reading it shows that the stored text is
    // cut and not the line before it is scanned.
    EXPECT_EQ(s.binds[0].avl, 7);
    EXPECT_EQ(s.binds[0].value, std::string(1023, 'v'));
    ASSERT_EQ(s.execs.size(), 1u);  // the EXEC handed back through the line buffer, cut
    // c comes early enough in the line to survive the cut of the handed-back EXEC.
    EXPECT_EQ(s.execs[0].c, 1);
    ASSERT_EQ(s.waits.size(), 1u);
    EXPECT_EQ(s.waits[0].nam, std::string(1023, 'n'));
    // As with avl, ela is found behind the full name of 2000 characters although only 1023 of them
    // are stored.
    EXPECT_EQ(s.waits[0].ela, 4);
}
