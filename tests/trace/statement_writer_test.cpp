/*
 * Drives a statement-request CTraceParser from trace text to its document and checks both the text
 * written and the failure reported. A test joins lines made by Pic, Call, Wait and Stat, ParseText
 * saves and parses them, and CreateSortedXML then writes the statements whose SQL holds the
 * requested id into the working directory. Parsing and SetWorkingDir must come before that call.
 * Two kinds of failure are kept apart: a request with no match or several still leaves a document,
 * while one that cannot start leaves none.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exceptions/exceptions.h"
#include "tkprof_test_traces.h"
#include "trace/trace_parser.h"

namespace {

using namespace tkprof_test;
using testing_support::TempDir;

// Both messages are compared whole with what the exception carries, so a change of wording in the
// parser has to be made here too.
const char* const kNoMatch =
    "Trace parser did not find a SQL with the statement id! Please check if the trace file has reached "
    "max_dump_file_size.";
const char* const kSeveral = "Trace parser did not find a unique SQL with the statement id!";

// Parses the trace with a statement-request parser and writes the statement document; returns
// the failure message ("" on success) and the document text in doc.
std::string WriteStatement(const TempDir& dir, const std::string& trace, const std::string& id,
                           const std::string& version, std::string& doc, std::string* method = nullptr) {
    // The id is searched for in the SQL texts, and the version, not the banner in the trace, sets
    // the unit of the times.
    CTraceParser parser(id, version);
    ParseText(parser, dir, trace);
    parser.SetWorkingDir(dir.path());
    std::string message;
    try {
        // This name only yields the document's name, ora_55.xml. The trace itself was parsed from
        // input.trc, and no ora_55.trc exists in the directory.
        parser.CreateSortedXML("ora_55.trc");
    } catch (const exceptions::ExceptionBase& e) {
        message = e.GetMessage();
        // The class text is expected to be the same for each failure that reaches this helper, so
        // only the method is handed back to tell them apart.
        EXPECT_EQ(e.GetClass(), "CTraceParser::CreateXML");
        if (method) *method = e.GetMethod();
    }
    const std::string path = dir.file("ora_55.xml");
    // The document is read after a failure as well, because a wrong number of matches is reported
    // only once it has been written. An empty doc stands for a file that does not exist.
    doc = std::filesystem::exists(path) ? ReadDocument(path) : std::string();
    return message;
}

// Compares one complete document, so the order of elements, the attribute names and the rounding
// are all pinned.
TEST(CreateSortedXML, WritesCallsWaitsAndSplitPlanRows) {
    TempDir dir;
    // Times are microseconds here: elapsed 12000 + 50 + 20500 = 32550 becomes 0.03 in TOTAL, and
    // the waits 4 + 1500000 become 1.50. After the two times, Call takes mis, og, r, p and cr, so
    // the FETCH brings rows 14 and query 7. The STAT line for cursor 2 belongs to no open
    // statement and must not show up. The last Pic opens cursor 1 again, which closes the
    // statement under test.
    const std::string trace =
        std::string(kRelease9Banner) + Pic(1, "select /* KORVU-17 */ * from emp") +
        Call("PARSE", 1, 10000, 12000, 1, 1) + Call("EXEC", 1, 0, 50, 0, 1) +
        Wait(1, "SQL*Net message to client", 4) + Call("FETCH", 1, 20000, 20500, 0, 1, 14, 0, 7) +
        Wait(1, "db file scattered read", 1500000) +
        Stat(1, 1, "TABLE ACCESS FULL EMP (cr=7 r=0 w=0 time=210 us)") + Stat(2, 2, "ignored: other cursor") +
        Stat(1, 2, "INDEX UNIQUE SCAN PK_EMP") +
        Stat(1, 3, "TABLE ACCESS FULL DUAL (cr=3 pr=0 pw=0 time=52 us cost=2 size=0 card=1)") +
        Stat(1, 4, "SELECT STATEMENT") + Pic(1, "select * from dept");
    std::string doc;
    EXPECT_EQ(WriteStatement(dir, trace, "KORVU-17", "9.2.0.1.0", doc), "");
    // Each op is kept whole and also split: "TABLE ACCESS FULL EMP" gives operation TABLE ACCESS
    // and option FULL, while "SELECT STATEMENT" gives SELECT and an empty option. Row 2 has no
    // statistics in its op, so it lacks the cr, r, w and time attributes. The time text runs up to
    // the closing parenthesis, which is why row 3 carries cost, size and card in it.
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS>\n"
              "<STATEMENT>\n"
              "<PARSE count=\"1\" cpu=\"0.01\" elapsed=\"0.01\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></PARSE>\n"
              "<EXEC count=\"1\" cpu=\"0.00\" elapsed=\"0.00\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></EXEC>\n"
              "<FETCH count=\"1\" cpu=\"0.02\" elapsed=\"0.02\" disk=\"0\" query=\"7\" current=\"0\" rows=\"14\"></FETCH>\n"
              "<TOTAL count=\"3\" cpu=\"0.03\" elapsed=\"0.03\" disk=\"0\" query=\"7\" current=\"0\" rows=\"14\"></TOTAL>\n"
              "<WAIT>\n"
              "<WAITDATA name=\"TotalWaits\" elapsed=\"1.50\"></WAITDATA>\n"
              "<WAITDATA name=\"Network\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"IO\" elapsed=\"1.50\"></WAITDATA>\n"
              "<WAITDATA name=\"Buffer\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"Lock\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"Latch\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"Other\" elapsed=\"0.00\"></WAITDATA>\n"
              "</WAIT>\n"
              "<STAT>\n"
              "<STATDATA id=\"1\" cnt=\"1\" pid=\"0\" pos=\"1\" obj=\"42\" op=\"TABLE ACCESS FULL EMP (cr=7 r=0 w=0 "
              "time=210 us)\" operation=\"TABLE ACCESS\" option=\"FULL\" cr=\"7\" r=\"0\" w=\"0\" time=\"210 us\">"
              "</STATDATA>\n"
              "<STATDATA id=\"2\" cnt=\"1\" pid=\"1\" pos=\"1\" obj=\"42\" op=\"INDEX UNIQUE SCAN PK_EMP\" "
              "operation=\"INDEX\" option=\"UNIQUE SCAN\"></STATDATA>\n"
              // pr= and pw= instead of r= and w=: the numbers that cannot be read are 0.
              "<STATDATA id=\"3\" cnt=\"1\" pid=\"2\" pos=\"1\" obj=\"42\" op=\"TABLE ACCESS FULL DUAL (cr=3 pr=0 "
              "pw=0 time=52 us cost=2 size=0 card=1)\" operation=\"TABLE ACCESS\" option=\"FULL\" cr=\"3\" r=\"0\" "
              "w=\"0\" time=\"52 us cost=2 size=0 card=1\"></STATDATA>\n"
              "<STATDATA id=\"4\" cnt=\"1\" pid=\"3\" pos=\"1\" obj=\"42\" op=\"SELECT STATEMENT\" operation=\"SELECT\" "
              "option=\"\"></STATDATA>\n"
              "</STAT>\n"
              "<MISSES miss=\"1\"></MISSES>\n"
              "<OPTIMIZER goal=\"ALL ROWS\"></OPTIMIZER>\n"
              "</STATEMENT>\n"
              "</STATEMENTS>\n");
}

TEST(CreateSortedXML, ReadsLongStatisticsAndTimeTexts) {
    TempDir dir;
    // Only the first 100 digits are looked for below, so the test does not depend on where exactly
    // the line is cut.
    const std::string longTime(3000, '9');
    // Row 1 has a negative number and one of twenty digits, above the 64-bit maximum
    // 9223372036854775807. Row 2 has markup characters as its time, and row 3 has the statistics
    // but no time.
    const std::string trace = Pic(1, "select 'ID1' from dual") +
                              Stat(1, 1, "SORT AGGREGATE (cr=-12 r=99999999999999999999 w=4 time=" + longTime + " us)") +
                              Stat(1, 2, "VIEW (cr=1 r=2 w=3 time=<&>)") + Stat(1, 3, "SORT JOIN (cr=5 r=1 w=0)");
    std::string doc;
    EXPECT_EQ(WriteStatement(dir, trace, "ID1", "10.1.0.2.0", doc), "");
    // Statistics too large for 64 bits saturate; the time text is kept whole (the line buffer
    // cut the op, so no ')' remains and nothing is dropped).
    EXPECT_NE(doc.find("cr=\"-12\" r=\"9223372036854775807\" w=\"4\" time=\"" + longTime.substr(0, 100)),
              std::string::npos)
        << doc.substr(0, 600);
    // The closing parenthesis is dropped from "<&>)" and the three characters left are escaped for
    // the attribute.
    EXPECT_NE(doc.find("cr=\"1\" r=\"2\" w=\"3\" time=\"&lt;&amp;&gt;\""), std::string::npos) << doc;
    // Without "time=" the row is the short one.
    EXPECT_NE(doc.find("op=\"SORT JOIN (cr=5 r=1 w=0)\" operation=\"SORT\" option=\"JOIN\"></STATDATA>"),
              std::string::npos)
        << doc;
}

TEST(CreateSortedXML, TakesTheTimeUnitFromTheCallersRelease) {
    // The same c=1234567 is 12345.67 seconds when read as centiseconds and 1.23 when read as
    // microseconds. Release 8 uses the first unit, 9 and 10 the second. The entry for 10 shows
    // that the whole number before the dot counts, not just its first digit. A release that does
    // not start with a number, such as "x.1" or "", is treated like 8.
    const std::pair<const char*, const char*> versions[] = {
        {"8.1.7.4.0", "12345.67"}, {"9.2.0.1.0", "1.23"}, {"10.1.0.2.0", "1.23"}, {"x.1", "12345.67"}, {"", "12345.67"}};
    for (const auto& [version, cpu] : versions) {
        TempDir dir;
        std::string doc;
        // The banner says release 9; the caller's release decides.
        EXPECT_EQ(WriteStatement(dir, std::string(kRelease9Banner) + Pic(1, "select 'A' from dual") +
                                          Call("EXEC", 1, 1234567, 0),
                                 "'A'", version, doc),
                  "");
        EXPECT_NE(doc.find(std::string("<EXEC count=\"1\" cpu=\"") + cpu + "\""), std::string::npos) << version;
    }
}

TEST(CreateSortedXML, ReportsNoneOrSeveralMatchesAfterWriting) {
    // Cursor 1 is used twice and cursor 2 once, which gives three statements with the texts 'A1',
    // 'B' and 'A2'. The parse error adds a fourth text that also contains 'A.
    const std::string trace = Pic(1, "select 'A1' from dual") + Pic(1, "select 'B' from dual") +
                              Pic(2, "select 'A2' from dual") + "PARSE ERROR #3:len=9 dep=0 uid=5 oct=3 lid=5 tim=1 err=904\n"
                              "select 'A\n";
    // The last field is the number of STATEMENT elements the document must hold. The final id ends
    // in a line end and still matches once, since the kept SQL text has a line end after its last
    // line.
    struct Case {
        const char* id;
        const char* message;
        size_t statements;
    } cases[] = {
        {"'B'", "", 1},
        {"'A", kSeveral, 2},  // the parse-error statement's text is not searched
        {"'a", kNoMatch, 0},  // case-sensitive
        {"select 'A1' from dual\n", "", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string doc, method;
        EXPECT_EQ(WriteStatement(dir, trace, c.id, "9.2.0.1.0", doc, &method), c.message) << c.id;
        // On success the helper leaves method untouched, so it is checked only where a message is
        // expected.
        if (*c.message) {
            EXPECT_EQ(method, "CreateXML");
        }
        size_t count = 0;
        // The search text includes the closing bracket, so the outer <STATEMENTS> element is not
        // counted.
        for (size_t pos = doc.find("<STATEMENT>"); pos != std::string::npos; pos = doc.find("<STATEMENT>", pos + 1)) ++count;
        EXPECT_EQ(count, c.statements) << c.id;
        // Finding the text with rfind at position 0 is a prefix test. The header and the closing
        // tag, which is 14 characters with its line end, must be there even when no statement
        // matched.
        EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS>\n", 0), 0u) << c.id;
        EXPECT_EQ(doc.substr(doc.size() - 14), "</STATEMENTS>\n") << c.id;
    }
}

TEST(CreateSortedXML, WritesNoDocumentWhenItCannotStart) {
    // Each case passes the conditions of the ones before it: the first has no parsed statement,
    // the second has one but an empty id, and the third has both but a name ending in ".Trc",
    // which is refused.
    struct Case {
        std::string trace;
        const char* id;
        const char* name;
        const char* method;
        const char* message;
    } cases[] = {
        {"", "X", "ora_55.trc", "CreateSortedXML",
         "Trace parser did not find the parsed trace info! Please check if the trace file has reached "
         "max_dump_file_size."},
        {Pic(1, "select 1 from dual"), "", "ora_55.trc", "CreateSortedXML",
         "Trace parser did not find a SQL with given statement id! Please check if the trace file has reached "
         "max_dump_file_size."},
        {Pic(1, "select 1 from dual"), "1", "ora_55.Trc", "CreateSortedXML",
         "Trace parser found that filename specified is invalid!"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CTraceParser parser(c.id, "9.2.0.1.0");
        ParseText(parser, dir, c.trace);
        parser.SetWorkingDir(dir.path());
        try {
            parser.CreateSortedXML(c.name);
            // Reached only when nothing was thrown; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetMethod(), c.method);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("ora_55.xml")));
    }
    // Here the trace, id and name are all good and only the directory does not exist. The failure
    // therefore comes later, when the file is created, and names CreateXML as its method.
    TempDir dir;
    CTraceParser parser("1", "9.2.0.1.0");
    ParseText(parser, dir, Pic(1, "select 1 from dual"));
    parser.SetWorkingDir(dir.file("missing"));
    try {
        parser.CreateSortedXML("ora_55.trc");
        ADD_FAILURE();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetMessage(), "Trace parser could not create the output XML file specified!");
        EXPECT_EQ(e.GetMethod(), "CreateXML");
    }
}

TEST(CreateSortedXML, WritesWellFormedDocumentsForRealTraces) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    const std::string folder = RealTraces();
    const bool lint = HaveXmllint();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".trc") continue;
        const bool utf8 = IsUtf8(testing_support::ReadFile(entry.path().string()));
        // How many statements an id matches depends on the trace, so the outcome of the call is
        // left open and only the document is judged.
        for (const char* id : {"select", "SELECT", "no such statement id"}) {
            // A new directory for each id keeps a document from an earlier round from satisfying
            // the existence check.
            TempDir dir;
            CTraceParser parser(id, "9.2.0.1.0");
            parser.Parse(entry.path().string(), 0);
            parser.SetWorkingDir(dir.path());
            try {
                parser.CreateSortedXML("real.trc");
            } catch (const exceptions::ExceptionBase&) {
                // No match or several: the document is written all the same.
            }
            // With no finished statements the call stops before it creates a file, so there is
            // nothing to look at.
            if (parser.GetFinishedStatements().empty()) continue;
            ASSERT_TRUE(std::filesystem::exists(dir.file("real.xml"))) << entry.path();
            if (lint && utf8) {
                EXPECT_TRUE(WellFormed(dir.file("real.xml"))) << entry.path() << " id " << id;
            }
        }
    }
}

}  // namespace
