#pragma once
// The figures a report shows, computed once from a finished parse: per statement its call grid,
// misses, waits by event and sort measure; for the whole trace the totals of non-recursive and
// recursive statements, the waits by event and by class, and the span of trace time with what
// calls and waits leave unaccounted for. The figures point into the parser's statements, which
// must outlive them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trace/report/sort_keys.h"
#include "trace/model/statement.h"
#include "trace/trace_parser.h"
#include "trace/document/wait_classes.h"

namespace report {

struct ReportOptions {
    std::vector<SortKey> sortKeys = DefaultSortKeys();
    size_t top = 0;               // statements shown; 0: all
    bool includeRecursive = true;  // statements of depth > 0
};

// The waits of one event name. Times are in trace units.
struct EventFigures {
    std::string_view name;
    int64_t count = 0;
    int64_t maxEla = 0;
    int64_t totalEla = 0;
    WaitClass waitClass = WaitClass::Other;
    bool idle = false;
};

struct StatementFigures {
    const CTraceStatement* statement = nullptr;
    size_t rank = 0;  // 1-based place in the report's order
    std::string_view sqlText;
    int64_t uid = -1;
    int32_t depth = -1;
    CallFigures calls[kCallKindCount];
    CallTotals total;       // the three call kinds together
    int64_t waitTotal = 0;  // all its waits, in trace units
    int32_t optimizerGoal = -1;  // of the first execution
    double measure = 0.0;   // by the report's sort keys
    std::vector<EventFigures> events;  // by total waited, highest first
};

struct TotalsFigures {
    size_t statements = 0;
    CallFigures calls[kCallKindCount];
    CallTotals total;
};

struct TraceFigures {
    std::vector<std::string> traceFiles;
    uint64_t timeDivisor = 100;
    std::string sessionTime;  // without its line end
    std::vector<SortKey> sortKeys;
    size_t top = 0;
    bool includeRecursive = true;
    size_t statementCount = 0;  // in the trace
    std::vector<StatementFigures> shown;  // in report order
    TotalsFigures nonRecursive;
    TotalsFigures recursive;
    std::vector<EventFigures> events;  // the whole trace's, by total waited, highest first
    std::array<int64_t, kWaitClassCount> nonIdleByClass{};  // wait time of non-idle events
    bool hasTim = false;
    int64_t firstTim = 0;
    int64_t lastTim = 0;
    int64_t coveredTim = 0;  // of the span, by calls and waits

    double Seconds(double traceUnits) const { return traceUnits / static_cast<double>(timeDivisor); }
    int64_t Unaccounted() const { return lastTim - firstTim - coveredTim; }
};

// The figures of `parser`'s finished statements.
TraceFigures MeasureTrace(const CTraceParser& parser, std::vector<std::string> traceFiles,
                          const ReportOptions& options);

// A statement's SQL text: that of its PARSING IN CURSOR line, or of its PARSE ERROR line.
std::string_view SqlTextOf(const CTraceStatement& statement);

// The name of an optimizer goal number ("ALL_ROWS", ...; "UNKNOWN" for any other number).
std::string_view OptimizerGoalName(int32_t goal);

}  // namespace report
