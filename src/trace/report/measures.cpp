#include "trace/report/measures.h"

#include <algorithm>
#include <unordered_map>

#include "trace/report/idle_events.h"
#include "trace/report/parallel_sections.h"
#include "trace/report/time_coverage.h"

namespace report {

namespace {

// A call kind's misses and the intervals of its calls, in one walk over its records.
template <class Records>
void WalkCalls(CallFigures& figures, TimeCoverage& coverage, const Records& records) {
    for (const CallRecord& r : records) {
        if (r.mis > 0) figures.misses += r.mis;
        if (r.tim != 0) coverage.Add(r.e > 0 ? r.tim - r.e : r.tim, r.tim);  // tim 0: none on the line
    }
}

// The call figures and depth of one statement, its calls added to `coverage`; waits and events
// come later.
StatementFigures CallFiguresOf(const CTraceStatement& s, const ReportOptions& options, double divisor,
                               TimeCoverage& coverage) {
    StatementFigures f;
    f.statement = &s;
    f.sqlText = SqlTextOf(s);
    f.uid = s.isParseError ? s.parseError.uid : s.pic.uid;
    f.depth = s.isParseError ? s.parseError.dep : s.pic.dep;
    f.calls[0].totals = s.parseTotals;
    f.calls[1].totals = s.execTotals;
    f.calls[2].totals = s.fetchTotals;
    WalkCalls(f.calls[0], coverage, s.parses);
    WalkCalls(f.calls[1], coverage, s.execs);
    WalkCalls(f.calls[2], coverage, s.fetches);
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

void AddEvent(EventFigures& e, const EventFigures& more) {
    e.count += more.count;
    e.maxEla = std::max(e.maxEla, more.maxEla);
    e.totalEla += more.totalEla;
}

void SortEvents(std::vector<EventFigures>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const EventFigures& a, const EventFigures& b) { return a.totalEla > b.totalEla; });
}

// Names are usually stored once per distinct text, so a text's address is a cheap key; equal
// texts at different addresses just take one entry each.
struct NameKey {
    const char* data;
    size_t size;
    bool operator==(const NameKey& o) const { return data == o.data && size == o.size; }
};
struct NameKeyHash {
    size_t operator()(const NameKey& k) const { return std::hash<const void*>{}(k.data) ^ k.size; }
};

// The class and idleness of each wait name, looked up once per name.
class EventKinds {
public:
    void Fill(EventFigures& e) {
        auto [it, fresh] = kinds_.try_emplace(NameKey{e.name.data(), e.name.size()});
        if (fresh) it->second = {ClassifyWait(e.name), IsIdleEvent(e.name)};
        e.waitClass = it->second.first;
        e.idle = it->second.second;
    }

private:
    std::unordered_map<NameKey, std::pair<WaitClass, bool>, NameKeyHash> kinds_;
};

// Waits by event name. A statement waits on few events, so a short list is searched in place;
// only a long one (the whole trace's) gets an index.
class EventTally {
public:
    template <class More>  // a WaitRecord or EventFigures
    void Add(std::string_view name, const More& more) {
        AddEvent(events_[Find(name)], more);
    }
    void Add(const WaitRecord& w) { Add(w.nam, w); }
    void Absorb(const EventTally& other) {
        for (const EventFigures& e : other.events_) Add(e.name, e);
    }

    // The events, those of equal names at different addresses merged, highest total first.
    std::vector<EventFigures> Take(EventKinds& kinds) {
        EventTally byName;
        byName.byBytes_ = true;
        for (const EventFigures& e : events_) byName.Add(e.name, e);
        for (EventFigures& e : byName.events_) kinds.Fill(e);
        SortEvents(byName.events_);
        return std::move(byName.events_);
    }

private:
    static constexpr size_t kSearched = 16;  // longer lists get an index

    bool Same(const EventFigures& e, std::string_view name) const {
        return byBytes_ ? e.name == name : (e.name.data() == name.data() && e.name.size() == name.size());
    }

    size_t Find(std::string_view name) {
        if (last_ < events_.size() && Same(events_[last_], name)) return last_;  // waits come in runs
        if (index_.empty()) {
            for (size_t i = 0; i < events_.size(); ++i) {
                if (Same(events_[i], name)) return last_ = i;
            }
            events_.push_back(EventFigures{name});
            if (events_.size() > kSearched) {
                for (size_t i = 0; i < events_.size(); ++i) index_.emplace(events_[i].name, i);
            }
            return last_ = events_.size() - 1;
        }
        // An index by bytes serves both kinds of tally: equal addresses have equal bytes.
        auto [it, fresh] = index_.try_emplace(name, events_.size());
        if (fresh) events_.push_back(EventFigures{name});
        return last_ = it->second;
    }

    bool byBytes_ = false;  // names compared by their bytes, not by where they are stored
    size_t last_ = 0;
    std::vector<EventFigures> events_;
    std::unordered_map<std::string_view, size_t> index_;
};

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

void MeasureRun(const CTraceStatement* const* begin, const CTraceStatement* const* end, const ReportOptions& options,
                double divisor, RunFigures& run) {
    size_t records = 0;
    for (auto p = begin; p != end; ++p) {
        records += (*p)->waits.size() + (*p)->parses.size() + (*p)->execs.size() + (*p)->fetches.size();
    }
    run.coverage.Reserve(records);
    run.eligible.reserve(static_cast<size_t>(end - begin));
    EventKinds kinds;
    for (auto p = begin; p != end; ++p) {
        const CTraceStatement& s = **p;
        StatementFigures f = CallFiguresOf(s, options, divisor, run.coverage);
        EventTally own;
        for (const WaitRecord& w : s.waits) {
            f.waitTotal += w.ela;
            own.Add(w);
            if (w.tim != 0) run.coverage.Add(w.tim, w.tim + std::max<int64_t>(w.ela, 0));
        }
        run.events.Absorb(own);
        f.events = own.Take(kinds);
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

    std::vector<const CTraceStatement*> statements;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) statements.push_back(&s);
    t.statementCount = statements.size();
    std::vector<RunFigures> runs(RunCount(statements.size()));
    auto records = [&](size_t i) {
        const CTraceStatement& s = *statements[i];
        return s.waits.size() + s.parses.size() + s.execs.size() + s.fetches.size();
    };
    ForEachRun(statements.size(), records, [&](size_t run, size_t begin, size_t end) {
        MeasureRun(statements.data() + begin, statements.data() + end, options, divisor, runs[run]);
    });

    // Runs combined in order, so the statements keep the order in which they closed.
    EventTally traceEvents;
    TimeCoverage coverage;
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
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (options.top != 0 && order.size() > options.top) order.resize(options.top);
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
