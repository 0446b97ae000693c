#include "trace/report/trace_report.h"

namespace report {

TraceReport::TraceReport(ReportInput& input, const ReportOptions& options)
    : parser_(std::make_unique<CTraceParser>(nullptr, true)) {
    input.ParseInto(*parser_);
    figures_ = MeasureTrace(*parser_, input.Names(), options);
}

}  // namespace report
