// The report of each real trace beside the repository: it is made, it names every statement the
// parse finished, and its page is well-formed XML.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "trace/report/html_layout.h"
#include "trace/report/report_input.h"
#include "trace/report/trace_report.h"
#include "trace/trace_test_util.h"

namespace {

TEST(ReportOfRealTraces, EachGivesAWellFormedPage) {
    const std::filesystem::path dir = trace_test::RealTraces();
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real traces at " << dir;
    // A zero status means the shell found and ran xmllint; without it the loop still builds each
    // page, which exercises the parser and the writer.
    const bool xmllint = std::system("xmllint --version >/dev/null 2>&1") == 0;
    size_t traces = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".trc") continue;
        ++traces;
        const std::string path = entry.path().string();
        report::LocalTraceFiles input({path}, {entry.path().filename().string()});
        report::TraceReport traceReport(input, {});
        const report::TraceFigures& figures = traceReport.Figures();
        // Default options must neither cut the list nor leave out recursive statements, so the two
        // counts agree.
        EXPECT_EQ(figures.shown.size(), figures.statementCount) << path;
        report::ReportText page;
        report::WriteHtmlReport(figures, page);
        if (!xmllint) continue;
        testing_support::TempDir scratch;
        testing_support::WriteFile(scratch.file("page.html"), page.Joined());
        const std::string command = "xmllint --noout '" + scratch.file("page.html") + "'";
        const int status = std::system(command.c_str());
        // The value from system is a wait status, so the exit code counts only once WIFEXITED
        // holds; a killed xmllint fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
    }
    // A directory that exists but holds no .trc file fails instead of passing with nothing tested.
    EXPECT_GT(traces, 0u);
    // Skipping last keeps earlier failures: a test with a failed expectation is still reported as
    // failed.
    if (!xmllint) GTEST_SKIP() << "xmllint is not installed (libxml2-utils): pages made, not checked";
}

}  // namespace
