// The page `korvutrace report` writes, opened in headless Chromium: what the browser builds from
// it (its DOM, dumped) must hold the three charts and a section for every top statement, and
// the hostile SQL text must be text, not markup.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(KORVU_SOURCE_DIR) + "/tests/trace/report/fixtures/" + name;
}

// The first of the names found on PATH, or empty.
std::string FindProgram(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
    for (const std::string& name : names) {
        size_t start = 0;
        for (;;) {
            const size_t colon = dirs.find(':', start);
            const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            const std::string candidate = dir + "/" + name;
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return {};
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

TEST(ReportInBrowser, TheChartsAndEveryTopStatementAreOnThePage) {
    const std::string chromium = FindProgram({"chromium", "chromium-browser"});
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    testing_support::TempDir dir;
    const std::string page = dir.file("report.html");
    ASSERT_EQ(testing_support::RunProgram({KORVUTRACE_TOOL, "report", "-o", page, "--top", "3", Fixture("small-9i.trc"),
                   Fixture("hostile-9i.trc")},
                  dir.file("tool.out")),
              0);

    std::vector<std::string> browser = {chromium,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + dir.file("profile")};
    if (::geteuid() == 0) browser.push_back("--no-sandbox");  // the sandbox refuses to run as root
    browser.push_back("--dump-dom");
    browser.push_back("file://" + page);
    const std::string domPath = dir.file("dom.html");
    ASSERT_EQ(testing_support::RunProgram(browser, domPath), 0);
    const std::string dom = testing_support::ReadFile(domPath);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);

    // Each chart is an svg element the browser built, with shapes in it.
    for (const std::string id : {"chart-statements", "chart-waits", "chart-timeline"}) {
        const size_t at = dom.find("id=\"" + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        const size_t open = dom.rfind("<svg", at);
        ASSERT_NE(open, std::string::npos) << id;
        EXPECT_EQ(dom.find('>', open), dom.find('>', at)) << id << ": the id is not the svg element's";
        const size_t close = dom.find("</svg>", at);
        ASSERT_NE(close, std::string::npos) << id;
        EXPECT_GT(Count(dom.substr(at, close - at), "<rect"), 2u) << id;
    }
    // The top three by elapsed time: the update, the orders query, the hostile one; each has its
    // section with its text and a link from the list to it.
    const std::vector<std::string> texts = {"update orders set status = 'X' where id = :1", "select * from orders o",
                                            "select '&lt;script&gt;alert(1)&lt;/script&gt;', ']]&gt;' &amp; \"x\" from t"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string id = "s" + std::to_string(i + 1);
        const size_t section = dom.find("<section class=\"statement\" id=\"" + id + "\">");
        ASSERT_NE(section, std::string::npos) << id;
        EXPECT_NE(dom.find(texts[i], section), std::string::npos) << texts[i];
        EXPECT_NE(dom.find("<a href=\"#" + id + "\">"), std::string::npos) << id;
    }
    EXPECT_EQ(dom.find("id=\"s4\""), std::string::npos);  // --top 3
    EXPECT_EQ(dom.find("<script"), std::string::npos);   // the SQL text stayed text
}

}  // namespace
