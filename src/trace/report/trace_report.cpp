#include "trace/report/trace_report.h"

#include <thread>

#include "trace/report/gathered_figures.h"

namespace report {

std::unique_ptr<CTraceParser> MakeReportParser() {
    auto parser = std::make_unique<CTraceParser>(nullptr, true);
    parser->SetKeepBinds(false);
    parser->SetKeepWaits(false);
    parser->SetKeepCalls(false);
    parser->SetKeepLaterPlans(false);
    return parser;
}

TraceReport::TraceReport(ReportInput& input, const ReportOptions& options)
    : parser_(MakeReportParser()) {
    // What the figures need of each record is taken as the parser adds it.
    auto gathered = std::make_unique<GatheredFigures>(options.timeline);
    parser_->SetAssemblyObserver(gathered.get());
    input.ParseInto(*parser_);
    parser_->SetAssemblyObserver(nullptr);
    figures_ = MeasureTrace(*parser_, *gathered, input.Names(), options);
    // The gathered figures' many small blocks are let go while the report is laid out.
    freeingGathered_ = std::thread([gone = std::move(gathered)]() mutable { gone.reset(); });
}

TraceReport::~TraceReport() {
    std::thread freeing([figures = std::move(figures_)]() mutable { figures = TraceFigures(); });
    parser_.reset();
    freeing.join();
    freeingGathered_.join();
}

}  // namespace report
