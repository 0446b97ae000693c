#include "trace/report/text_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "report_test_util.h"
#include "trace/report/html_layout.h"

namespace report {
namespace {

using report_test::FixturePath;
using report_test::ReportOfFiles;
using report_test::TextReport;

std::vector<std::string> Texts(const TraceFigures& t) {
    std::vector<std::string> out;
    for (const StatementFigures& s : t.shown) out.emplace_back(s.sqlText);
    return out;
}

TEST(TextReport, SmallTraceGivesTheExpectedReport) {
    // Named as the expected file names it, so the header matches wherever the tree is.
    auto report = ReportOfFiles({FixturePath("small-9i.trc")});
    ReportText pieces;
    WriteTextReport(report->Figures(), pieces);
    std::string text = pieces.Joined();
    std::string expected = testing_support::ReadFile(FixturePath("small-9i.txt"));
    const std::string prefix = FixturePath("");
    for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "");
    EXPECT_EQ(text, expected);
}

// Traces of 11g and later name the statement's SQL id and its plan hash; the report shows both,
// and a 9i trace (the expected report above) shows neither.
TEST(TextReport, SqlIdAndPlanHashOfNewerTraces) {
    auto report = ReportOfFiles({std::string(KORVU_SOURCE_DIR) + "/tests/trace/fixtures/banner-19c-plh.trc"});
    ReportText pieces;
    WriteTextReport(report->Figures(), pieces);
    const std::string text = pieces.Joined();
    EXPECT_NE(text.find("sqlid:                                  cdgn9f8spbxnt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("plan hash:                              2001593300\n"), std::string::npos) << text;
}

// One file is parsed as a local file, read ahead; its reading is still told to the progress
// line, to the last byte.
TEST(TextReport, OneLocalFileTellsItsProgress) {
    struct Count : ReadProgress {
        uint64_t bytes = 0;
        void Read(uint64_t b, uint64_t) override { bytes = b; }
    } count;
    const std::string path = FixturePath("small-9i.trc");
    LocalTraceFiles input({path}, {path});
    input.SetReadProgress(&count);
    TraceReport traced(input, {});
    EXPECT_EQ(count.bytes, std::filesystem::file_size(path));
}

TEST(TextReport, IdenticalTextsAreMergedAndTheOrderFollowsTheMeasure) {
    auto report = ReportOfFiles({FixturePath("small-9i.trc")});
    const TraceFigures& t = report->Figures();
    EXPECT_EQ(t.statementCount, 4u);
    ASSERT_EQ(t.shown.size(), 4u);
    // Elapsed of all calls: the orders query (two openings, 57.0 ms), the update (90.15 ms) ...
    EXPECT_EQ(Texts(t), (std::vector<std::string>{"update orders set status = 'X' where id = :1\n",
                                                  "select * from orders o\n", "select obj# from obj$ where name=:1\n",
                                                  "select * from nosuch\n"}));
    const StatementFigures& orders = t.shown[1];
    EXPECT_EQ(orders.calls[0].totals.count, 2);
    EXPECT_EQ(orders.calls[0].misses, 1);
    EXPECT_EQ(orders.calls[2].totals.rows, 15);
    EXPECT_EQ(orders.waitTotal, 3 + 40000 + 250000 + 5000);
    EXPECT_EQ(t.nonRecursive.statements, 3u);
    EXPECT_EQ(t.recursive.statements, 1u);
    EXPECT_EQ(t.recursive.total.count, 3);
}

TEST(TextReport, WaitsAreTalliedByNameWhereverTheNameWasFirstRead) {
    // "enqueue" is first read on a cursor no statement is bound to, so the report first hears of
    // it after a later name.
    const std::string trace =
        "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n"
        "WAIT #9: nam='enqueue' ela= 7 p1=0 p2=0 p3=0\n"
        "PARSING IN CURSOR #1 len=6 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=1 ad='a'\nselect\nEND OF STMT\n"
        "WAIT #1: nam='latch free' ela= 2 p1=0 p2=0 p3=0\n"
        "WAIT #1: nam='enqueue' ela= 30 p1=0 p2=0 p3=0\n"
        "WAIT #1: nam='enqueue' ela= 10 p1=0 p2=0 p3=0\n";
    TextReport report({trace}, ReportOptions());
    const TraceFigures& t = report.Figures();
    ASSERT_EQ(t.shown.size(), 1u);
    std::vector<std::pair<std::string, int64_t>> events;
    for (const EventFigures& e : t.shown[0].events) events.emplace_back(e.name, e.totalEla);
    EXPECT_EQ(events, (std::vector<std::pair<std::string, int64_t>>{{"enqueue", 40}, {"latch free", 2}}));
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].name, "enqueue");
    EXPECT_EQ(t.events[0].count, 2);
}

TEST(TextReport, SortKeysTopAndRecursionChooseTheStatements) {
    struct Case {
        const char* keys;
        size_t top;
        bool sys;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"fchrow", 0, true, {"select * from orders o\n", "select obj# from obj$ where name=:1\n",
                              "update orders set status = 'X' where id = :1\n", "select * from nosuch\n"}},
        {"execu,fchqry", 2, true, {"select * from orders o\n", "update orders set status = 'X' where id = :1\n"}},
        {"prsmis", 0, false, {"select * from orders o\n", "update orders set status = 'X' where id = :1\n",
                              "select * from nosuch\n"}},
        {"prscnt", 1, true, {"select * from orders o\n"}},
    };
    for (const Case& c : cases) {
        ReportOptions options;
        options.sortKeys = *ParseSortKeys(c.keys);
        options.top = c.top;
        options.includeRecursive = c.sys;
        auto report = ReportOfFiles({FixturePath("small-9i.trc")}, options);
        EXPECT_EQ(Texts(report->Figures()), c.texts) << c.keys;
        for (size_t i = 0; i < report->Figures().shown.size(); ++i) EXPECT_EQ(report->Figures().shown[i].rank, i + 1);
    }
}

TEST(TextReport, SeveralFilesAreReadAsOneTrace) {
    // A segmented trace: the cursor opened in the first part goes on in the second.
    const std::string first =
        "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n"
        "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=1 ad='a'\n"
        "select 1\nEND OF STMT\n"
        "EXEC #1:c=0,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=200\n";
    const std::string second =
        "FETCH #1:c=0,e=30,p=0,cr=1,cu=0,mis=0,r=1,dep=0,og=1,tim=300\n"
        "WAIT #1: nam='SQL*Net message from client' ela= 500 p1=0 p2=1 p3=0\n";
    TextReport report({first, second});
    const TraceFigures& t = report.Figures();
    ASSERT_EQ(t.shown.size(), 1u);
    EXPECT_EQ(t.shown[0].calls[2].totals.count, 1);
    EXPECT_EQ(t.shown[0].waitTotal, 500);
    EXPECT_EQ(t.timeDivisor, 1000000u);
    ASSERT_EQ(t.traceFiles.size(), 2u);
    // Calls 190-200 and 270-300, the wait 300-800; the span 100-800.
    EXPECT_EQ(t.firstTim, 100);
    EXPECT_EQ(t.lastTim, 800);
    EXPECT_EQ(t.coveredTim, 10 + 30 + 500);
    EXPECT_EQ(t.Unaccounted(), 700 - 540);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_TRUE(t.events[0].idle);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Enough statements for the measure to be cut into runs on several threads: the figures must be
// those of one pass over them in closing order.
// The sections are formatted with the sink's line ends: a report handed to a CR LF sink is the
// kept report with every "\n" made "\r\n", those inside SQL texts, names and cells too.
TEST(TextReport, ReportsForACrLfSinkAreTheKeptOnesWithCrLf) {
    const std::string trace =
        "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n"
        "PARSING IN CURSOR #1 len=40 dep=0 uid=5 oct=3 lid=5 tim=100 hv=1 ad='a'\n"
        "select a,\n  b & c\nfrom t where x = '<y>'\nEND OF STMT\n"
        "EXEC #1:c=0,e=10,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,tim=200\n"
        "WAIT #1: nam='db file <sequential> read' ela= 50 p1=0 p2=1 p3=0\n"
        "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='TABLE ACCESS FULL T & U'\n"
        "PARSING IN CURSOR #2 len=9 dep=1 uid=0 oct=3 lid=0 tim=300 hv=2 ad='b'\n"
        "select 1\nEND OF STMT\n"
        "EXEC #2:c=0,e=20,p=0,cr=0,cu=0,mis=0,r=0,dep=1,og=4,tim=400\n";
    TextReport report({trace});
    using Writer = void (*)(const TraceFigures&, ReportText&);
    for (Writer write : {Writer{WriteTextReport}, Writer{WriteHtmlReport}}) {
        ReportText kept;
        write(report.Figures(), kept);
        std::string expected;
        for (char c : kept.Joined()) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::string written;
        ReportText sink(
            [&](std::string_view piece) {
                written += piece;
                return true;
            },
            ReportText::LineEnds::kCrLf);
        write(report.Figures(), sink);
        ASSERT_TRUE(sink.Finish());
        EXPECT_NE(kept.Joined().find("a,\n  b"), std::string::npos);
        EXPECT_EQ(written, expected);
    }
}

TEST(TextReport, ManyStatementsAreMeasuredAsInOnePass) {
    const int n = 3000;
    const int64_t base = 5000000;
    std::string trace = "Oracle9i Enterprise Edition Release 9.2.0.8.0 - Production\n";
    for (int i = 0; i < n; ++i) {
        const std::string text = "select " + std::to_string(100000 + i) + " from dual";
        const int64_t at = base + int64_t{i} * 1000;
        trace += "PARSING IN CURSOR #1 len=" + std::to_string(text.size()) + " dep=" + (i % 10 == 9 ? "1" : "0") +
                 " uid=5 oct=3 lid=5 tim=" + std::to_string(at) + " hv=1 ad='a'\n" + text + "\nEND OF STMT\n";
        trace += "EXEC #1:c=0,e=50,p=0,cr=0,cu=0,mis=0,r=" + std::to_string(i % 7) +
                 ",dep=0,og=1,tim=" + std::to_string(at + 100) + "\n";
        trace += "WAIT #1: nam='db file sequential read' ela= 30 p1=0 p2=1 p3=0\n";
    }
    ReportOptions options;
    options.sortKeys = *ParseSortKeys("exerow");
    TextReport report({trace}, options);
    const TraceFigures& t = report.Figures();
    ASSERT_EQ(t.shown.size(), static_cast<size_t>(n));
    for (size_t i = 1; i < t.shown.size(); ++i) {
        const StatementFigures& a = t.shown[i - 1];
        const StatementFigures& b = t.shown[i];
        ASSERT_GE(a.measure, b.measure) << i;
        if (a.measure == b.measure) {
            ASSERT_LT(a.statement->sequenceNo, b.statement->sequenceNo) << i;
        }
        ASSERT_EQ(b.rank, i + 1);
        ASSERT_EQ(b.events.size(), 1u);
    }
    EXPECT_EQ(t.recursive.statements, static_cast<size_t>(n / 10));
    EXPECT_EQ(t.nonRecursive.statements + t.recursive.statements, static_cast<size_t>(n));
    EXPECT_EQ(t.nonRecursive.total.count + t.recursive.total.count, n);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].count, n);
    EXPECT_EQ(t.events[0].totalEla, int64_t{30} * n);
    EXPECT_EQ(t.nonIdleByClass[static_cast<size_t>(WaitClass::IO)], int64_t{30} * n);
    // Each statement: its call 50-100 and its wait 100-130 past its opening.
    EXPECT_EQ(t.firstTim, base);
    EXPECT_EQ(t.lastTim, base + int64_t{n - 1} * 1000 + 130);
    EXPECT_EQ(t.coveredTim, int64_t{80} * n);
}

}  // namespace
}  // namespace report
