// The detailed document, byte for byte as it reaches the disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "exceptions/exceptions.h"
#include "tkprof_test_traces.h"
#include "trace_test_util.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using trace_test::FixturePath;

namespace {

// Puts '\r' before each '\n', so "a\nb" becomes "a\r\nb". The input must have bare '\n' line ends:
// an existing "\r\n" would become "\r\r\n". It serves both for expected documents and for turning
// a trace into one with CR LF ends.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Parses a trace file and returns the document written for it.
std::string DocumentFor(const std::string& tracePath, bool aggregate = false) {
    // The document goes into a directory of its own, which is removed on return, so the text has
    // to be read before that.
    TempDir out;
    CTraceParser parser(nullptr, aggregate);
    parser.SetWorkingDir(out.path());
    parser.Parse(tracePath, 0);
    // The document's name comes from this argument and not from tracePath: the part after the dot
    // becomes xml, which gives the t9_ora_4242.xml read on the next line.
    parser.CreateXML("t9_ora_4242.trc");
    return ReadFile(out.file("t9_ora_4242.xml"));
}

// Takes the trace as text and puts it in a temporary file first, since DocumentFor parses from a
// path. The directory `in` lives until DocumentFor has returned, so the file is there for the
// whole parse.
std::string DocumentForText(const std::string& trace, bool aggregate = false) {
    TempDir in;
    WriteFile(in.file("in.trc"), trace);
    return DocumentFor(in.file("in.trc"), aggregate);
}

// The expected document of session-9i.trc, written with '\n' and passed through Crlf before it is
// compared. The line break inside the tim attribute belongs to the session time. A section without
// data is left out: cursor 2 has no BIND and no WAIT, and its EXECDATA shows exebnd -1, where
// cursor 1, which has binds, shows 0. The parse error carries PARSEERRORDATA in place of
// PARSEINCURSOR, and its STATEMENT closes on the same line.
const char* kSessionDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS tim=\"2024-03-01 10:00:00.000\n"
    "\" FirstParseInCursorTim=\"1000000\">\n"
    "<STATEMENT>\n"
    "<CURSORNO cursor=\"1\"></CURSORNO>\n"
    "<SQL><![CDATA[select ename, sal\n"
    "from emp\n"
    "where deptno = :d and job = :j\n"
    "]]></SQL><PARSEINCURSOR cursor=\"1\" len=\"55\" dep=\"0\" uid=\"57\" oct=\"3\" lid=\"57\" tim=\"1000000\" "
    "hv=\"2716291113\" ad=\"5a3c9e10\"></PARSEINCURSOR>\n"
    "<PARSE>\n"
    "<PARSEDATA c=\"1000\" e=\"1200\" p=\"0\" cr=\"0\" cu=\"0\" mis=\"1\" r=\"0\" dep=\"0\" og=\"4\" "
    "tim=\"1000100\"></PARSEDATA>\n"
    "</PARSE>\n"
    "<BIND>\n"
    "<BINDDATA bind=\"0\" dty=\"2\" mxl=\"22\" pl=\"22\" mal=\"0\" scl=\"0\" pre=\"0\" oacflg=\"3\" oacflg2=\"0\" "
    "size=\"24\" offset=\"0\" bfp=\"0a1b2c3d\" bln=\"22\" avl=\"2\" flg=\"5\" value=\"10\" exebnd=\"0\"></BINDDATA>\n"
    "<BINDDATA bind=\"1\" dty=\"1\" mxl=\"32\" pl=\"7\" mal=\"0\" scl=\"0\" pre=\"0\" oacflg=\"3\" oacflg2=\"10\" "
    "size=\"32\" offset=\"0\" bfp=\"0a1b2c50\" bln=\"32\" avl=\"7\" flg=\"5\" value=\"A&amp;B&lt;C\" "
    "exebnd=\"0\"></BINDDATA>\n"
    "</BIND>\n"
    "<EXEC>\n"
    "<EXECDATA c=\"0\" e=\"80\" p=\"0\" cr=\"0\" cu=\"0\" mis=\"0\" r=\"0\" dep=\"0\" og=\"4\" tim=\"1000200\" "
    "exebnd=\"0\"></EXECDATA>\n"
    "</EXEC>\n"
    "<FETCH>\n"
    "<FETCHDATA c=\"0\" e=\"310\" p=\"2\" cr=\"7\" cu=\"0\" mis=\"0\" r=\"3\" dep=\"0\" og=\"4\" "
    "tim=\"1000600\"></FETCHDATA>\n"
    "<FETCHDATA c=\"0\" e=\"15\" p=\"0\" cr=\"1\" cu=\"0\" mis=\"0\" r=\"0\" dep=\"0\" og=\"4\" "
    "tim=\"1000800\"></FETCHDATA>\n"
    "</FETCH>\n"
    "<STAT>\n"
    "<STATDATA id=\"1\" cnt=\"3\" pid=\"0\" pos=\"1\" obj=\"6168\" op=\"TABLE ACCESS FULL EMP \"></STATDATA>\n"
    "</STAT>\n"
    "<WAIT>\n"
    "<WAITDATA nam=\"SQL*Net message to client\" ela=\"5\" p1=\"1650815232\" p2=\"1\" p3=\"0\" "
    "tim=\"1000200\"></WAITDATA>\n"
    "<WAITDATA nam=\"db file sequential read\" ela=\"12\" p1=\"1\" p2=\"2\" p3=\"3\" tim=\"1000600\"></WAITDATA>\n"
    "<WAITDATA nam=\"db file sequential read\" ela=\"7\" p1=\"1\" p2=\"3\" p3=\"1\" tim=\"1000612\"></WAITDATA>\n"
    "</WAIT>\n"
    "</STATEMENT>\n"
    "<STATEMENT>\n"
    "<CURSORNO cursor=\"2\"></CURSORNO>\n"
    "<SQL><![CDATA[select obj# from obj$ where name = :1\n"
    "]]></SQL><PARSEINCURSOR cursor=\"2\" len=\"37\" dep=\"1\" uid=\"0\" oct=\"3\" lid=\"0\" tim=\"1000700\" "
    "hv=\"1234\" ad=\"5a3c0000\"></PARSEINCURSOR>\n"
    "<PARSE>\n"
    "<PARSEDATA c=\"0\" e=\"20\" p=\"0\" cr=\"0\" cu=\"0\" mis=\"0\" r=\"0\" dep=\"1\" og=\"4\" "
    "tim=\"1000710\"></PARSEDATA>\n"
    "</PARSE>\n"
    "<EXEC>\n"
    "<EXECDATA c=\"0\" e=\"30\" p=\"0\" cr=\"0\" cu=\"0\" mis=\"0\" r=\"0\" dep=\"1\" og=\"4\" tim=\"1000720\" "
    "exebnd=\"-1\"></EXECDATA>\n"
    "</EXEC>\n"
    "<FETCH>\n"
    "<FETCHDATA c=\"0\" e=\"40\" p=\"0\" cr=\"3\" cu=\"0\" mis=\"0\" r=\"1\" dep=\"1\" og=\"4\" "
    "tim=\"1000730\"></FETCHDATA>\n"
    "</FETCH>\n"
    "<STAT>\n"
    "<STATDATA id=\"1\" cnt=\"1\" pid=\"0\" pos=\"1\" obj=\"18\" op=\"TABLE ACCESS BY INDEX ROWID OBJ$ \"></STATDATA>\n"
    "</STAT>\n"
    "</STATEMENT>\n"
    "<STATEMENT>\n"
    "<CURSORNO cursor=\"3\"></CURSORNO>\n"
    "<SQL><![CDATA[select 1 form x\n"
    "]]></SQL><PARSEERRORDATA len=\"15\" dep=\"0\" uid=\"57\" oct=\"3\" lid=\"57\" tim=\"1000900\" "
    "err=\"923\"/></STATEMENT>\n"
    "</STATEMENTS>\n";

// How a whole parse reads its trace: a local file (read ahead on a thread) or a stream source.
enum class Reading { File, Stream };

// What one run left behind, copied out before RunDetailed's parser and directory go away, so that
// a streamed run and a CreateXML run can be compared field by field.
struct DetailedRun {
    std::string document;  // "" when none was written
    std::string failure;   // method and message, or ""
    CTraceParser::StatementCounts counts;
    size_t kept = 0;  // finished statements the parser holds afterwards
};

// Parses the trace file `path` and writes its detailed document (as trace t9_ora_4242.trc): while
// the trace is read (StreamDetailedDocument) or after the parse (CreateXML). The trace `before`,
// when given, is parsed first as a local file, not streamed.
DetailedRun RunDetailed(const std::string& path, Reading reading, bool streamed, unsigned threads = 0,
                        size_t batchBytes = 0, const std::string& before = "") {
    TempDir out;
    CTraceParser parser(nullptr, false);
    parser.SetWorkingDir(out.path());
    parser.SetWriterThreads(threads);
    parser.SetWriterBatchBytes(batchBytes);
    DetailedRun run;
    try {
        // Parsed before streaming is asked for, so the request applies to the second parse, while
        // the statements finished here are already held by the parser when that parse starts.
        if (!before.empty()) parser.Parse(before, 0);
        // Has to come before the Parse below, because the document is written during that parse.
        if (streamed) parser.StreamDetailedDocument("t9_ora_4242.trc");
        if (reading == Reading::File) {
            parser.Parse(path, 0);
        } else {
            // The same bytes, served from memory. A source has no path, so the trace name is
            // passed along with it.
            trace_test::MemoryStreamSource source(ReadFile(path));
            parser.Parse(source, "t9_ora_4242.trc", 0);
        }
        // Left out for a streamed run: CreateXML would write to the same file name and hide what
        // the stream produced.
        if (!streamed) parser.CreateXML("t9_ora_4242.trc");
    } catch (const exceptions::ExceptionBase& e) {
        // The failure is kept as text and the function goes on, so the fields below are filled in
        // even then. Exceptions of other types still leave the function.
        run.failure = e.GetMethod() + ": " + e.GetMessage();
    }
    // The existence check keeps "no document" apart from a read error: document stays "" when
    // nothing was written.
    if (std::filesystem::exists(out.file("t9_ora_4242.xml"))) run.document = ReadFile(out.file("t9_ora_4242.xml"));
    run.counts = parser.CountStatements();
    // Taken after the document is written, so it shows whether writing released the statements: a
    // streamed run is expected to end at 0, a CreateXML run at the full number.
    run.kept = parser.GetFinishedStatements().size();
    return run;
}

// Uses EXPECT and not ASSERT, so one failure reports each of the three numbers that differ.
void ExpectSameCounts(const CTraceParser::StatementCounts& got, const CTraceParser::StatementCounts& expected) {
    EXPECT_EQ(got.statements, expected.statements);
    EXPECT_EQ(got.calls, expected.calls);
    EXPECT_EQ(got.waits, expected.waits);
}

// Builds the start of a document up to the end of the STATEMENTS tag. The arguments go in as they
// are, so a session time must already be escaped and carry its own "\r\n"; an empty one gives
// tim="".
std::string Head(const std::string& sessionTime, const std::string& firstParseInCursorTim) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS tim=\"" + sessionTime + "\" FirstParseInCursorTim=\"" +
           firstParseInCursorTim + "\">\r\n";
}

}  // namespace

// The comparison is exact, so a change in attribute order, section order, escaping or line ends
// fails here. A deliberate change of format has to be made in kSessionDocument as well.
TEST(DetailedXml, SessionDocumentByteForByteWithCrLfLineEnds) {
    EXPECT_EQ(DocumentFor(FixturePath("session-9i.trc")), Crlf(kSessionDocument));
}

TEST(DetailedXml, CrLfTraceGivesTheSameDocument) {
    // The trace's own '\r' must not reach the document a second time: the expected text has one
    // "\r\n" per line, the same as for the '\n' trace.
    EXPECT_EQ(DocumentForText(Crlf(ReadFile(FixturePath("session-9i.trc")))), Crlf(kSessionDocument));
}

// Even without a single line the document has its head and its closing tag, with an empty session
// time and 0 as the first parse time.
TEST(DetailedXml, EmptyTrace) {
    EXPECT_EQ(DocumentForText(""),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS tim=\"\" FirstParseInCursorTim=\"0\">\r\n"
              "</STATEMENTS>\r\n");
}

// CDATA cannot hold "]]>", so the writer splits it: "]]" ends one section and ">" opens the next,
// which turns "]]>" into "]]]]><![CDATA[>". A reader that joins the sections gets the original
// text back.
TEST(DetailedXml, CDataEndInSqlTextAndMarkupInSessionTimeStayWellFormed) {
    const std::string doc = DocumentForText(
        "*** SESSION ID:(1.2) a&b<\"c\">\n"
        "PARSING IN CURSOR #1 len=30 dep=0 uid=0 oct=3 lid=0 tim=1 hv=1 ad='x&y'\n"
        "select ']]>' from t where ']]>]]>' is not null\n"
        "PARSE ERROR #2:len=8 dep=0 uid=0 oct=3 lid=0 tim=2 err=1\n"
        "x ]]> y\n"
        "PARSE #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=3\n");
    // The session time is the rest of the header line after the parenthesis, line end included,
    // with markup escaped for an attribute. FirstParseInCursorTim is 1, from the PARSING IN CURSOR
    // line, not 2 from the parse error.
    EXPECT_NE(doc.find("<STATEMENTS tim=\"a&amp;b&lt;&quot;c&quot;&gt;\r\n\" FirstParseInCursorTim=\"1\">"),
              std::string::npos);
    // Two ends in a row, "]]>]]>", are each split by themselves, so the replacement appears twice
    // without a gap.
    EXPECT_NE(doc.find("<SQL><![CDATA[select ']]]]><![CDATA[>' from t where ']]]]><![CDATA[>]]]]><![CDATA[>' is not "
                       "null\r\n]]></SQL>"),
              std::string::npos);
    // The text of a parse error goes through the same split, and the PARSE line that follows it is
    // not part of that text.
    EXPECT_NE(doc.find("<SQL><![CDATA[x ]]]]><![CDATA[> y\r\n]]></SQL>"), std::string::npos);
    EXPECT_NE(doc.find("ad=\"x&amp;y\""), std::string::npos);
}

// Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so it must be applied once, to raw
// text. The apostrophe stays, which is fine because the documents put attribute values in double
// quotes.
TEST(DetailedXml, EscapeXmlReplacesTheFourMarkupCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A tab is kept, while \x01 becomes the three UTF-8 bytes of U+FFFD. A hex escape swallows
    // every hex digit after it, so the text following \x01 or \xBD must not start with 0-9 or a-f;
    // "plain" does not.
    const Case cases[] = {
        {"A&B<C", "A&amp;B&lt;C"},
        {"&amp;", "&amp;amp;"},
        {"say \"x\" > 'y'", "say &quot;x&quot; &gt; 'y'"},
        {"", ""},
        {"\t\x01plain", "\t\xEF\xBF\xBDplain"},  // a control character is no XML character
    };
    for (const Case& c : cases) EXPECT_EQ(CTraceParser::EscapeXml(c.in), c.out) << c.in;
}

TEST(DetailedXml, AggregatedStatementAppearsOnceWithFirstDataAndLastCursor) {
    // Three statements with the same hv and len; the first and third also share their text. The
    // different ad and tim values show which occurrence the document takes its data from.
    const std::string doc = DocumentForText(
        "PARSING IN CURSOR #1 len=8 dep=0 uid=0 oct=3 lid=0 tim=10 hv=1 ad='first'\nselect 1\n"
        "PARSING IN CURSOR #1 len=8 dep=0 uid=0 oct=3 lid=0 tim=20 hv=1 ad='other'\nselect 2\n"
        "PARSING IN CURSOR #4 len=8 dep=0 uid=0 oct=3 lid=0 tim=30 hv=1 ad='third'\nselect 1\n"
        "PARSE #4:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=3\n",
        true);
    size_t first = doc.find("<SQL><![CDATA[select 1\r\n");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character past the first hit, so it would find a second copy of the
    // statement.
    EXPECT_EQ(doc.find("<SQL><![CDATA[select 1\r\n", first + 1), std::string::npos);
    // CURSORNO shows 4, the cursor that last used the statement, while PARSEINCURSOR keeps cursor
    // 1, tim 10 and ad "first" from its first appearance. The PARSE section that follows comes
    // from the call on cursor 4.
    EXPECT_NE(doc.find("<STATEMENT>\r\n<CURSORNO cursor=\"4\"></CURSORNO>\r\n<SQL><![CDATA[select 1\r\n]]></SQL>"
                       "<PARSEINCURSOR cursor=\"1\" len=\"8\" dep=\"0\" uid=\"0\" oct=\"3\" lid=\"0\" tim=\"10\" hv=\"1\" "
                       "ad=\"first\"></PARSEINCURSOR>\r\n<PARSE>\r\n"),
              std::string::npos);
}

// Each flag is checked by text that must be missing. The parse error disappears under
// kTopLevelOnly although its own line says dep=0, since the filter looks at pic.dep.
TEST(DetailedXml, IncrementalFlagsLeaveOutSections) {
    TempDir out;
    CTraceParser parser;
    parser.SetWorkingDir(out.path());
    EXPECT_FALSE(parser.ParseEx(FixturePath("session-9i.trc"), 0,
                                CTraceParser::kTopLevelOnly | CTraceParser::kSkipBinds));
    parser.CreateXML("t9_ora_4242.trc");
    const std::string doc = ReadFile(out.file("t9_ora_4242.xml"));
    EXPECT_EQ(doc.find("<BIND>"), std::string::npos);
    EXPECT_EQ(doc.find("obj$"), std::string::npos);            // dep=1
    EXPECT_EQ(doc.find("PARSEERRORDATA"), std::string::npos);  // parse errors have pic.dep -1
    // These two show that the document still has its top-level statement and waits, so the
    // searches above did not pass merely because it was empty.
    EXPECT_NE(doc.find("<WAIT>"), std::string::npos);
    EXPECT_NE(doc.find("from emp"), std::string::npos);
}

TEST(DetailedXml, OutputNameAndCreateFailure) {
    TempDir out;
    CTraceParser parser;
    parser.SetWorkingDir(out.path());
    // The three characters after the first dot are replaced, so "app" becomes "xml" and ".trc"
    // stays. Nothing was parsed, and CreateXML still writes a document.
    parser.CreateXML("my.app.trc");
    EXPECT_FALSE(ReadFile(out.file("my.xml.trc")).empty());

    CTraceParser noDir;
    EXPECT_NO_THROW(noDir.CreateXML(out.file("plain.trc")));  // no working directory: the name alone
    EXPECT_FALSE(ReadFile(out.file("plain.xml")).empty());

    CTraceParser missingDir;
    // CreateXML does not make a missing working directory; opening the file fails and is reported
    // as an exception.
    missingDir.SetWorkingDir(out.file("absent"));
    try {
        missingDir.CreateXML("ora_1.trc");
        // FAIL ends the test function here, so a CreateXML that returns normally is a failure and
        // not a silent pass.
        FAIL() << "no exception";
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetClass(), "CTraceParser::CreateXML");
        EXPECT_EQ(e.GetMethod(), "CreateXML");
        EXPECT_EQ(e.GetMessage(), "Trace parser failed to create output XML file!");
    }
}

// The document written while the trace is read is CreateXML's of the same parse, byte for byte,
// on any threads, with the statements handed over in hand-overs of a thousand (kept back until
// the head's facts, the first session header and the first PARSING IN CURSOR line, were read)
// and released once written: none is kept afterwards, and every one is still counted.
TEST(DetailedXml, TheStreamedDocumentIsCreateXmlsDocument) {
    using namespace tkprof_test;
    const std::string banner = kMixedBanner;
    std::string parseErrors;
    // 1100 parse errors fill more than one hand-over of a thousand without a PARSING IN CURSOR
    // line, so the head's first parse time is still unknown when the first hand-over is due.
    for (int i = 0; i < 1100; ++i) parseErrors += ParseError(1, 100 + i);
    struct Case {
        const char* name;
        std::string trace;
        std::string head;  // the document's first line
        uint64_t statements;
    };
    const std::string session = "2026-12-18 10:00:00.000\r\n";
    // 2200 statements make two full hand-overs and a rest of 200. Parse errors count as
    // statements: 1100 of them and 1000 mixed ones make 2100. In the last case no session header
    // ever comes, so the head has an empty tim.
    const Case kCases[] = {
        {"fewer statements than a hand-over", ReadFile(FixturePath("session-9i.trc")),
         Head("2024-03-01 10:00:00.000\r\n", "1000000"), 3},
        {"hand-overs from the start", banner + kSessionHeader + MixedStatements(0, 2200), Head(session, "1000"), 2200},
        {"the session header after a thousand and more",
         banner + MixedStatements(0, 1100) + kSessionHeader + MixedStatements(1100, 1000), Head(session, "1000"), 2100},
        {"the first PARSING IN CURSOR after a thousand and more",
         banner + kSessionHeader + parseErrors + MixedStatements(0, 1000), Head(session, "1000"), 2100},
        {"no session header", MixedTrace(2200), Head("", "1000"), 2200},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.file("in.trc"), c.trace);
        for (Reading reading : {Reading::File, Reading::Stream}) {
            SCOPED_TRACE(reading == Reading::File ? "local file" : "stream source");
            const DetailedRun expected = RunDetailed(dir.file("in.trc"), reading, false);
            // Stops the test when the reference run fails; otherwise two empty documents could
            // compare as equal.
            ASSERT_EQ(expected.failure, "");
            // Checks the head against fixed text, as comparing the two documents alone would miss
            // a mistake they share.
            EXPECT_EQ(expected.document.substr(0, c.head.size()), c.head);
            EXPECT_EQ(expected.counts.statements, c.statements);
            EXPECT_EQ(expected.kept, c.statements);
            // Batches of 700 bytes cut the larger documents into many pieces, so with three
            // threads the pieces have to be put back in statement order.
            const struct {
                unsigned threads;
                size_t batchBytes;
            } kWriters[] = {{0, 0}, {1, 0}, {3, 700}};
            for (const auto& w : kWriters) {
                SCOPED_TRACE("threads " + std::to_string(w.threads) + ", batch " + std::to_string(w.batchBytes));
                const DetailedRun streamed = RunDetailed(dir.file("in.trc"), reading, true, w.threads, w.batchBytes);
                EXPECT_EQ(streamed.failure, "");
                // Compares with == inside EXPECT_TRUE, so a failure prints the two sizes and not
                // two whole documents.
                EXPECT_TRUE(streamed.document == expected.document)
                    << "documents differ, sizes " << streamed.document.size() << " and " << expected.document.size();
                EXPECT_EQ(streamed.kept, 0u);
                ExpectSameCounts(streamed.counts, expected.counts);
            }
        }
    }
}

// Statements finished by an earlier parse open the streamed document, as they open CreateXML's;
// the stream is for one parse: the next keeps its statements and leaves the document alone. An
// aggregating parser streams nothing.
TEST(DetailedXml, TheStreamIsForTheNextParseAloneAndWithoutAggregation) {
    using namespace tkprof_test;
    TempDir dir;
    WriteFile(dir.file("first.trc"), MixedTrace(1500));
    // Statement numbers go on at 1500, where first.trc ends, so the two traces together hold
    // statements 0 to 2999.
    WriteFile(dir.file("second.trc"), std::string(kMixedBanner) + kSessionHeader + MixedStatements(1500, 1500));
    const DetailedRun expected = RunDetailed(dir.file("second.trc"), Reading::File, false, 0, 0, dir.file("first.trc"));
    const DetailedRun streamed = RunDetailed(dir.file("second.trc"), Reading::File, true, 0, 0, dir.file("first.trc"));
    EXPECT_EQ(streamed.failure, "");
    EXPECT_TRUE(streamed.document == expected.document);
    EXPECT_EQ(streamed.kept, 0u);
    ExpectSameCounts(streamed.counts, expected.counts);
    // Confirms that the reference covers both traces, 1500 statements each; without this, losing
    // the first trace in both runs would go unnoticed.
    EXPECT_EQ(expected.counts.statements, 3000u);

    TempDir out;
    CTraceParser parser(nullptr, false);
    parser.SetWorkingDir(out.path());
    parser.StreamDetailedDocument("t9_ora_4242.trc");
    parser.Parse(dir.file("second.trc"), 0);
    const std::string document = ReadFile(out.file("t9_ora_4242.xml"));
    // A second parse without a new StreamDetailedDocument. Its 1500 statements stay in the parser,
    // and the count of 3000 adds them to the 1500 that were released after streaming. The text
    // read above must still match the file.
    parser.Parse(dir.file("first.trc"), 0);
    EXPECT_EQ(parser.GetFinishedStatements().size(), 1500u);
    EXPECT_EQ(parser.CountStatements().statements, 3000u);
    EXPECT_TRUE(ReadFile(out.file("t9_ora_4242.xml")) == document);

    CTraceParser aggregating(nullptr, true);
    aggregating.SetWorkingDir(out.path());
    // Uses a name of its own because `out` already holds a document from the parser above, and the
    // check for a missing file would otherwise find that one.
    aggregating.StreamDetailedDocument("agg.trc");
    aggregating.Parse(dir.file("first.trc"), 0);
    EXPECT_FALSE(std::filesystem::exists(out.file("agg.xml")));
    // The request to stream had no effect, so the statements are still there and CreateXML gives
    // the usual aggregated document.
    aggregating.CreateXML("agg.trc");
    EXPECT_EQ(ReadFile(out.file("agg.xml")), DocumentFor(dir.file("first.trc"), true));
}
