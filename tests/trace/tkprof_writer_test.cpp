/*
 * Runs traces through CTraceParser and checks the summary document that CreateTkprofXML writes for
 * the parsed statements. WriteSummary does the usual round: parse the text, set the working
 * directory, write, and read the document back with LF line ends. The cases cover the time unit
 * taken from the trace's banner, wait classes, aggregation, optimizer goals, document names, CDATA
 * and failures. A last test repeats the work on real traces when they are available.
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

// The name must be one that turns into ora_1234.xml, since that is the file read back. Exceptions
// pass through to the test.
std::string WriteSummary(CTraceParser& parser, const TempDir& dir, const std::string& trace,
                         const std::string& name = "ora_1234.trc") {
    ParseText(parser, dir, trace);
    parser.SetWorkingDir(dir.path());
    parser.CreateTkprofXML(name);
    return ReadDocument(dir.file("ora_1234.xml"));
}

TEST(CreateTkprofXML, WritesTheWholeDocumentInCentiseconds) {
    TempDir dir;
    // The second argument turns aggregation of equal statements on or off.
    CTraceParser parser(nullptr, false);
    // The release 8 banner makes the times centiseconds: elapsed 300 + 1 + 2 = 303 becomes 3.03,
    // and the waits 3 and 4 become 0.03 and 0.04 with a total of 0.07. The PARSE has og=0 and the
    // EXEC og=4, so the goal CHOOSE can only come from the EXEC.
    const std::string trace = std::string(kRelease8Banner) + Pic(1, "select sysdate\nfrom dual") +
                              Call("PARSE", 1, 250, 300, 1, 0, 0, 1, 2) + Call("EXEC", 1, 0, 1, 0, 4) +
                              Wait(1, "db file sequential read", 3) + Wait(1, "latch free", 4) +
                              Call("FETCH", 1, 0, 2, 0, 4, 1, 0, 3) + Stat(1, 1, "TABLE ACCESS FULL A&B ") +
                              Pic(2, "commit") + Call("EXEC", 2, 0, 0, 0, 0);
    const std::string doc = WriteSummary(parser, dir, trace);
    // SQL text goes into CDATA as it is, while the op attribute is escaped and keeps its trailing
    // blank. This document has no XML declaration, does not split the op, and uses the names
    // "Total Waits" and "I/O" where the statement document has "TotalWaits" and "IO".
    EXPECT_EQ(doc,
              "<STATEMENTS>\n"
              "<STATEMENT>\n"
              "<SQL><![CDATA[select sysdate\nfrom dual\n]]></SQL>\n"
              "<PARSE count=\"1\" cpu=\"2.50\" elapsed=\"3.00\" disk=\"1\" query=\"2\" current=\"0\" rows=\"0\"></PARSE>\n"
              "<EXEC count=\"1\" cpu=\"0.00\" elapsed=\"0.01\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></EXEC>\n"
              "<FETCH count=\"1\" cpu=\"0.00\" elapsed=\"0.02\" disk=\"0\" query=\"3\" current=\"0\" rows=\"1\"></FETCH>\n"
              "<TOTAL count=\"3\" cpu=\"2.50\" elapsed=\"3.03\" disk=\"1\" query=\"5\" current=\"0\" rows=\"1\"></TOTAL>\n"
              "<WAIT>\n"
              "<WAITDATA name=\"Total Waits\" elapsed=\"0.07\"></WAITDATA>\n"
              "<WAITDATA name=\"Network\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"I/O\" elapsed=\"0.03\"></WAITDATA>\n"
              "<WAITDATA name=\"Buffer\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"Lock\" elapsed=\"0.00\"></WAITDATA>\n"
              "<WAITDATA name=\"Latch\" elapsed=\"0.04\"></WAITDATA>\n"
              "<WAITDATA name=\"Other\" elapsed=\"0.00\"></WAITDATA>\n"
              "</WAIT>\n"
              "<STAT>\n"
              "<STATDATA id=\"1\" cnt=\"1\" pid=\"0\" pos=\"1\" obj=\"42\" op=\"TABLE ACCESS FULL A&amp;B \"></STATDATA>\n"
              "</STAT>\n"
              "<MISSES miss=\"1\"></MISSES>\n"
              "<OPTIMIZER goal=\"CHOOSE\"></OPTIMIZER>\n"
              "</STATEMENT>\n"
              // No waits, no plan rows, no PARSE: no WAIT or STAT element and miss 0.
              "<STATEMENT>\n"
              "<SQL><![CDATA[commit\n]]></SQL>\n"
              "<PARSE count=\"0\" cpu=\"0.00\" elapsed=\"0.00\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></PARSE>\n"
              "<EXEC count=\"1\" cpu=\"0.00\" elapsed=\"0.00\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></EXEC>\n"
              "<FETCH count=\"0\" cpu=\"0.00\" elapsed=\"0.00\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></FETCH>\n"
              "<TOTAL count=\"1\" cpu=\"0.00\" elapsed=\"0.00\" disk=\"0\" query=\"0\" current=\"0\" rows=\"0\"></TOTAL>\n"
              "<MISSES miss=\"0\"></MISSES>\n"
              "<OPTIMIZER goal=\"UNKNOWN\"></OPTIMIZER>\n"
              "</STATEMENT>\n"
              "</STATEMENTS>\n");
    // Text mode: every line end reaches the disk as CR LF.
    const std::string bytes = testing_support::ReadFile(dir.file("ora_1234.xml"));
    // The raw bytes are needed for this, because ReadDocument has already turned CR LF into LF.
    // The tag with both characters is 14 bytes.
    EXPECT_EQ(bytes.substr(0, 14), "<STATEMENTS>\r\n");
}

TEST(CreateTkprofXML, ShowsMicrosecondTracesInSeconds) {
    TempDir dir;
    CTraceParser parser(nullptr, false);
    // The second Pic on cursor 1 closes the first statement, so each has its own WAIT element. In
    // the second one, 6000 and 16000 microseconds show as 0.01 and 0.02, yet the total is 22000
    // and shows as 0.02: sums are made before rounding.
    const std::string trace = std::string(kRelease9Banner) + Pic(1, "select 1 from dual") +
                              Call("EXEC", 1, 1234567, 1236000) + Wait(1, "SQL*Net message from client", 1234567) +
                              Pic(1, "select 2 from dual") + Wait(1, "DB FILE SEQUENTIAL READ", 6000) +
                              Wait(1, "enqueue", 16000);
    const std::string doc = WriteSummary(parser, dir, trace);
    // 1236000 microseconds is 1.236 seconds and shows as 1.24, so values are rounded, not cut.
    EXPECT_NE(doc.find("<EXEC count=\"1\" cpu=\"1.23\" elapsed=\"1.24\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("<WAIT>\n"
                       "<WAITDATA name=\"Total Waits\" elapsed=\"1.23\"></WAITDATA>\n"
                       "<WAITDATA name=\"Network\" elapsed=\"1.23\"></WAITDATA>\n"
                       "<WAITDATA name=\"I/O\" elapsed=\"0.00\"></WAITDATA>\n"),
              std::string::npos)
        << doc;
    // Upper-case names are classified as their table rows; names outside the table are Other.
    EXPECT_NE(doc.find("<WAITDATA name=\"Total Waits\" elapsed=\"0.02\"></WAITDATA>\n"
                       "<WAITDATA name=\"Network\" elapsed=\"0.00\"></WAITDATA>\n"
                       "<WAITDATA name=\"I/O\" elapsed=\"0.01\"></WAITDATA>\n"),
              std::string::npos)
        << doc;
    // The 16000 of "enqueue" is counted here and not under Lock.
    EXPECT_NE(doc.find("<WAITDATA name=\"Other\" elapsed=\"0.02\">"), std::string::npos) << doc;
}

TEST(CreateTkprofXML, TakesMissesAndGoalFromTheFirstRecords) {
    TempDir dir;
    CTraceParser parser(nullptr, true);
    // One text parsed three times on cursor 1: aggregated into one statement.
    std::string trace = kRelease9Banner;
    // Only the first round has mis=1 and og=1; the later ones have mis=0 and og=4. A document that
    // took the last record, or added the misses of differing rounds, could be told from the right
    // one by its goal or its miss value.
    for (int i = 0; i < 3; ++i) {
        trace += Pic(1, "select * from emp") + Call("PARSE", 1, 10, 10, i == 0 ? 1 : 0) +
                 Call("EXEC", 1, 10, 10, 0, i == 0 ? 1 : 4);
    }
    // A PARSE line that ends before mis= keeps the default -1.
    trace += Pic(2, "select * from dept") + "PARSE #2:c=1,e=1,p=0,cr=0\n";
    const std::string doc = WriteSummary(parser, dir, trace);
    // Three PARSE and three EXEC calls fall into one statement, hence a TOTAL of 6.
    EXPECT_NE(doc.find("<PARSE count=\"3\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("<TOTAL count=\"6\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("<MISSES miss=\"1\"></MISSES>\n<OPTIMIZER goal=\"ALL ROWS\"></OPTIMIZER>\n"), std::string::npos)
        << doc;
    // The second statement has no EXEC at all, so its goal is UNKNOWN.
    EXPECT_NE(doc.find("<MISSES miss=\"-1\"></MISSES>\n<OPTIMIZER goal=\"UNKNOWN\"></OPTIMIZER>\n"), std::string::npos)
        << doc;
    // The first and last position agree only if the closing tag is not written twice.
    EXPECT_EQ(doc.find("</STATEMENTS>"), doc.rfind("</STATEMENTS>"));
}

TEST(CreateTkprofXML, NamesEachOptimizerGoal) {
    // The values 0 and 5 lie just outside the named range 1 to 4 and must both give UNKNOWN.
    const std::pair<int, const char*> goals[] = {{1, "\"ALL ROWS\""}, {2, "\"FIRST ROW\""}, {3, "\"RULE\""},
                                                 {4, "\"CHOOSE\""},   {0, "\"UNKNOWN\""},   {5, "\"UNKNOWN\""}};
    for (const auto& [og, tail] : goals) {
        TempDir dir;
        CTraceParser parser(nullptr, false);
        const std::string doc = WriteSummary(parser, dir, Pic(1, "select 1 from dual") + Call("EXEC", 1, 0, 0, 0, og));
        EXPECT_NE(doc.find(std::string("<OPTIMIZER goal=") + tail + "></OPTIMIZER>\n"), std::string::npos) << og;
    }
}

TEST(CreateTkprofXML, ReportsItsFailures) {
    // The first trace has an EXEC line but no cursor was opened for it, so no statement results.
    // The second has a statement but a refused extension, and the third fails only at creating the
    // file. The first two report CreateSortedXML as the method although CreateTkprofXML was
    // called, so callers that look at the method must expect that.
    struct Case {
        std::string trace;
        std::string name;
        bool badDirectory;
        const char* method;
        const char* message;
    } cases[] = {
        {"Oracle process number: 12\nEXEC #1:c=0,e=0\n", "ora_7.trc", false, "CreateSortedXML",
         "Trace parser did not find the parsed trace info!"},
        {Pic(1, "select 1 from dual"), "ora_7.Trc", false, "CreateSortedXML",
         "Trace parser found that filename specified is invalid!"},
        {Pic(1, "select 1 from dual"), "ora_7.trc", true, "CreateTkprofXML",
         "Trace parser could not create the output XML file specified!"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CTraceParser parser(nullptr, false);
        ParseText(parser, dir, c.trace);
        // The directory "missing" is never created, which makes the creation of the document fail.
        parser.SetWorkingDir(c.badDirectory ? dir.file("missing") : dir.path());
        try {
            parser.CreateTkprofXML(c.name);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetModule(), "TraceParser");
            EXPECT_EQ(e.GetClass(), "CTraceParser::CreateXML");
            EXPECT_EQ(e.GetMethod(), c.method);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("ora_7.xml")));
    }
}

TEST(CreateTkprofXML, DerivesTheDocumentNameFromTheFirstDot) {
    // The part after the first dot is replaced by xml and the rest of the name stays: my.app.trc
    // becomes my.xml.trc, not my.app.xml. The accepted name a.trc.bak shows that .trc need not
    // stand at the end.
    const std::pair<const char*, const char*> names[] = {
        {"ORA_7.TRC", "ORA_7.xml"}, {"my.app.trc", "my.xml.trc"}, {"a.trc.bak", "a.xml.bak"}};
    for (const auto& [name, document] : names) {
        TempDir dir;
        CTraceParser parser(nullptr, false);
        ParseText(parser, dir, Pic(1, "select 1 from dual"));
        parser.SetWorkingDir(dir.path());
        parser.CreateTkprofXML(name);
        EXPECT_TRUE(std::filesystem::exists(dir.file(document))) << name;
    }
}

TEST(CreateTkprofXML, KeepsCdataIntactAroundItsEndSequence) {
    TempDir dir;
    CTraceParser parser(nullptr, false);
    // The sequence "]]>" would end the CDATA section early. The writer closes the section after
    // "]]" and opens another before ">", so an XML reader joins the two pieces to the original
    // text again.
    const std::string doc = WriteSummary(parser, dir, Pic(1, "select ']]>' from dual"));
    EXPECT_NE(doc.find("<SQL><![CDATA[select ']]]]><![CDATA[>' from dual\n]]></SQL>"), std::string::npos) << doc;
    if (HaveXmllint()) {
        EXPECT_TRUE(WellFormed(dir.file("ora_1234.xml")));
    }
}

// The real traces through the documents of xmlType 1 and 2, with and without aggregation.
TEST(CreateTkprofXML, WritesWellFormedDocumentsForRealTraces) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    const std::string folder = RealTraces();
    const bool lint = HaveXmllint();
    int traces = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".trc") continue;
        const bool utf8 = IsUtf8(testing_support::ReadFile(entry.path().string()));
        // Counted for the check at the end, so that a folder with too few traces cannot pass by
        // doing nothing.
        ++traces;
        for (bool aggregate : {false, true}) {
            for (bool detailedFirst : {false, true}) {
                TempDir dir;
                CTraceParser parser(nullptr, aggregate);
                parser.Parse(entry.path().string(), 0);
                parser.SetWorkingDir(dir.path());
                // The same parser writes its detailed document first, so the summary must still
                // come out right from statements that have been written once. The call is outside
                // the try block; an exception from it fails the test.
                if (detailedFirst) parser.CreateXML("real.trc");
                try {
                    parser.CreateTkprofXML("real.trc");
                } catch (const exceptions::ExceptionBase& e) {
                    // Only a trace without statements may fail, and then without a document of ours.
                    EXPECT_TRUE(parser.GetFinishedStatements().empty()) << entry.path() << ": " << e.GetMessage();
                    // No document is expected here, so the checks below are skipped for this
                    // combination.
                    continue;
                }
                const std::string doc = ReadDocument(dir.file("real.xml"));
                // The document must start with the summary's root tag, also when the detailed one
                // was written before it.
                EXPECT_EQ(doc.rfind("<STATEMENTS>\n", 0), 0u) << entry.path();
                if (lint && utf8) {
                    EXPECT_TRUE(WellFormed(dir.file("real.xml"))) << entry.path() << " aggregate=" << aggregate;
                }
            }
        }
    }
    EXPECT_GT(traces, 5);
}

}  // namespace
