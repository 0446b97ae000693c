#include "trace/report/report_tables.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/files/utf8_cut.h"
#include "trace/document/fixed_point.h"
#include "trace/report/statement_identity.h"

namespace report {

namespace {

constexpr std::string_view kCallNames[kCallKindCount] = {"Parse", "Execute", "Fetch"};
constexpr std::string_view kWaitClassNames[kWaitClassCount] = {"Network", "I/O", "Buffer", "Lock", "Latch", "Other"};

constexpr Column kCallColumns[] = {{"call", false, 7},  {"count", true, 7},   {"cpu", true, 9},
                                   {"elapsed", true, 9}, {"disk", true, 9},    {"query", true, 9},
                                   {"current", true, 9}, {"rows", true, 9}};
constexpr Column kPlanColumns[] = {{"Rows", true, 7}, {"Row Source Operation", false, 0}};
constexpr Column kEventColumns[] = {{"Event waited on", false, 30}, {"Times waited", true, 12},
                                    {"Max. wait", true, 10},        {"Total waited", true, 12},
                                    {"Class", false, 0}};

std::string Fixed(double v) {
    Fixed2Buffer buf;
    return std::string(FormatFixed2(v, buf));
}

void AddSeconds(Table& t, const TraceFigures& trace, double traceUnits) {
    Fixed2Buffer buf;
    t.AddCell(FormatFixed2(trace.Seconds(traceUnits), buf));
}

void AddCallRow(Table& t, const TraceFigures& trace, std::string_view name, const CallTotals& c) {
    t.AddCell(name);
    t.AddNumber(c.count);
    AddSeconds(t, trace, c.cpu);
    AddSeconds(t, trace, c.elapsed);
    t.AddNumber(c.disk);
    t.AddNumber(c.query);
    t.AddNumber(c.current);
    t.AddNumber(c.rows);
}

}  // namespace

void Table::AddNumber(int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AddCell(std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string Seconds(const TraceFigures& trace, double traceUnits) { return Fixed(trace.Seconds(traceUnits)); }

std::string Decimal2(double value) { return Fixed(value); }

std::string CountOf(size_t n, std::string_view thing) {
    return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string_view WaitClassName(WaitClass waitClass) { return kWaitClassNames[static_cast<size_t>(waitClass)]; }

Facts HeaderFacts(const TraceFigures& trace) {
    std::string files;
    for (const std::string& f : trace.traceFiles) {
        if (!files.empty()) files += ", ";
        files += f;
    }
    const bool micro = trace.timeDivisor == 1000000;
    std::string statements = std::to_string(trace.shown.size()) + " shown of " + CountOf(trace.statementCount, "statement");
    if (!trace.includeRecursive) statements += ", recursive statements left out";
    return {
        {"Trace files", files},
        {"Release", micro ? "9 or later" : "8 or earlier"},
        {"Time unit", micro ? "microseconds (1/1000000 s)" : "centiseconds (1/100 s)"},
        {"Session time", trace.sessionTime.empty() ? std::string("unknown") : trace.sessionTime},
        {"Span of tim", trace.hasTim ? std::to_string(trace.firstTim) + " to " + std::to_string(trace.lastTim) + " (" +
                                           Seconds(trace, static_cast<double>(trace.lastTim - trace.firstTim)) + " s)"
                                     : std::string("no tim")},
        {"Sorted by", SortKeyNames(trace.sortKeys)},
        {"Statements", statements},
    };
}

Table CallGrid(const TraceFigures& trace, const CallFigures (&calls)[kCallKindCount], const CallTotals& total) {
    Table t(kCallColumns, std::size(kCallColumns));
    t.Reserve(kCallKindCount + 1, 256);
    for (size_t k = 0; k < kCallKindCount; ++k) AddCallRow(t, trace, kCallNames[k], calls[k].totals);
    t.ruleBefore = kCallKindCount;
    AddCallRow(t, trace, "total", total);
    return t;
}

Facts StatementFacts(const StatementFigures& s) {
    Facts facts = {{"Parsing user id", std::to_string(s.uid)}, {"Depth", std::to_string(s.depth)}};
    for (const IdentityField& field : IdentityFields()) {
        if (auto value = field.value(s)) facts.emplace_back(field.label, *value);
    }
    facts.emplace_back("Misses in library cache during parse", std::to_string(s.calls[0].misses));
    facts.emplace_back("Misses in library cache during execute", std::to_string(s.calls[1].misses));
    facts.emplace_back("Optimizer goal", std::string(OptimizerGoalName(s.optimizerGoal)));
    if (s.statement->isParseError) facts.emplace_back("Parse error", "ORA-" + std::to_string(s.statement->parseError.err));
    return facts;
}

Table PlanTable(const CTraceStatement& statement) {
    Table t(kPlanColumns, std::size(kPlanColumns));
    // A merged statement holds a plan per closing; the first one ends where an id comes again.
    // Plans are short, so ids are looked up in a list.
    std::vector<std::pair<int32_t, size_t>> depthById;
    auto find = [&](int32_t id) {
        for (const auto& entry : depthById) {
            if (entry.first == id) return &entry;
        }
        return static_cast<const std::pair<int32_t, size_t>*>(nullptr);
    };
    for (const StatRecord& row : statement.stats) {
        if (find(row.id) != nullptr) break;
        const auto* parent = find(row.pid);
        const size_t depth = parent == nullptr ? 0 : parent->second + 1;
        depthById.emplace_back(row.id, depth);
        t.AddNumber(row.cnt);
        t.Text().append(depth, ' ');
        t.Text() += row.op;
        t.EndCell();
    }
    return t;
}

Table EventTable(const TraceFigures& trace, const std::vector<EventFigures>& events, bool withClass) {
    Table t(kEventColumns, withClass ? 5 : 4);
    t.Reserve(events.size(), events.size() * 64);
    for (const EventFigures& e : events) {
        t.AddCell(e.name);
        t.AddNumber(e.count);
        AddSeconds(t, trace, static_cast<double>(e.maxEla));
        AddSeconds(t, trace, static_cast<double>(e.totalEla));
        if (withClass) t.AddCell(WaitClassName(e.waitClass));
    }
    return t;
}

std::vector<EventFigures> EventsOf(const TraceFigures& trace, bool idle) {
    std::vector<EventFigures> out;
    for (const EventFigures& e : trace.events) {
        if (e.idle == idle) out.push_back(e);
    }
    return out;
}

Facts TimeFacts(const TraceFigures& trace) {
    if (!trace.hasTim) return {{"Time not accounted for", "no tim in the trace"}};
    return {
        {"Span of tim", Seconds(trace, static_cast<double>(trace.lastTim - trace.firstTim)) + " s"},
        {"Covered by calls and waits", Seconds(trace, static_cast<double>(trace.coveredTim)) + " s"},
        {"Time not accounted for", Seconds(trace, static_cast<double>(trace.Unaccounted())) + " s"},
    };
}

std::string Headline(std::string_view sqlText, size_t max) {
    std::string line;
    line.reserve(std::min(sqlText.size(), max + 1));
    bool blank = false;
    for (char c : sqlText) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
        if (line.size() > max) break;  // the cut depends on the first max + 1 bytes only
    }
    if (line.size() <= max) return line;
    return std::string(platform::CharacterPrefix(line, max)) + "...";
}

size_t EstimateBytes(const StatementFigures& s) {
    // A merged statement holds a plan per closing and shows the first: count a short plan.
    const size_t planRows = std::min<size_t>(s.statRows, 24);
    return 2400 + 2 * s.sqlText.size() + 120 * planRows + 100 * s.events.size();
}

void PrefetchSection(const StatementFigures& s) {
    __builtin_prefetch(s.statement);
    __builtin_prefetch(&s.statement->stats);
    __builtin_prefetch(s.sqlText.data());
}

std::string SectionId(const StatementFigures& statement) { return "s" + std::to_string(statement.rank); }

}  // namespace report
