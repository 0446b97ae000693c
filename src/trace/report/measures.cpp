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

// Measures ranked highest first; equal measures keep their places (ascending).
struct Ranked {
    double measure;
    uint32_t place;
};
bool RanksBefore(const Ranked& a, const Ranked& b) {
    return a.measure > b.measure || (a.measure == b.measure && a.place < b.place);
}

// What one run of consecutive statements gives.
struct RunFigures {
    std::vector<StatementFigures> eligible;  // in list order
    std::vector<Ranked> ranked;              // places in `eligible`, in the report's order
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
        run.ranked.push_back({f.measure, static_cast<uint32_t>(run.eligible.size())});
        run.eligible.push_back(std::move(f));
    }
    // Ranked here, while the run's figures are at hand, on the run's own thread.
    std::sort(run.ranked.begin(), run.ranked.end(), RanksBefore);
}

// The statements of every run in the report's order, at most `limit` (0: all). The runs' rankings,
// their places made places in the whole list, are merged two by two until one is left: each merge
// is a sequential pass, so this costs far less than ranking the whole list afresh.
std::vector<StatementFigures*> MergeRanked(std::vector<RunFigures>& runs, size_t limit) {
    size_t total = 0;
    for (const RunFigures& run : runs) total += run.ranked.size();
    std::vector<StatementFigures*> byPlace;  // the eligible statements in list order
    std::vector<Ranked> ranked;
    byPlace.reserve(total);
    ranked.reserve(total);
    std::vector<size_t> bounds{0};  // of the sorted stretches of `ranked`
    for (RunFigures& run : runs) {
        const auto base = static_cast<uint32_t>(byPlace.size());
        for (StatementFigures& f : run.eligible) byPlace.push_back(&f);
        for (const Ranked& r : run.ranked) ranked.push_back({r.measure, base + r.place});
        bounds.push_back(ranked.size());
    }
    std::vector<Ranked> merged(ranked.size());
    while (bounds.size() > 2) {
        std::vector<size_t> next{0};
        for (size_t b = 0; b + 1 < bounds.size(); b += 2) {
            const size_t mid = bounds[b + 1];
            const size_t end = b + 2 < bounds.size() ? bounds[b + 2] : mid;
            std::merge(ranked.begin() + static_cast<ptrdiff_t>(bounds[b]), ranked.begin() + static_cast<ptrdiff_t>(mid),
                       ranked.begin() + static_cast<ptrdiff_t>(mid), ranked.begin() + static_cast<ptrdiff_t>(end),
                       merged.begin() + static_cast<ptrdiff_t>(bounds[b]), RanksBefore);
            next.push_back(end);
        }
        ranked.swap(merged);
        bounds.swap(next);
    }
    if (limit != 0 && ranked.size() > limit) ranked.resize(limit);
    std::vector<StatementFigures*> order;
    order.reserve(ranked.size());
    for (const Ranked& r : ranked) order.push_back(byPlace[r.place]);
    return order;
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

    // The finished list is walked on this thread from both ends at once (a node at a time, each
    // long untouched, so two walks wait for memory side by side) while a thread adds in the rest
    // of the gathered log and then, with others, measures the statements already listed, a chunk
    // at a time.
    const auto& finished = parser.GetFinishedStatements();
    const size_t count = finished.size();
    t.statementCount = count;
    std::vector<const CTraceStatement*> statements(count);
    const size_t chunks = (count + kMeasureChunk - 1) / kMeasureChunk;
    std::vector<RunFigures> runs(chunks);
    std::atomic<size_t> front{0};      // statements[0, front) are filled in
    std::atomic<size_t> back{count};   // and statements[back, count)
    std::atomic<size_t> next{0};    // the next chunk to measure
    std::atomic<bool> tallied{false};  // the gathered figures are complete
    std::mutex mutex;
    std::condition_variable more;
    auto measure = [&] {
        for (size_t c; (c = next.fetch_add(1)) < chunks;) {
            const size_t begin = c * kMeasureChunk;
            const size_t end = std::min(count, begin + kMeasureChunk);
            auto ready = [&] {
                return tallied.load(std::memory_order_acquire) &&
                       (front.load(std::memory_order_acquire) >= end || back.load(std::memory_order_acquire) <= begin);
            };
            if (!ready()) {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock, ready);
            }
            MeasureRun(statements.data() + begin, statements.data() + end, gathered, options, divisor, runs[c]);
        }
    };
    std::vector<std::thread> workers;
    const size_t threads = std::min(RunCount(count), chunks);
    auto tallyThenMeasure = [&] {
        gathered.Tally();
        {
            std::lock_guard<std::mutex> lock(mutex);
            tallied.store(true, std::memory_order_release);
        }
        more.notify_all();
        measure();
    };
    if (threads > 1) workers.emplace_back(tallyThenMeasure);
    for (size_t w = 2; w < threads; ++w) workers.emplace_back(measure);
    // Tells the measuring threads of what is listed every chunk's worth of statements.
    auto publish = [&](size_t ahead, size_t behind) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            front.store(ahead, std::memory_order_release);
            back.store(behind, std::memory_order_release);
        }
        more.notify_all();
    };
    auto forward = finished.begin();
    auto backward = finished.end();
    size_t ahead = 0;
    size_t behind = count;
    while (ahead < behind) {
        statements[ahead++] = &*forward++;
        if (ahead < behind) statements[--behind] = &*--backward;
        if (ahead % kMeasureChunk == 0) publish(ahead, behind);
    }
    publish(count, count);
    if (threads <= 1) {
        gathered.Tally();
        tallied.store(true, std::memory_order_release);
    }
    measure();  // this thread takes what is left
    for (std::thread& w : workers) w.join();

    // Runs combined in order, so the statements keep the order in which they closed.
    EventTally traceEvents;
    TimeCoverage coverage = std::move(gathered.Coverage());
    size_t eligible = 0;
    for (RunFigures& run : runs) {
        eligible += run.eligible.size();
        traceEvents.Absorb(run.events);
        coverage.Absorb(std::move(run.coverage));
        AddTotals(t.nonRecursive, run.nonRecursive);
        AddTotals(t.recursive, run.recursive);
    }

    // Highest measure first; equal measures keep the order in which the statements closed. The
    // figures are large, so each run ranked its own and only their places are merged; the
    // figures are moved at most once.
    const std::vector<StatementFigures*> order = MergeRanked(runs, options.top);
    if (options.timeline) {
        // The timeline's statements take their spans along; the others' go with the gathered figures.
        for (size_t i = 0; i < order.size() && i < kChartStatements; ++i) {
            StatementFigures& f = *order[i];
            if (const GatheredFigures::Statement* g = gathered.Find(*f.statement)) {
                f.callSpans.assign(g->calls.begin(), g->calls.end());
                f.waitSpans.assign(g->waits.begin(), g->waits.end());
            }
        }
    }
    t.shown.Reserve(order.size());
    if (order.size() > eligible / 2) {
        // Most are shown: the runs' figures are kept where they are.
        for (RunFigures& run : runs) t.shown.Keep(std::move(run.eligible));
        for (StatementFigures* f : order) t.shown.Add(f);
    } else {
        // A few are shown: they are moved out and the others let go with the runs.
        std::vector<StatementFigures> picked;
        picked.reserve(order.size());
        for (StatementFigures* f : order) picked.push_back(std::move(*f));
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
