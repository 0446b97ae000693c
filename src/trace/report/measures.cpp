#include "trace/report/measures.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "trace/report/event_tally.h"
#include "trace/report/gathered_figures.h"
#include "trace/report/parallel_sections.h"
#include "trace/report/time_coverage.h"

namespace report {

namespace {

constexpr size_t kMeasureChunk = 2048;  // statements measured at a time

// The call figures, depth and waits of one statement, from its totals and what was gathered of
// its records (null: it has none); its events come later.
StatementFigures FiguresOf(const CTraceStatement& s, const GatheredFigures::Statement* gathered,
                           const ReportOptions& options, double divisor) {
    StatementFigures f;
    f.statement = &s;
    f.sqlText = SqlTextOf(s);
    f.uid = s.isParseError ? s.parseError.uid : s.pic.uid;
    f.depth = s.isParseError ? s.parseError.dep : s.pic.dep;
    f.calls[0].totals = s.parseTotals;
    f.calls[1].totals = s.execTotals;
    f.calls[2].totals = s.fetchTotals;
    if (gathered != nullptr) {
        for (size_t k = 0; k < kCallKindCount; ++k) {
            f.calls[k].misses = gathered->misses[k];
            if (f.planHash == 0) f.planHash = gathered->firstPlanHash[k];
        }
        f.waitTotal = gathered->waitTotal;
        if (gathered->execSeen) f.optimizerGoal = gathered->firstExecGoal;
    }
    for (const CallFigures& c : f.calls) f.total.Add(c.totals);
    f.statRows = s.stats.size();
    f.measure = SortMeasure(options.sortKeys, f.calls, divisor);
    return f;
}

void AddTotals(TotalsFigures& totals, const TotalsFigures& more) {
    totals.statements += more.statements;
    for (size_t k = 0; k < kCallKindCount; ++k) {
        totals.calls[k].totals.Add(more.calls[k].totals);
        totals.calls[k].misses += more.calls[k].misses;
    }
    totals.total.Add(more.total);
}

void AddTotals(TotalsFigures& totals, const StatementFigures& f) {
    ++totals.statements;
    for (size_t k = 0; k < kCallKindCount; ++k) {
        totals.calls[k].totals.Add(f.calls[k].totals);
        totals.calls[k].misses += f.calls[k].misses;
    }
    totals.total.Add(f.total);
}

// What one run of consecutive statements gives.
struct RunFigures {
    std::vector<StatementFigures> eligible;  // in list order
    EventTally events;
    TimeCoverage coverage;  // in no order
    TotalsFigures nonRecursive;
    TotalsFigures recursive;
};

void MeasureRun(const CTraceStatement* const* begin, const CTraceStatement* const* end, GatheredFigures& gathered,
                const ReportOptions& options, double divisor, RunFigures& run) {
    run.eligible.reserve(static_cast<size_t>(end - begin));
    EventKinds kinds;
    for (auto p = begin; p != end; ++p) {
        const CTraceStatement& s = **p;
        GatheredFigures::Statement* g = gathered.Find(s);
        StatementFigures f = FiguresOf(s, g, options, divisor);
        if (g != nullptr && !g->events.Empty()) {
            run.events.Absorb(g->events);
            f.events = g->events.Take(kinds);
        }
        const int64_t openedAt = s.isParseError ? s.parseError.tim : s.pic.tim;
        if (openedAt != 0) run.coverage.Add(openedAt, openedAt);
        AddTotals(f.depth > 0 ? run.recursive : run.nonRecursive, f);
        if (f.depth > 0 && !options.includeRecursive) continue;
        run.eligible.push_back(std::move(f));
    }
}

}  // namespace

std::string_view SqlTextOf(const CTraceStatement& statement) {
    return statement.isParseError ? statement.parseError.sqlText : statement.pic.sqlText;
}

std::string_view OptimizerGoalName(int32_t goal) {
    static constexpr std::string_view kGoals[] = {"UNKNOWN", "ALL_ROWS", "FIRST_ROWS", "RULE", "CHOOSE"};
    return kGoals[(goal >= 1 && goal <= 4) ? goal : 0];
}

TraceFigures MeasureTrace(const CTraceParser& parser, GatheredFigures& gathered, std::vector<std::string> traceFiles,
                          const ReportOptions& options) {
    TraceFigures t;
    t.traceFiles = std::move(traceFiles);
    t.timeDivisor = parser.GetTimeDivisor();
    t.sessionTime = parser.GetSessionTime();
    while (!t.sessionTime.empty() && (t.sessionTime.back() == '\n' || t.sessionTime.back() == '\r')) {
        t.sessionTime.pop_back();
    }
    t.sortKeys = options.sortKeys;
    t.top = options.top;
    t.includeRecursive = options.includeRecursive;
    const double divisor = static_cast<double>(t.timeDivisor);

    // The finished list is walked on this thread (a node at a time, each long untouched) while
    // threads measure the statements already listed, a chunk at a time.
    gathered.Tally();
    const auto& finished = parser.GetFinishedStatements();
    const size_t count = finished.size();
    t.statementCount = count;
    std::vector<const CTraceStatement*> statements(count);
    const size_t chunks = (count + kMeasureChunk - 1) / kMeasureChunk;
    std::vector<RunFigures> runs(chunks);
    std::atomic<size_t> listed{0};  // statements[0, listed) are filled in
    std::atomic<size_t> next{0};    // the next chunk to measure
    std::mutex mutex;
    std::condition_variable more;
    auto measure = [&] {
        for (size_t c; (c = next.fetch_add(1)) < chunks;) {
            const size_t begin = c * kMeasureChunk;
            const size_t end = std::min(count, begin + kMeasureChunk);
            if (listed.load(std::memory_order_acquire) < end) {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock, [&] { return listed.load(std::memory_order_acquire) >= end; });
            }
            MeasureRun(statements.data() + begin, statements.data() + end, gathered, options, divisor, runs[c]);
        }
    };
    std::vector<std::thread> workers;
    for (size_t w = 1; w < RunCount(count) && w < chunks; ++w) workers.emplace_back(measure);
    size_t n = 0;
    for (const CTraceStatement& s : finished) {
        statements[n++] = &s;
        if (n % kMeasureChunk == 0 || n == count) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                listed.store(n, std::memory_order_release);
            }
            more.notify_all();
        }
    }
    measure();  // this thread takes what is left
    for (std::thread& w : workers) w.join();

    // Runs combined in order, so the statements keep the order in which they closed.
    EventTally traceEvents;
    TimeCoverage coverage = std::move(gathered.Coverage());
    std::vector<StatementFigures*> eligible;
    for (RunFigures& run : runs) {
        for (StatementFigures& f : run.eligible) eligible.push_back(&f);
        traceEvents.Absorb(run.events);
        coverage.Absorb(std::move(run.coverage));
        AddTotals(t.nonRecursive, run.nonRecursive);
        AddTotals(t.recursive, run.recursive);
    }

    // Highest measure first; equal measures keep the order in which the statements closed. The
    // figures are large, so their measures and places are sorted and the figures are moved at
    // most once.
    std::vector<std::pair<double, size_t>> order(eligible.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = {eligible[i]->measure, i};
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    if (options.top != 0 && order.size() > options.top) order.resize(options.top);
    if (options.timeline) {
        // The timeline's statements take their spans along; the others' go with the gathered figures.
        for (size_t i = 0; i < order.size() && i < kChartStatements; ++i) {
            StatementFigures& f = *eligible[order[i].second];
            if (const GatheredFigures::Statement* g = gathered.Find(*f.statement)) {
                f.callSpans.assign(g->calls.begin(), g->calls.end());
                f.waitSpans.assign(g->waits.begin(), g->waits.end());
            }
        }
    }
    t.shown.Reserve(order.size());
    if (order.size() > eligible.size() / 2) {
        // Most are shown: the runs' figures are kept where they are.
        for (RunFigures& run : runs) t.shown.Keep(std::move(run.eligible));
        for (const auto& entry : order) t.shown.Add(eligible[entry.second]);
    } else {
        // A few are shown: they are moved out and the others let go with the runs.
        std::vector<StatementFigures> picked;
        picked.reserve(order.size());
        for (const auto& entry : order) picked.push_back(std::move(*eligible[entry.second]));
        for (StatementFigures& f : picked) t.shown.Add(&f);
        t.shown.Keep(std::move(picked));
    }
    runs.clear();

    EventKinds kinds;
    t.events = traceEvents.Take(kinds);
    for (const EventFigures& e : t.events) {
        if (!e.idle) t.nonIdleByClass[static_cast<size_t>(e.waitClass)] += e.totalEla;
    }
    t.hasTim = !coverage.Empty();
    t.firstTim = coverage.First();
    t.lastTim = coverage.Last();
    t.coveredTim = coverage.Covered();
    return t;
}

}  // namespace report
