#include "trace/report/measures.h"

#include <algorithm>
#include <unordered_map>

#include "trace/report/idle_events.h"
#include "trace/report/time_coverage.h"

namespace report {

namespace {

template <class Records>
void AddCalls(CallFigures& figures, const Records& records) {
    for (const CallRecord& r : records) {
        if (r.mis > 0) figures.misses += r.mis;
    }
}

// The call figures and depth of one statement; waits and events come later.
StatementFigures CallFiguresOf(const CTraceStatement& s, const ReportOptions& options, double divisor) {
    StatementFigures f;
    f.statement = &s;
    f.sqlText = SqlTextOf(s);
    f.uid = s.isParseError ? s.parseError.uid : s.pic.uid;
    f.depth = s.isParseError ? s.parseError.dep : s.pic.dep;
    f.calls[0].totals = s.parseTotals;
    f.calls[1].totals = s.execTotals;
    f.calls[2].totals = s.fetchTotals;
    AddCalls(f.calls[0], s.parses);
    AddCalls(f.calls[1], s.execs);
    AddCalls(f.calls[2], s.fetches);
    for (const CallFigures& c : f.calls) f.total.Add(c.totals);
    f.optimizerGoal = s.execs.empty() ? -1 : s.execs.front().og;
    f.measure = SortMeasure(options.sortKeys, f.calls, divisor);
    return f;
}

void AddEvent(EventFigures& e, const WaitRecord& w) {
    ++e.count;
    e.maxEla = std::max(e.maxEla, w.ela);
    e.totalEla += w.ela;
}

void SortEvents(std::vector<EventFigures>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const EventFigures& a, const EventFigures& b) { return a.totalEla > b.totalEla; });
}

// Waits by event name. Wait names are stored once per distinct text, so the text's address
// finds its entry; texts at different addresses are merged by their bytes at the end.
class EventTally {
public:
    void Add(const WaitRecord& w) {
        auto [it, fresh] = byText_.try_emplace(Key{w.nam.data(), w.nam.size()}, events_.size());
        if (fresh) events_.push_back(EventFigures{w.nam});
        AddEvent(events_[it->second], w);
    }

    std::vector<EventFigures> Take() {
        std::unordered_map<std::string_view, size_t> byName;
        std::vector<EventFigures> merged;
        for (const EventFigures& e : events_) {
            auto [it, fresh] = byName.try_emplace(e.name, merged.size());
            if (fresh) {
                merged.push_back(e);
                merged.back().waitClass = ClassifyWait(e.name);
                merged.back().idle = IsIdleEvent(e.name);
                continue;
            }
            EventFigures& m = merged[it->second];
            m.count += e.count;
            m.maxEla = std::max(m.maxEla, e.maxEla);
            m.totalEla += e.totalEla;
        }
        SortEvents(merged);
        return merged;
    }

private:
    struct Key {
        const char* data;
        size_t size;
        bool operator==(const Key& o) const { return data == o.data && size == o.size; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<const void*>{}(k.data) ^ k.size; }
    };
    std::unordered_map<Key, size_t, KeyHash> byText_;
    std::vector<EventFigures> events_;
};

void AddTotals(TotalsFigures& totals, const StatementFigures& f) {
    ++totals.statements;
    for (size_t k = 0; k < kCallKindCount; ++k) {
        totals.calls[k].totals.Add(f.calls[k].totals);
        totals.calls[k].misses += f.calls[k].misses;
    }
    totals.total.Add(f.total);
}

template <class Records>
void CoverCalls(TimeCoverage& coverage, const Records& records) {
    for (const CallRecord& r : records) {
        if (r.tim == 0) continue;  // no tim on the line
        coverage.Add(r.e > 0 ? r.tim - r.e : r.tim, r.tim);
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

TraceFigures MeasureTrace(const CTraceParser& parser, std::vector<std::string> traceFiles,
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

    EventTally traceEvents;
    TimeCoverage coverage;
    std::vector<StatementFigures> eligible;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) {
        ++t.statementCount;
        StatementFigures f = CallFiguresOf(s, options, divisor);
        for (const WaitRecord& w : s.waits) {
            f.waitTotal += w.ela;
            traceEvents.Add(w);
            if (w.tim != 0) coverage.Add(w.tim, w.tim + std::max<int64_t>(w.ela, 0));
        }
        CoverCalls(coverage, s.parses);
        CoverCalls(coverage, s.execs);
        CoverCalls(coverage, s.fetches);
        const int64_t openedAt = s.isParseError ? s.parseError.tim : s.pic.tim;
        if (openedAt != 0) coverage.Add(openedAt, openedAt);
        AddTotals(f.depth > 0 ? t.recursive : t.nonRecursive, f);
        if (f.depth > 0 && !options.includeRecursive) continue;
        eligible.push_back(std::move(f));
    }

    // Highest measure first; equal measures keep the order in which the statements closed.
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const StatementFigures& a, const StatementFigures& b) { return a.measure > b.measure; });
    if (options.top != 0 && eligible.size() > options.top) eligible.resize(options.top);
    for (size_t i = 0; i < eligible.size(); ++i) {
        StatementFigures& f = eligible[i];
        f.rank = i + 1;
        EventTally own;
        for (const WaitRecord& w : f.statement->waits) own.Add(w);
        f.events = own.Take();
    }
    t.shown = std::move(eligible);

    t.events = traceEvents.Take();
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
