#include "trace/report/trace_report.h"

namespace report {

TraceReport::TraceReport(CStreamSource& input, std::vector<std::string> traceNames, const ReportOptions& options)
    : parser_(std::make_unique<CTraceParser>(nullptr, true)) {
    parser_->Parse(input, traceNames.empty() ? std::string() : traceNames.front(), 0);
    figures_ = MeasureTrace(*parser_, std::move(traceNames), options);
}

}  // namespace report
