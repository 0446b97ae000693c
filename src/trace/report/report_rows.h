#pragma once
// What the report's tables and labelled lines hold, cell by cell, told to a layout's writer: the
// text layout collects the cells into a Table or Facts and pads them, the page writes each cell
// as it comes. Titles, labels, which facts are shown and how each cell is formatted are said here
// once for both.
//
// A writer `Cells` has, called in row order:
//   Row(bool total)          a row begins; `total`: the row set off by a rule
//   Label(string_view)       a labelled line's label, the report's own words; its value follows
//   Word(string_view)        a cell of the report's own words ("Parse", "total", a class name)
//   Text(string_view)        a cell of the trace's text (an event's name, a SQL id)
//   Indented(size_t, string_view)  a cell of the trace's text after that many blanks
//   Number(int64_t, string_view prefix = {})  a cell of the prefix, then the value's digits
//   Fixed(double)            a cell of the value as "%.2f"
//   EndRow()

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/report/measures.h"
#include "trace/report/statement_identity.h"

namespace report {

struct Column {
    std::string_view title;
    bool right = true;  // numbers: right-aligned
    size_t minWidth = 0;
};

inline constexpr std::string_view kCallNames[kCallKindCount] = {"Parse", "Execute", "Fetch"};
inline constexpr Column kCallColumns[] = {{"call", false, 7},  {"count", true, 7},   {"cpu", true, 9},
                                          {"elapsed", true, 9}, {"disk", true, 9},    {"query", true, 9},
                                          {"current", true, 9}, {"rows", true, 9}};
inline constexpr Column kPlanColumns[] = {{"Rows", true, 7}, {"Row Source Operation", false, 0}};
// The last, the wait class, only in the whole trace's tables.
inline constexpr Column kEventColumns[] = {{"Event waited on", false, 30}, {"Times waited", true, 12},
                                           {"Max. wait", true, 10},        {"Total waited", true, 12},
                                           {"Class", false, 0}};
inline constexpr size_t kEventColumnsWithoutClass = 4;

// The name of a wait class as the report prints it.
std::string_view WaitClassName(WaitClass waitClass);

// The depth of each row of a plan from its parent's. Plans are short, so the ids are looked
// up in a list, the first rows' kept without an allocation.
class PlanDepths {
public:
    bool Has(int32_t id) const { return Find(id) != nullptr; }
    // Adds row `id` under `pid` (at depth 0 when `pid` is no row's) and returns its depth.
    size_t Add(int32_t id, int32_t pid) {
        const Entry* parent = Find(pid);
        const Entry entry{id, parent == nullptr ? 0 : parent->depth + 1};
        if (count_ < kInline) {
            inline_[count_] = entry;
        } else {
            more_.push_back(entry);
        }
        ++count_;
        return entry.depth;
    }

private:
    struct Entry {
        int32_t id;
        size_t depth;
    };
    static constexpr size_t kInline = 32;

    const Entry* Find(int32_t id) const {
        const size_t inlined = count_ < kInline ? count_ : kInline;
        for (size_t i = 0; i < inlined; ++i) {
            if (inline_[i].id == id) return &inline_[i];
        }
        for (const Entry& entry : more_) {
            if (entry.id == id) return &entry;
        }
        return nullptr;
    }

    std::array<Entry, kInline> inline_;
    std::vector<Entry> more_;
    size_t count_ = 0;
};

template <class Cells>
void CallRow(Cells& cells, const TraceFigures& trace, std::string_view name, const CallTotals& c, bool total) {
    cells.Row(total);
    cells.Word(name);
    cells.Number(c.count);
    cells.Fixed(trace.Seconds(c.cpu));
    cells.Fixed(trace.Seconds(c.elapsed));
    cells.Number(c.disk);
    cells.Number(c.query);
    cells.Number(c.current);
    cells.Number(c.rows);
    cells.EndRow();
}

// Rows of kCallColumns: Parse, Execute, Fetch and the total.
template <class Cells>
void CallRows(Cells& cells, const TraceFigures& trace, const CallFigures (&calls)[kCallKindCount],
              const CallTotals& total) {
    for (size_t k = 0; k < kCallKindCount; ++k) CallRow(cells, trace, kCallNames[k], calls[k].totals, false);
    CallRow(cells, trace, "total", total, true);
}

// A statement's labelled lines: parsing user, depth, identifiers where known, misses, optimizer
// goal, and its parse error if it has one.
template <class Cells>
void StatementFactRows(Cells& cells, const StatementFigures& s) {
    auto number = [&cells](std::string_view label, int64_t value, std::string_view prefix = {}) {
        cells.Row(false);
        cells.Label(label);
        cells.Number(value, prefix);
        cells.EndRow();
    };
    number("Parsing user id", s.uid);
    number("Depth", s.depth);
    for (const IdentityField& field : IdentityFields()) {
        IdentityBuffer buf;
        const std::string_view value = field.value(s, buf);
        if (value.empty()) continue;
        cells.Row(false);
        cells.Label(field.label);
        cells.Text(value);
        cells.EndRow();
    }
    number("Misses in library cache during parse", s.calls[0].misses);
    number("Misses in library cache during execute", s.calls[1].misses);
    cells.Row(false);
    cells.Label("Optimizer goal");
    cells.Word(OptimizerGoalName(s.optimizerGoal));
    cells.EndRow();
    if (s.statement->isParseError) number("Parse error", s.statement->parseError.err, "ORA-");
}

// Rows of kPlanColumns: the first execution plan of a statement (a merged statement holds a plan
// per closing; the first ends where an id comes again), each operation indented by its depth.
template <class Cells>
void PlanRows(Cells& cells, const CTraceStatement& statement) {
    PlanDepths depths;
    for (const StatRecord& row : statement.stats) {
        if (depths.Has(row.id)) break;
        const size_t depth = depths.Add(row.id, row.pid);
        cells.Row(false);
        cells.Number(row.cnt);
        cells.Indented(depth, row.op);
        cells.EndRow();
    }
}

// Rows of kEventColumns: events with times waited, max wait and total waited, and with
// `withClass` the wait class.
template <class Cells>
void EventRows(Cells& cells, const TraceFigures& trace, const std::vector<EventFigures>& events, bool withClass) {
    for (const EventFigures& e : events) {
        cells.Row(false);
        cells.Text(e.name);
        cells.Number(e.count);
        cells.Fixed(trace.Seconds(static_cast<double>(e.maxEla)));
        cells.Fixed(trace.Seconds(static_cast<double>(e.totalEla)));
        if (withClass) cells.Word(WaitClassName(e.waitClass));
        cells.EndRow();
    }
}

}  // namespace report
