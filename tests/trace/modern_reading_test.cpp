// What the parser makes of the traces of 10g and later: each hand-written fixture parsed, its
// time unit, dialect and statements checked against the tests' own line reader and against the
// figures the fixtures were written with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exceptions/exceptions.h"
#include "support/test_support.h"
#include "trace_line_sums.h"
#include "trace_test_util.h"

namespace {

using trace_test::FixturePath;

// The parser travels with the flag because the tests go on reading it after the parse: Statements
// returns plain pointers, so a test keeps its Parsed alive for as long as it uses them.
struct Parsed {
    std::unique_ptr<CTraceParser> parser;
    bool endedAtMarker = false;
};

// Parses one fixture on a parser of its own. An ExceptionBase is taken as the end at the
// size-limit line; other exception types pass through and fail the test that called.
Parsed ParseFixture(const std::string& name, bool readAhead) {
    Parsed out;
    out.parser = std::make_unique<CTraceParser>(nullptr, false);
    out.parser->SetReadAhead(readAhead);
    try {
        out.parser->Parse(FixturePath(name), 0);
    } catch (const exceptions::ExceptionBase& e) {
        // This check does not stop the function. Another message is recorded as a failure, yet the
        // parser is still handed back with endedAtMarker set, so the caller can go on to compare
        // what was read.
        EXPECT_EQ(e.GetMessage(), "Trace file has reached max_dump_file_size!");
        out.endedAtMarker = true;
        // Reached only when Parse threw. The statements read before the marker stay of interest,
        // so the parser is closed here and returned rather than dropped.
        out.parser->CloseAll();
    }
    return out;
}

std::vector<const CTraceStatement*> Statements(const CTraceParser& parser) { return trace_test::Finished(parser); }

// Runs each fixture twice, with read-ahead off and on, against the same expectations, so a
// difference between the two ways of reading shows up as a failure in one of them.
TEST(ModernReading, UnitDialectMarkersAndSumsOfEachFixture) {
    struct Case {
        const char* name;
        // Time units per second: 1000000 for microseconds, 100 for hundredths.
        uint64_t divisor;
        // Kept apart from the divisor because neither follows from the other: session-9i.trc has
        // the divisor 1000000 and is still not modern.
        bool modern;
        bool endsAtMarker;
    };
    const Case cases[] = {
        {"banner-19c-plh.trc", 1000000, true, false},
        {"banner-ai-23.trc", 1000000, true, false},
        {"no-banner-iso-stamp.trc", 1000000, true, false},
        {"no-banner-9i.trc", 100, false, false},
        {"continued-10g-first-line.trc", 1000000, true, false},
        {"continued-19c.trc", 1000000, true, false},
        {"size-limit-19c.trc", 1000000, true, true},
        {"continued-no-banner.trc", 1000000, true, true},
        {"cursors-64bit.trc", 1000000, true, false},
        {"waits-named.trc", 1000000, true, false},
        {"binds-10g.trc", 1000000, true, false},
        {"binds-816-empty-line.trc", 100, false, false},
        {"close-cached-cursor.trc", 1000000, true, false},
        {"plan-rows-19c.trc", 1000000, true, false},
        {"session-9i.trc", 1000000, false, false},
        {"one-cursor-8i.trc", 100, false, false},
        {"five-cursors-8i.trc", 100, false, false},
    };
    for (const Case& c : cases) {
        for (bool readAhead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readAhead ? " read ahead" : " read here"));
            Parsed parsed = ParseFixture(c.name, readAhead);
            const CTraceParser& parser = *parsed.parser;
            EXPECT_EQ(parser.GetTimeDivisor(), c.divisor);
            EXPECT_EQ(parser.IsModern(), c.modern);
            EXPECT_EQ(parsed.endedAtMarker, c.endsAtMarker);
            if (c.endsAtMarker) continue;  // the line sums read on past the marker
            const trace_test::TraceSums sums =
                trace_test::SumTraceLines(testing_support::ReadFile(FixturePath(c.name)));
            const std::vector<const CTraceStatement*> got = Statements(parser);
            // Has to stop the test on a mismatch, since the loop below uses one index for both
            // lists.
            ASSERT_EQ(got.size(), sums.statements.size());
            for (size_t i = 0; i < got.size(); ++i) {
                const CTraceStatement& s = *got[i];
                const trace_test::StatementSums& want = sums.statements[i];
                EXPECT_EQ(static_cast<int64_t>(s.parses.size()), want.parses) << i;
                EXPECT_EQ(static_cast<int64_t>(s.execs.size()), want.execs) << i;
                EXPECT_EQ(static_cast<int64_t>(s.fetches.size()), want.fetches) << i;
                uint64_t ela = 0;
                // Added up as integers in the trace's own unit, so no rounding can hide a wait
                // that was lost or counted twice.
                for (const WaitRecord& w : s.waits) ela += static_cast<uint64_t>(w.ela);
                EXPECT_EQ(ela, want.waits) << i;
                // The totals are doubles but are compared exactly. That works because the expected
                // sum is a whole number, and a double holds whole numbers exactly up to 2^53.
                EXPECT_EQ(s.parseTotals.cpu + s.execTotals.cpu + s.fetchTotals.cpu, static_cast<double>(want.cpu)) << i;
            }
        }
    }
}

// Guards against taking the plan hash for the time: a call line carries both numbers, and each
// must end up in its own field.
TEST(ModernReading, CallLinesReadTimPastThePlanHashAndKeepTheSqlId) {
    Parsed parsed = ParseFixture("banner-19c-plh.trc", false);
    const std::vector<const CTraceStatement*> got = Statements(*parsed.parser);
    ASSERT_EQ(got.size(), 1u);
    const CTraceStatement& s = *got[0];
    EXPECT_GT(s.cursor, int64_t{99999999999999});  // 15 digits, kept whole
    // The cursor number is held by the statement and by its PARSING IN CURSOR record; a cut to 32
    // bits in just one of them would show here.
    EXPECT_EQ(s.pic.cursor, s.cursor);
    EXPECT_FALSE(s.pic.sqlId.empty());
    // The sizes are asserted before element 0 of each list is read.
    ASSERT_EQ(s.parses.size(), 1u);
    ASSERT_EQ(s.execs.size(), 1u);
    ASSERT_GE(s.fetches.size(), 1u);
    // The times rise from call to call, by 14 from parse to exec and by 115 from exec to fetch, so
    // calls that swapped their times would be noticed.
    EXPECT_EQ(s.parses[0].tim, 5793959276986);
    EXPECT_EQ(s.execs[0].tim, 5793959277000);
    EXPECT_EQ(s.fetches[0].tim, 5793959277115);
    EXPECT_EQ(s.parses[0].plh, 2001593300u);
    EXPECT_EQ(s.fetches[0].plh, 2001593300u);
}

// A WAIT line carries the time at which the wait ended, while the record keeps the time at which
// it began: the line's tim less its ela. A wait with ela 3000123 is therefore recorded 3000123
// units before the tim written on its line.
TEST(ModernReading, NamedWaitsGiveTheirParametersAndBeginElaBeforeTheirTim) {
    Parsed parsed = ParseFixture("waits-named.trc", true);
    const std::vector<const CTraceStatement*> got = Statements(*parsed.parser);
    ASSERT_EQ(got.size(), 1u);
    const CTraceStatement& s = *got[0];
    ASSERT_EQ(s.waits.size(), 12u);
    EXPECT_EQ(s.waits[0].p1, 675562835);  // driver id=
    EXPECT_EQ(s.waits[0].p2, 1);          // #bytes=
    EXPECT_EQ(s.waits[1].p1, 414);        // file#=
    EXPECT_EQ(s.waits[1].p2, 3286763);    // block#=
    EXPECT_EQ(s.waits[1].p3, 1);          // blocks=, and obj# is none
    EXPECT_EQ(s.waits[3].ela, 3000123);
    const std::string text = testing_support::ReadFile(FixturePath("waits-named.trc"));
    size_t n = 0;
    // Goes through the fixture's text again with the tests' own reader, pairing the WAIT lines
    // with the records by position. This relies on the only statement owning every wait, in file
    // order.
    for (const std::string& line : trace_test::line_sums_detail::Lines(text)) {
        if (line.compare(0, 6, "WAIT #") != 0) continue;
        // A line without a tim would give -1 here, and so a negative expected time.
        const int64_t tim = trace_test::line_sums_detail::NumberAfter(line, " tim=", -1);
        // Stops before the index runs past the records if the file has more WAIT lines than were
        // parsed.
        ASSERT_LT(n, s.waits.size());
        EXPECT_EQ(s.waits[n].tim, tim - s.waits[n].ela) << line;
        ++n;
    }
    // The opposite case: fewer WAIT lines than records would pass the loop unnoticed.
    EXPECT_EQ(n, s.waits.size());
}

TEST(ModernReading, BindBlocksOfTheTenGForm) {
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead);
        Parsed parsed = ParseFixture("binds-10g.trc", readAhead);
        const std::vector<const CTraceStatement*> got = Statements(*parsed.parser);
        ASSERT_EQ(got.size(), 1u);
        const CTraceStatement& s = *got[0];
        // The binds of all sets lie in one flat list, and exebnd tells which set a record belongs
        // to: records 0 to 2 are set 0, 3 to 5 set 1, and record 6 is set 2.
        EXPECT_EQ(s.getBindSetCount(), 4);
        ASSERT_EQ(s.binds.size(), 8u);  // 3 + 3 + 1 + 1; the block of the other cursor is nobody's
        const BindRecord& first = s.binds[0];
        EXPECT_EQ(first.bind, 0);
        EXPECT_EQ(first.dty, 1);
        EXPECT_EQ(first.mxl, 32);
        EXPECT_EQ(first.pl, 5);
        EXPECT_EQ(first.oacflg, 3);
        EXPECT_EQ(first.oacfl2, 1000010);  // decimal as written
        EXPECT_EQ(first.size, 80);
        EXPECT_EQ(first.offset, 0);
        // Kept as the text of the trace, not turned into a number.
        EXPECT_EQ(first.bfp, "7efc8d3f42f0");
        EXPECT_EQ(first.bln, 32);
        // The actual length, which agrees with the five characters of SMITH.
        EXPECT_EQ(first.avl, 5);
        EXPECT_EQ(first.flg, 5);
        EXPECT_EQ(first.value, "SMITH");
        EXPECT_EQ(first.exebnd, 0);
        EXPECT_EQ(s.binds[1].value, "20");
        // Follows the first bind in the shared buffer: that one starts at 0 and takes 32 bytes.
        EXPECT_EQ(s.binds[1].offset, 32);
        EXPECT_EQ(s.binds[2].bind, 2);
        EXPECT_EQ(s.binds[2].value, "");  // no value line
        // Markup characters stay as they are in the record; escaping is not the parser's work.
        EXPECT_EQ(s.binds[3].value, "A&B<C");
        EXPECT_EQ(s.binds[3].exebnd, 1);
        // Reads like a remark of the trace but stands as this bind's value, so it must not be
        // dropped or end the block.
        EXPECT_EQ(s.binds[4].value, "No oacdef for this bind.");
        EXPECT_EQ(s.binds[5].value, "3/1/2024 10:0:0");
        EXPECT_EQ(s.binds[6].value, "");
        EXPECT_EQ(s.binds[6].exebnd, 2);
        EXPECT_EQ(s.binds[7].value, "7");
        // The lines that ended the blocks are each handled.
        EXPECT_EQ(s.parses.size(), 2u);
        // One exec against four bind sets: the set number counts bind blocks, not EXEC lines.
        EXPECT_EQ(s.execs.size(), 1u);
        EXPECT_EQ(s.fetches.size(), 2u);
        EXPECT_EQ(s.waits.size(), 1u);
        EXPECT_EQ(s.stats.size(), 1u);
    }
}

TEST(ModernReading, CallsAfterCloseLandOnTheSameStatementAndCloseCountsNowhere) {
    Parsed parsed = ParseFixture("close-cached-cursor.trc", true);
    const std::vector<const CTraceStatement*> got = Statements(*parsed.parser);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->parses.size(), 2u);
    EXPECT_EQ(got[0]->execs.size(), 3u);
    EXPECT_EQ(got[0]->fetches.size(), 4u);
    EXPECT_EQ(got[0]->parseTotals.cpu + got[0]->execTotals.cpu + got[0]->fetchTotals.cpu, 211.0);
    EXPECT_EQ(got[1]->parseTotals.count + got[1]->execTotals.count + got[1]->fetchTotals.count, 3);
    // The parser's clock therefore stays at the last tim taken from another line.
    EXPECT_EQ(parsed.parser->GetCurrentTim(), 4170);  // a CLOSE's tim is not taken
}

TEST(ModernReading, CursorsThatShareTheirLow32BitsStayApart) {
    Parsed parsed = ParseFixture("cursors-64bit.trc", false);
    const std::vector<const CTraceStatement*> got = Statements(*parsed.parser);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0]->cursor, 1);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, the same as the first cursor's. A 32-bit
    // key would merge the two statements.
    EXPECT_EQ(got[1]->cursor, 4294967297);
    // 2^31, which would turn negative in a signed 32-bit number.
    EXPECT_EQ(got[2]->cursor, 2147483648);
    // This statement is known by its parse error, so the cursor is read from there, and the table
    // below leaves it out.
    EXPECT_EQ(got[3]->parseError.cursor, 140604232973104);
    // Every line lands on its own cursor's statement: each statement's calls have times of their own.
    struct Expected {
        // The figures are chosen so that a stray call shows where it came from: a parse cpu of 3
        // on the first statement would mean that the second one's 2 had been added to its 1.
        double parseCpu, execCpu, fetchCpu;
        size_t waits, binds, stats;
    } expected[] = {{1, 10, 100, 0, 0, 1}, {2, 20, 200, 1, 1, 1}, {4, 40, 400, 0, 0, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i]->parseTotals.cpu, expected[i].parseCpu);
        EXPECT_EQ(got[i]->execTotals.cpu, expected[i].execCpu);
        EXPECT_EQ(got[i]->fetchTotals.cpu, expected[i].fetchCpu);
        EXPECT_EQ(got[i]->waits.size(), expected[i].waits);
        EXPECT_EQ(got[i]->binds.size(), expected[i].binds);
        EXPECT_EQ(got[i]->stats.size(), expected[i].stats);
    }
}

// A continuation line ends no parse, even on a source whose every line is checked; before a
// modern banner any other "*** ... file" line still does, and after one only the size-limit line.
TEST(ModernReading, WhichMarkerLinesEndTheParse) {
    const std::string pic = "PARSING IN CURSOR #1 len=9 dep=0 uid=5 oct=3 lid=5 tim=1 hv=2 ad='ab'\nselect 1\nEND OF STMT\n";
    const std::string banner19 = "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n";
    const std::string banner9 = "Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n";
    struct Case {
        std::string trace;
        bool ends;
    } cases[] = {
        {"*** TRACE DUMP CONTINUED FROM FILE  ***\n" + banner19 + pic, false},
        {"*** TRACE CONTINUED FROM FILE /u01/x_ora_1_1.trc ***\n" + pic, false},
        {banner9 + "*** TRACE CONTINUES IN FILE /u01/x_ora_1_2.trc ***\n" + pic, false},
        {banner9 + "*** TRACE FILE RECREATED AFTER BEING REMOVED ***\n" + pic, false},
        {banner9 + "*** some other file ***\n" + pic, true},
        {"*** some other FILE ***\n" + banner19 + pic, true},
        {banner19 + "*** some other FILE ***\n" + pic, false},
        {banner19 + pic + "*** DUMP FILE SIZE IS LIMITED TO 5242880 BYTES ***\n", true},
    };
    // Each trace is parsed three ways: from a file without and with read-ahead, and from a
    // database source held in memory. All must agree on whether the parse ends early.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        testing_support::TempDir dir;
        testing_support::WriteFile(dir.file("t.trc"), c.trace);
        for (bool readAhead : {false, true}) {
            // A new parser each time, so that a banner seen in one run cannot decide the next.
            CTraceParser parser(nullptr, false);
            parser.SetReadAhead(readAhead);
            bool ended = false;
            try {
                parser.Parse(dir.file("t.trc"), 0);
            } catch (const exceptions::ExceptionBase&) {
                // Only the fact of the exception counts here; its message is checked in
                // ParseFixture.
                ended = true;
            }
            EXPECT_EQ(ended, c.ends);
        }
        trace_test::MemoryDatabaseSource database(c.trace);
        CTraceParser parser(nullptr, false);
        bool ended = false;
        try {
            parser.Parse(database, "t.trc", "m");
        } catch (const exceptions::ExceptionBase&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.ends) << "database source";
    }
}

// The documents of a trace of 10g and later: its wait events classed by the modern table, its
// plan rows read in their own form, its sql id and plan hashes as attributes.
TEST(ModernReading, DocumentsOfAModernTrace) {
    // One folder serves all three blocks, which is why each document has a name of its own. The
    // name is passed with .trc and the document is written with .xml.
    testing_support::TempDir out;
    {
        CTraceParser parser(nullptr, false);
        parser.SetWorkingDir(out.path());
        parser.Parse(FixturePath("waits-named.trc"), 0);
        parser.CreateTkprofXML("waits.trc");
        // Read while the parser still exists, so the document must be complete on disk once the
        // writer returns.
        const std::string doc = testing_support::ReadFile(out.file("waits.xml"));
        // Elapsed times are in seconds with two decimals: an ela of 3000123 divided by 1000000
        // gives 3.00.
        EXPECT_NE(doc.find("<WAITDATA name=\"Lock\" elapsed=\"3.00\">"), std::string::npos) << doc;  // enq: TX
        EXPECT_NE(doc.find("<WAITDATA name=\"Buffer\" elapsed=\"0.01\">"), std::string::npos) << doc;
        // A class is written even when its time rounds to zero.
        EXPECT_NE(doc.find("<WAITDATA name=\"Other\" elapsed=\"0.00\">"), std::string::npos) << doc;
    }
    {
        CTraceParser parser("stmt-42", "19.0.0.0.0");
        parser.SetWorkingDir(out.path());
        parser.Parse(FixturePath("plan-rows-19c.trc"), 0);
        parser.CreateSortedXML("plan.trc");
        const std::string doc = testing_support::ReadFile(out.file("plan.xml"));
        // Each row is searched for separately, so their order in the document is not checked.
        for (const char* row : {"cr=\"15\" r=\"6\" w=\"2\" time=\"3470 us\">", "cr=\"7\" r=\"6\" w=\"0\" time=\"3100 us\">",
                                "cr=\"8\" r=\"0\" w=\"0\" time=\"120 us\">", "cr=\"1\" r=\"0\" w=\"0\" time=\"41 us\">"}) {
            EXPECT_NE(doc.find(row), std::string::npos) << row << "\n" << doc;
        }
    }
    {
        CTraceParser parser(nullptr, false);
        parser.SetWorkingDir(out.path());
        parser.Parse(FixturePath("banner-19c-plh.trc"), 0);
        parser.CreateXML("calls.trc");
        const std::string doc = testing_support::ReadFile(out.file("calls.xml"));
        // The same time and plan hash that the call-line test reads from this fixture; the closing
        // tag right behind them shows that plh is the last attribute.
        EXPECT_NE(doc.find("tim=\"5793959276986\" plh=\"2001593300\"></PARSEDATA>"), std::string::npos) << doc;
        // The quote and space in front make this match a whole attribute that follows another one;
        // its value is left open.
        EXPECT_NE(doc.find("\" sqlid=\""), std::string::npos) << doc;
    }
}

}  // namespace
