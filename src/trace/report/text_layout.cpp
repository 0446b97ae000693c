#include "trace/report/text_layout.h"

#include <algorithm>
#include <array>

#include "trace/report/parallel_sections.h"

namespace report {

namespace {

const std::string kHeavyRule(80, '=');

void Pad(std::string& out, std::string_view cell, size_t width, bool right) {
    const size_t fill = width > cell.size() ? width - cell.size() : 0;
    if (right) out.append(fill, ' ');
    out.append(cell);
    if (!right) out.append(fill, ' ');
}

using Widths = std::array<size_t, Table::kMaxColumns>;

void AppendRule(std::string& out, const Widths& widths, size_t columns) {
    for (size_t c = 0; c < columns; ++c) {
        if (c != 0) out += "  ";
        out.append(widths[c], '-');
    }
    out += '\n';
}

// Row `row` of the table, or its titles when `row` is kTitles.
constexpr size_t kTitles = static_cast<size_t>(-1);
void AppendRow(std::string& out, const Table& table, size_t row, const Widths& widths) {
    const size_t columns = table.ColumnCount();
    for (size_t c = 0; c < columns; ++c) {
        if (c != 0) out += "  ";
        const Column& column = table.ColumnAt(c);
        const bool last = c + 1 == columns;
        // The last column, when left-aligned, is not padded (no trailing blanks).
        Pad(out, row == kTitles ? column.title : table.Cell(row, c), last && !column.right ? 0 : widths[c], column.right);
    }
    out += '\n';
}

void AppendHeading(std::string& out, std::string_view heading) {
    out += kHeavyRule;
    out += '\n';
    out += heading;
    out += '\n';
    out += kHeavyRule;
    out += "\n\n";
}

void AppendSqlText(std::string& out, std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    out += text;
    out += "\n\n";
}

void AppendStatement(std::string& out, const TraceFigures& trace, const StatementFigures& s) {
    AppendHeading(out, "Statement " + std::to_string(s.rank) + " (sort measure " +
                           Decimal2(s.measure) + ")");
    AppendSqlText(out, s.sqlText);
    AppendTextTable(out, CallGrid(trace, s.calls, s.total));
    out += '\n';
    AppendTextFacts(out, StatementFacts(s));
    Table plan = PlanTable(*s.statement);
    if (!plan.Empty()) {
        out += '\n';
        AppendTextTable(out, plan);
    }
    if (!s.events.empty()) {
        out += '\n';
        AppendTextTable(out, EventTable(trace, s.events, false));
    }
    out += '\n';
}

void AppendTotals(std::string& out, const TraceFigures& trace, std::string_view title, const TotalsFigures& totals) {
    out += title;
    out += " (" + CountOf(totals.statements, "statement") + ")\n\n";
    AppendTextTable(out, CallGrid(trace, totals.calls, totals.total));
    out += "\nMisses in library cache during parse: " + std::to_string(totals.calls[0].misses) + "\n\n";
}

void AppendEvents(std::string& out, const TraceFigures& trace, std::string_view title, bool idle) {
    std::vector<EventFigures> events = EventsOf(trace, idle);
    out += title;
    out += "\n\n";
    if (events.empty()) {
        out += "none\n\n";
        return;
    }
    AppendTextTable(out, EventTable(trace, events, true));
    out += '\n';
}

}  // namespace

void AppendTextTable(std::string& out, const Table& table) {
    const size_t columns = table.ColumnCount();
    Widths widths{};
    for (size_t c = 0; c < columns; ++c) widths[c] = std::max(table.ColumnAt(c).minWidth, table.ColumnAt(c).title.size());
    const size_t rows = table.RowCount();
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], table.Cell(r, c).size());
    }
    AppendRow(out, table, kTitles, widths);
    AppendRule(out, widths, columns);
    for (size_t r = 0; r < rows; ++r) {
        if (r == table.ruleBefore) AppendRule(out, widths, columns);
        AppendRow(out, table, r, widths);
    }
}

void AppendTextFacts(std::string& out, const Facts& facts) {
    size_t width = 0;
    for (const auto& [label, value] : facts) width = std::max(width, label.size());
    for (const auto& [label, value] : facts) {
        out += label;
        out += ':';
        out.append(width - label.size() + 1, ' ');
        out += value;
        out += '\n';
    }
}

void WriteTextReport(const TraceFigures& trace, ReportText& text) {
    std::string* out = &text.Tail();  // the tail moves on after the sections
    *out += "TRACE REPORT\n\n";
    AppendTextFacts(*out, HeaderFacts(trace));
    *out += '\n';
    AppendSections(
        text, trace.shown.size(), [&](size_t i) { return EstimateBytes(trace.shown[i]); },
        [&](size_t i, std::string& section) {
            if (i + 2 < trace.shown.size()) PrefetchSection(trace.shown[i + 2]);
            AppendStatement(section, trace, trace.shown[i]);
        });
    out = &text.Tail();
    AppendHeading(*out, "TOTALS");
    AppendTotals(*out, trace, "OVERALL TOTALS FOR ALL NON-RECURSIVE STATEMENTS", trace.nonRecursive);
    AppendTotals(*out, trace, "OVERALL TOTALS FOR ALL RECURSIVE STATEMENTS", trace.recursive);
    AppendEvents(*out, trace, "WAITS OF THE WHOLE TRACE", false);
    AppendEvents(*out, trace, "IDLE WAITS OF THE WHOLE TRACE", true);
    AppendTextFacts(*out, TimeFacts(trace));
}

}  // namespace report
