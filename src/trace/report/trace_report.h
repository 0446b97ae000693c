#pragma once
// A report's parse: one parser reads the input as one trace, with identical SQL texts merged as
// the aggregated document merges them, and the figures are measured from its statements. The
// parser lives as long as the report, since the figures and the charts read its records.

#include <memory>
#include <thread>

#include "trace/report/measures.h"
#include "trace/report/report_input.h"
#include "trace/trace_parser.h"

namespace report {

// The parser a report reads with: identical SQL texts merged, and neither binds nor call and
// wait records kept (the report shows no binds, and what it shows of the calls and waits beyond
// their totals is gathered as they are read), nor any plan after a statement's first (the one it
// shows), so there is less to store and less memory to fault in and give back.
std::unique_ptr<CTraceParser> MakeReportParser();

class TraceReport {
public:
    // Reads the input to its end. Failures of the input or the parse: ExceptionBase.
    TraceReport(ReportInput& input, const ReportOptions& options);
    // Frees the figures' many small blocks on a thread of their own while the model is let go.
    ~TraceReport();
    TraceReport(const TraceReport&) = delete;
    TraceReport& operator=(const TraceReport&) = delete;

    const TraceFigures& Figures() const { return figures_; }

private:
    std::unique_ptr<CTraceParser> parser_;
    TraceFigures figures_;
    std::thread freeingGathered_;  // lets go of what was gathered during the parse
};

}  // namespace report
