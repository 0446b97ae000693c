// The aggregated document of every real trace against the sums of its call and wait lines, taken
// by a reader of the test's own (trace_line_sums.h): per SQL text the call count, CPU and elapsed
// seconds and the wait seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exceptions/exceptions.h"
#include "trace_line_sums.h"
#include "trace_test_util.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// One STATEMENT element of the aggregated document.
struct DocumentStatement {
    // The CDATA content as it stands, with LF line ends; it is the key that pairs an element with
    // the line sums.
    std::string sql;
    int64_t count = 0;
    double cpu = 0;
    double elapsed = 0;
    // Stays 0 when the element has no "Total Waits" row.
    double waits = 0;
};

// Returns the text between the quotes of the named attribute. The blank put before the name keeps
// it from matching the tail of a longer one. In <TOTAL count="3" cpu="0.12" the search for cpu
// stops at the blank after "3", and adding 3 + 3 lands on the 0 of 0.12. A missing attribute gives
// an empty string, on which std::stoll and std::stod throw.
std::string Attribute(const std::string& element, const std::string& name) {
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string();
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
}

// Reads the elements by plain text search, not with an XML parser, so it relies on the layout: the
// STATEMENT tags and the end of the SQL each close a line, and TOTAL and WAITDATA rows take one
// line each. The document comes by value because it is edited here.
std::vector<DocumentStatement> ReadDocument(std::string doc) {
    // With each CR LF cut to LF, the tag searches below match and the SQL compares equal to the
    // text of the line sums.
    for (size_t at = doc.find("\r\n"); at != std::string::npos; at = doc.find("\r\n", at)) doc.erase(at, 1);
    std::vector<DocumentStatement> out;
    const std::string sqlStart = "<SQL><![CDATA[", sqlEnd = "]]></SQL>\n";
    for (size_t at = doc.find("<STATEMENT>\n"); at != std::string::npos; at = doc.find("<STATEMENT>\n", at + 1)) {
        DocumentStatement s;
        size_t sql = doc.find(sqlStart, at) + sqlStart.size();
        size_t sqlStop = doc.find(sqlEnd, sql);
        s.sql = doc.substr(sql, sqlStop - sql);
        size_t end = doc.find("</STATEMENT>\n", sqlStop);
        // The figures are sought only behind the SQL, so SQL that itself contains "<TOTAL " cannot
        // be taken for the row.
        std::string rest = doc.substr(sqlStop, end - sqlStop);
        size_t total = rest.find("<TOTAL ");
        // Cut to its own line, so an attribute lookup cannot stray into a later row.
        std::string totalLine = rest.substr(total, rest.find('\n', total) - total);
        s.count = std::stoll(Attribute(totalLine, "count"));
        s.cpu = std::stod(Attribute(totalLine, "cpu"));
        s.elapsed = std::stod(Attribute(totalLine, "elapsed"));
        size_t waits = rest.find("<WAITDATA name=\"Total Waits\"");
        if (waits != std::string::npos) s.waits = std::stod(Attribute(rest.substr(waits, rest.find('\n', waits) - waits), "elapsed"));
        out.push_back(s);
        // Going on from the closing tag skips the SQL just read, so a "<STATEMENT>" line inside it
        // starts no element.
        at = end;
    }
    return out;
}

// The aggregated document of a trace, parsed with and without aggregation.
std::vector<DocumentStatement> AggregatedDocument(const std::string& trace, bool aggregate) {
    // Declared before the parser and so destroyed after it: the working directory outlives its
    // user.
    TempDir out;
    CTraceParser parser(nullptr, aggregate);
    parser.SetWorkingDir(out.path());
    parser.Parse(trace, 0);
    parser.CreateTkprofXML("real.trc");
    return ReadDocument(ReadFile(out.file("real.xml")));
}

// Compares, per SQL text, the document's statements summed with the line sums. Each figure of
// the document is rounded to hundredths, so the sums of n elements may differ by n * 0.005.
void ExpectTotalsMatchLineSums(const std::filesystem::path& file) {
    const trace_test::TraceSums lines = trace_test::SumTraceLines(ReadFile(file.string()));
    const auto expected = lines.ByText();
    // Both settings must reach the same totals, since how the figures are spread over elements
    // does not change their sum per text.
    for (bool aggregate : {false, true}) {
        SCOPED_TRACE(file.filename().string() + (aggregate ? " aggregated" : " not aggregated"));
        std::map<std::string, std::vector<DocumentStatement>> byText;
        // One text may have several elements, so they are gathered here and added up below.
        for (const DocumentStatement& s : AggregatedDocument(file.string(), aggregate)) byText[s.sql].push_back(s);
        // Equal sizes, with every expected text found below, also mean that the document has no
        // text the trace lines lack.
        ASSERT_EQ(byText.size(), expected.size());
        for (const auto& [text, want] : expected) {
            SCOPED_TRACE(text.substr(0, 60));
            auto it = byText.find(text);
            ASSERT_NE(it, byText.end());
            int64_t count = 0;
            double cpu = 0, elapsed = 0, waits = 0;
            for (const DocumentStatement& s : it->second) {
                count += s.count;
                cpu += s.cpu;
                elapsed += s.elapsed;
                waits += s.waits;
            }
            // Three elements of one text allow 0.015 seconds. The 1e-9 takes up the binary
            // floating point error of the sums; the counts are whole numbers and must agree
            // exactly.
            const double slack = 0.005 * static_cast<double>(it->second.size()) + 1e-9;
            EXPECT_EQ(count, want.sums.Count());
            EXPECT_NEAR(cpu, lines.Seconds(want.sums.cpu), slack);
            EXPECT_NEAR(elapsed, lines.Seconds(want.sums.elapsed), slack);
            EXPECT_NEAR(waits, lines.Seconds(want.sums.waits), slack);
        }
    }
}

bool HasRealTraces() { return std::filesystem::is_directory(trace_test::RealTraces()); }

}  // namespace

TEST(RealTraceTotals, EachClassicTraceMatchesTheSumsOfItsLines) {
    if (!HasRealTraces()) GTEST_SKIP() << "no real traces in " << trace_test::RealTraces();
    int checked = 0;
    for (const auto& file : trace_test::RealTraceFiles()) {
        if (trace_test::SumTraceLines(ReadFile(file.string())).modern) continue;
        // A failed ASSERT in the helper returns from the helper alone, so the remaining traces are
        // still compared.
        ExpectTotalsMatchLineSums(file);
        ++checked;
    }
    // Without this the test would pass unseen when the folder holds no classic trace.
    EXPECT_GT(checked, 0);
}

TEST(RealTraceTotals, EachModernTraceMatchesTheSumsOfItsLines) {
    if (!HasRealTraces()) GTEST_SKIP() << "no real traces in " << trace_test::RealTraces();
    int checked = 0;
    for (const auto& file : trace_test::RealTraceFiles()) {
        if (!trace_test::SumTraceLines(ReadFile(file.string())).modern) continue;
        ExpectTotalsMatchLineSums(file);
        ++checked;
    }
    // As for the classic traces, a folder with no modern trace fails instead of passing with
    // nothing compared.
    EXPECT_GT(checked, 0);
}
