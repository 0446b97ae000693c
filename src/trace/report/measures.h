#pragma once
// The figures a report shows, computed once from a finished parse and what was gathered of its
// records during it: per statement its call grid, misses, waits by event and sort measure; for
// the whole trace the totals of non-recursive and recursive statements, the waits by event and
// by class, and the span of trace time with what calls and waits leave unaccounted for. The
// figures point into the parser's statements, which must outlive them.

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
    // Whether the page's timeline will be drawn: the calls and waits of the statements it shows
    // are then kept for it (StatementFigures::callSpans, waitSpans).
    bool timeline = true;
};

// The charts draw at most this many statements, the first of the report's order.
constexpr size_t kChartStatements = 20;

// The stretch of trace time a call or a wait took, as the timeline marks it: a call from tim
// less its elapsed time (when positive) to tim, a wait from its start for its ela (when
// positive). Only records with a tim have one.
struct TimeSpan {
    int64_t begin = 0;
    int64_t end = 0;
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
    uint32_t planHash = 0;  // of the first call that names one (0: none)
    size_t statRows = 0;    // of the plan rows the model keeps
    double measure = 0.0;   // by the report's sort keys
    std::vector<EventFigures> events;  // by total waited, highest first
    // Of the first kChartStatements shown, when the timeline is drawn: their calls and waits, in
    // the order read, each joined with the one before when they overlap or touch (the model
    // keeps no call or wait records for a report).
    std::vector<TimeSpan> callSpans;
    std::vector<TimeSpan> waitSpans;
};

// The statements a report shows, in the report's order. The figures stay in the blocks the
// measure made them in; only their order is kept here, so ranking many statements moves none.
class ShownStatements {
public:
    using Order = std::vector<StatementFigures*>;
    class const_iterator {
    public:
        explicit const_iterator(Order::const_iterator at) : at_(at) {}
        const StatementFigures& operator*() const { return **at_; }
        const StatementFigures* operator->() const { return *at_; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        Order::const_iterator at_;
    };

    ShownStatements() = default;
    ShownStatements(ShownStatements&&) = default;
    ShownStatements& operator=(ShownStatements&&) = default;
    ShownStatements(const ShownStatements&) = delete;  // the order points into the blocks
    ShownStatements& operator=(const ShownStatements&) = delete;

    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const StatementFigures& operator[](size_t i) const { return *order_[i]; }
    const_iterator begin() const { return const_iterator(order_.begin()); }
    const_iterator end() const { return const_iterator(order_.end()); }

    // Keeps a block of figures, which Add may then show.
    void Keep(std::vector<StatementFigures>&& block) { blocks_.push_back(std::move(block)); }
    void Reserve(size_t n) { order_.reserve(n); }
    // Shows `figures` (of a kept block) next, with its rank.
    void Add(StatementFigures* figures) {
        order_.push_back(figures);
        figures->rank = order_.size();
    }

private:
    std::vector<std::vector<StatementFigures>> blocks_;
    Order order_;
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
    ShownStatements shown;  // in report order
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

class GatheredFigures;

// The figures of `parser`'s finished statements, with what `gathered` observed of their records
// during the parse (its tallies and coverage are taken).
TraceFigures MeasureTrace(const CTraceParser& parser, GatheredFigures& gathered, std::vector<std::string> traceFiles,
                          const ReportOptions& options);

// A statement's SQL text: that of its PARSING IN CURSOR line, or of its PARSE ERROR line.
std::string_view SqlTextOf(const CTraceStatement& statement);

// The name of an optimizer goal number ("ALL_ROWS", ...; "UNKNOWN" for any other number).
std::string_view OptimizerGoalName(int32_t goal);

}  // namespace report
