#include "trace/report/trace_report.h"

#include <thread>

#include "trace/report/gathered_figures.h"

namespace report {

std::unique_ptr<CTraceParser> MakeReportParser() {
    auto parser = std::make_unique<CTraceParser>(nullptr, true);
    parser->SetKeepBinds(false);
    parser->SetKeepWaits(false);
    parser->SetKeepCalls(false);
    return parser;
}

TraceReport::TraceReport(ReportInput& input, const ReportOptions& options)
    : parser_(MakeReportParser()) {
    // What the figures need of each record is taken as the parser adds it.
    GatheredFigures gathered(options.timeline);
    parser_->SetAssemblyObserver(&gathered);
    input.ParseInto(*parser_);
    parser_->SetAssemblyObserver(nullptr);
    figures_ = MeasureTrace(*parser_, gathered, input.Names(), options);
}

TraceReport::~TraceReport() {
    std::thread freeing([figures = std::move(figures_)]() mutable { figures = TraceFigures(); });
    parser_.reset();
    freeing.join();
}

}  // namespace report
