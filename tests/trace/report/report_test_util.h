#pragma once
// Helpers of the report tests: reports of fixture files and of trace texts.

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "trace/report/report_input.h"
#include "trace/report/trace_report.h"

namespace report_test {

inline std::string FixturePath(const std::string& name) {
    return std::string(KORVU_SOURCE_DIR) + "/tests/trace/report/fixtures/" + name;
}

inline std::unique_ptr<report::TraceReport> ReportOfFiles(const std::vector<std::string>& paths,
                                                          const report::ReportOptions& options = {}) {
    report::LocalTraceFiles input(paths, paths);
    return std::make_unique<report::TraceReport>(input, options);
}

// A report of trace texts, each written to a file of its own and read in order.
class TextReport {
public:
    explicit TextReport(const std::vector<std::string>& texts, const report::ReportOptions& options = {}) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < texts.size(); ++i) {
            paths.push_back(dir_.file("part" + std::to_string(i) + ".trc"));
            testing_support::WriteFile(paths.back(), texts[i]);
        }
        report_ = ReportOfFiles(paths, options);
    }
    const report::TraceFigures& Figures() const { return report_->Figures(); }

private:
    testing_support::TempDir dir_;
    std::unique_ptr<report::TraceReport> report_;
};

}  // namespace report_test
