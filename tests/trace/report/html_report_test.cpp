/*
 * Builds reports from a fixture trace and from trace text composed in the tests, then checks the
 * HTML page and the timeline chart made from them. Trace text becomes a report, its figures go
 * through WriteHtmlReport, and the joined page is searched as a string or handed to xmllint. One
 * trace with markup in its SQL, wait name and plan operation serves both the well-formedness and
 * the escaping test. The timeline tests call WriteTimelineChart directly, count the marks in its
 * output and read the spans kept in the figures. Only the well-formedness test needs xmllint, and
 * it is skipped where that is not installed.
 */
#include "trace/report/html_layout.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "report_test_util.h"
#include "trace/report/escaped_text.h"
#include "trace/report/report_tables.h"
#include "trace/trace_parser.h"
#include "trace/report/timeline_chart.h"

namespace report {
namespace {

using report_test::FixturePath;
using report_test::ReportOfFiles;
using report_test::TextReport;

// Puts markup into three places that reach the page: the SQL text, a wait's name and the operation
// of a STAT line. The escaping test looks for the escaped form of each, so a change here needs the
// same change there. len=54 is the length of the SQL line without its line feed.
const std::string kHostileTrace =
    "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n"
    "PARSING IN CURSOR #1 len=54 dep=0 uid=5 oct=3 lid=5 tim=100 hv=1 ad='a'\n"
    "select '<script>alert(1)</script>', ']]>' & \"x\" from t\nEND OF STMT\n"
    "EXEC #1:c=0,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=200\n"
    "WAIT #1: nam='<b>odd</b> & wait' ela= 50 p1=0 p2=1 p3=0\n"
    "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='FILTER <x> & ]]> (cr=0)'\n";

// The ReportText is given no sink, so it keeps the page and Joined returns it whole.
std::string Html(const TraceFigures& t) {
    ReportText page;
    WriteHtmlReport(t, page);
    return page.Joined();
}

bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// Whether xmllint accepts the page as well-formed XML.
bool WellFormed(const std::string& page) {
    // Lives until the function returns, so the page is still on disk while xmllint reads it.
    testing_support::TempDir dir;
    const std::string path = dir.file("page.html");
    testing_support::WriteFile(path, page);
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A command that could not be started or
    // was ended by a signal therefore counts as a refusal.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(HtmlReport, PagesAreWellFormed) {
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    auto small = ReportOfFiles({FixturePath("small-9i.trc")});
    EXPECT_TRUE(WellFormed(Html(small->Figures())));
    TextReport hostile({kHostileTrace});
    EXPECT_TRUE(WellFormed(Html(hostile.Figures())));
    // Text without a single trace line must still give a complete page.
    TextReport empty({"no trace lines here\n"});
    EXPECT_TRUE(WellFormed(Html(empty.Figures())));
    // The checker itself says no to a page that is not.
    EXPECT_FALSE(WellFormed("<html><body><p>open</body></html>"));
}

TEST(HtmlReport, TraceTextIsEscapedEverywhere) {
    TextReport hostile({kHostileTrace});
    const std::string page = Html(hostile.Figures());
    // The raw forms must be nowhere in the page, which works because the page's own markup uses
    // none of them.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("]]>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
    // The escaped forms must be there too; otherwise a page that simply dropped the text would
    // pass.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("]]&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;odd&lt;/b&gt; &amp; wait"), std::string::npos);
    EXPECT_NE(page.find("FILTER &lt;x&gt; &amp; ]]&gt;"), std::string::npos);
}

TEST(HtmlReport, SelfContainedWithTheChartsAndALinkToEachStatement) {
    auto report = ReportOfFiles({FixturePath("small-9i.trc")});
    const std::string page = Html(report->Figures());
    for (const char* chart : {"id=\"chart-statements\"", "id=\"chart-waits\"", "id=\"chart-timeline\""}) {
        EXPECT_NE(page.find(chart), std::string::npos) << chart;
    }
    // The section and the link to it are both checked against SectionId, so neither end can change
    // its naming alone.
    for (const StatementFigures& s : report->Figures().shown) {
        const std::string id = SectionId(s);
        EXPECT_NE(page.find("<section class=\"statement\" id=\"" + id + "\">"), std::string::npos) << id;
        EXPECT_NE(page.find("<a href=\"#" + id + "\">"), std::string::npos) << id;
    }
    // These four would let the page run a script or load something from outside itself.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    // Every link stays in the page.
    const std::string href = "href=\"";
    for (size_t at = page.find(href); at != std::string::npos; at = page.find(href, at + 1)) {
        // The character after the opening quote is the first of the target; '#' makes it a place
        // in the same page.
        EXPECT_EQ(page[at + href.size()], '#') << page.substr(at, 40);
    }
}

TEST(HtmlReport, TheTimelineStaysSmallForAStatementOfManyCalls) {
    std::string trace =
        "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n"
        "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1 hv=1 ad='a'\nselect 1\nEND OF STMT\n";
    // Call 1 runs from 60 to 100 and its wait from 100 to 120, while call 2 starts at 160. No two
    // spans of a kind touch, so joining touching spans alone cannot bring the number of marks
    // down.
    for (int i = 1; i <= 20000; ++i) {
        const std::string tim = std::to_string(i * 100);
        trace += "FETCH #1:c=0,e=40,p=0,cr=1,cu=0,mis=0,r=1,dep=0,og=1,tim=" + tim + "\n";
        trace += "WAIT #1: nam='db file sequential read' ela= 20 p1=0 p2=1 p3=0\n";
    }
    TextReport report({trace});
    std::string chart;
    WriteTimelineChart(chart, report.Figures());
    size_t rects = 0;
    for (size_t at = 0; (at = chart.find("<rect", at)) != std::string::npos; ++at) ++rects;
    // The lower bound keeps a chart that draws next to nothing from passing as a small one.
    EXPECT_GT(rects, 3u);
    EXPECT_LT(rects, 1500u);  // at most one mark per pixel column and kind, not 40000
}

// The timeline draws the calls and waits of the statements it shows, gathered as they were read
// (the model keeps none); those past the chart's rows, and a report without the timeline, keep
// none.
TEST(HtmlReport, TheTimelineDrawsTheCallsAndWaitsOfItsStatements) {
    std::string trace = "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n";
    // Runs to kChartStatements inclusive, which makes one statement more than the chart has rows;
    // that last one shows what happens past the rows. All share hv=1 and must still be told apart.
    for (size_t i = 0; i <= kChartStatements; ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string tim = std::to_string(1000 * (i + 1));
        trace += "PARSING IN CURSOR #" + n + " len=9 dep=0 uid=5 oct=3 lid=5 tim=" + tim + " hv=1 ad='a'\nselect " + n +
                 "\nEND OF STMT\n";
        // Elapsed falls with i, so the statements rank in the order read.
        trace += "EXEC #" + n + ":c=0,e=" + std::to_string(900 - 10 * i) + ",p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=" +
                 tim + "\n";
        trace += "WAIT #" + n + ": nam='db file sequential read' ela= 300 p1=0 p2=1 p3=0\n";
        trace += "WAIT #" + n + ": nam='db file sequential read' ela= 200 p1=0 p2=1 p3=0\n";
    }
    TextReport drawn({trace});
    const TraceFigures& t = drawn.Figures();
    ASSERT_EQ(t.shown.size(), kChartStatements + 1);
    EXPECT_EQ(t.shown[0].sqlText, std::string_view("select 1\n"));
    for (size_t i = 0; i < kChartStatements; ++i) {
        const int64_t tim = static_cast<int64_t>(1000 * (i + 1));
        const std::vector<TimeSpan>& calls = t.shown[i].callSpans;
        ASSERT_EQ(calls.size(), 1u) << i;
        // A call's tim is its end and its start is tim less the elapsed time: the first
        // statement's EXEC has tim 1000 and e=900, so it spans 100 to 1000.
        EXPECT_EQ(calls[0].begin, tim - static_cast<int64_t>(900 - 10 * i));
        EXPECT_EQ(calls[0].end, tim);
        // The second wait starts where the first ended: the two are one span.
        const std::vector<TimeSpan>& waits = t.shown[i].waitSpans;
        ASSERT_EQ(waits.size(), 1u) << i;
        EXPECT_EQ(waits[0].begin, tim);
        // A wait line has no tim of its own and is placed from the end of the call before it. For
        // the first statement the waits of 300 and 200 run from 1000 to 1300 and on to 1500.
        EXPECT_EQ(waits[0].end, tim + 500);
        EXPECT_EQ(t.shown[i].optimizerGoal, 1);
    }
    // The statement past the rows is still shown with its figures, such as the optimizer goal from
    // og=1; only its spans are left out.
    EXPECT_TRUE(t.shown[kChartStatements].callSpans.empty());
    EXPECT_TRUE(t.shown[kChartStatements].waitSpans.empty());
    EXPECT_EQ(t.shown[kChartStatements].optimizerGoal, 1);
    std::string chart;
    WriteTimelineChart(chart, t);
    for (const char* kind : {"class=\"wait\"", "class=\"call\""}) {
        size_t marks = 0;
        for (size_t at = 0; (at = chart.find(kind, at)) != std::string::npos; ++at) ++marks;
        EXPECT_EQ(marks, 1 + kChartStatements) << kind;  // the legend's and one run of columns a row
    }

    // The same trace with the timeline turned off, so that the option alone accounts for the
    // missing spans.
    ReportOptions noTimeline;
    noTimeline.timeline = false;
    TextReport undrawn({trace}, noTimeline);
    for (const StatementFigures& s : undrawn.Figures().shown) EXPECT_TRUE(s.callSpans.empty() && s.waitSpans.empty());
}

// The page's escaping is the documents' escaping, whether the text needs any or not.
TEST(HtmlReport, TextIsEscapedAsTheDocumentsEscapeIt) {
    // Covers empty and plain text, markup characters, line feed and tab, control characters, a
    // two-byte UTF-8 character and a lone byte that is not valid UTF-8.
    for (std::string_view text : {"", "12.50", "db file sequential read", "a < b & c > \"d\"", "line\nnext",
                                  "tab\there", "caf\xc3\xa9", "caf\xe9", "bell\x07", "del\x7f", "]]>"}) {
        // Both strings start with content, so an escaper that overwrote its target instead of
        // appending would be noticed unless both did.
        std::string mine = "x";
        AppendEscaped(mine, text);
        std::string documents = "x";
        CTraceParser::AppendEscapedXml(documents, text);
        EXPECT_EQ(mine, documents) << text;
    }
}

}  // namespace
}  // namespace report
