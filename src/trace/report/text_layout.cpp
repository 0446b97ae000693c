/*
 * Lays the whole report out as plain text: header facts, a section per shown statement, then
 * totals, events and time facts. Tables take two passes, one to find the column widths and one to
 * write the rows. Statement sections are formatted as pieces of their own with the final line ends
 * written at once, while the text around them goes into the tail with "\n" and is converted by
 * ReportText. With a sink, the caller still has to call Finish to get the last part out.
 */
#include "trace/report/text_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "trace/report/parallel_sections.h"
#include "trace/report/report_text.h"

namespace report {

namespace {

const std::string kHeavyRule(80, '=');

using Widths = std::array<size_t, Table::kMaxColumns>;

void AppendRule(std::string& out, const Widths& widths, size_t columns, std::string_view eol) {
    for (size_t c = 0; c < columns; ++c) {
        if (c != 0) out += "  ";
        out.append(widths[c], '-');
    }
    out += eol;
}

// Row `row` of the table, or its titles when `row` is kTitles. The last column, when
// left-aligned, is not padded (no trailing blanks). `plain`: no cell holds a "\n" that `eol`
// would replace, so the row is made room for once (blanks) and the cells copied into it.
constexpr size_t kTitles = static_cast<size_t>(-1);
// A row takes its widths, two blanks between columns and the line end: widths 10 and 8 with "\n"
// give 10 + 2 + 8 + 1 = 21 bytes. The table needs at least one column and at most kMaxColumns, the
// size of the arrays here.
void AppendRow(std::string& out, const Table& table, size_t row, const Widths& widths, std::string_view eol,
               bool plain) {
    const size_t columns = table.ColumnCount();
    std::string_view cells[Table::kMaxColumns];
    size_t width[Table::kMaxColumns];
    size_t length = eol.size() + 2 * (columns - 1);
    for (size_t c = 0; c < columns; ++c) {
        const Column& column = table.ColumnAt(c);
        cells[c] = row == kTitles ? column.title : table.Cell(row, c);
        width[c] = c + 1 == columns && !column.right ? cells[c].size() : std::max(widths[c], cells[c].size());
        length += width[c];
    }
    if (plain) {
        const size_t at = out.size();
        out.append(length, ' ');
        char* p = &out[at];
        for (size_t c = 0; c < columns; ++c) {
            if (c != 0) p += 2;
            const size_t cell = cells[c].size();
            // The blanks are in place already, so just the cell's bytes are copied; a
            // right-aligned cell of 3 in a width of 10 starts 7 in.
            std::memcpy(p + (table.ColumnAt(c).right ? width[c] - cell : 0), cells[c].data(), cell);
            p += width[c];
        }
        std::memcpy(p, eol.data(), eol.size());
        return;
    }
    // A "\n" in a cell grows to two bytes here, so the length above would be too short and the row
    // is built by appending.
    for (size_t c = 0; c < columns; ++c) {
        if (c != 0) out += "  ";
        const size_t fill = width[c] - cells[c].size();
        const bool right = table.ColumnAt(c).right;
        if (right) out.append(fill, ' ');
        AppendLines(out, cells[c], eol);
        if (!right) out.append(fill, ' ');
    }
    out += eol;
}

void AppendHeading(std::string& out, std::string_view heading, std::string_view eol) {
    out += kHeavyRule;
    out += eol;
    out += heading;
    out += eol;
    out += kHeavyRule;
    out += eol;
    out += eol;
}

// Line feeds at the end of the text are dropped first, so one blank line follows it however many
// there were.
void AppendSqlText(std::string& out, std::string_view text, std::string_view eol) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    AppendLines(out, text, eol);
    out += eol;
    out += eol;
}

// A statement's section, its lines ended with `eol`.
void AppendStatement(std::string& out, const TraceFigures& trace, const StatementFigures& s, std::string_view eol) {
    AppendHeading(out, "Statement " + std::to_string(s.rank) + " (sort measure " + Decimal2(s.measure) + ")", eol);
    AppendSqlText(out, s.sqlText, eol);
    AppendTextTable(out, CallGrid(trace, s.calls, s.total), eol);
    out += eol;
    AppendTextFacts(out, StatementFacts(s), eol);
    Table plan = PlanTable(*s.statement);
    if (!plan.Empty()) {
        out += eol;
        AppendTextTable(out, plan, eol);
    }
    if (!s.events.empty()) {
        out += eol;
        AppendTextTable(out, EventTable(trace, s.events, false), eol);
    }
    out += eol;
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

// Widths count bytes, and all rows are measured before the titles are written, since one long cell
// widens its whole column. A table with no rows still gets its titles and rule.
void AppendTextTable(std::string& out, const Table& table, std::string_view eol) {
    const size_t columns = table.ColumnCount();
    Widths widths{};
    for (size_t c = 0; c < columns; ++c) widths[c] = std::max(table.ColumnAt(c).minWidth, table.ColumnAt(c).title.size());
    const size_t rows = table.RowCount();
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], table.Cell(r, c).size());
    }
    const std::string_view cells = table.AllCells();
    // One search over all cells decides for the whole table; with a one-byte line end no cell
    // changes length, so the search is skipped.
    const bool plain = eol.size() == 1 || std::memchr(cells.data(), '\n', cells.size()) == nullptr;
    AppendRow(out, table, kTitles, widths, eol, plain);
    AppendRule(out, widths, columns, eol);
    for (size_t r = 0; r < rows; ++r) {
        if (r == table.ruleBefore) AppendRule(out, widths, columns, eol);
        AppendRow(out, table, r, widths, eol, plain);
    }
}

// Values line up two past the longest label: with labels of 5 and 12 bytes, the first gets a colon
// and 8 blanks, the second a colon and 1, and both values begin after 14 bytes.
void AppendTextFacts(std::string& out, const Facts& facts, std::string_view eol) {
    size_t width = 0;
    for (const auto& [label, value] : facts) width = std::max(width, label.size());
    for (const auto& [label, value] : facts) {
        out += label;
        out += ':';
        out.append(width - label.size() + 1, ' ');
        AppendLines(out, value, eol);
        out += eol;
    }
}

void WriteTextReport(const TraceFigures& trace, ReportText& text) {
    std::string* out = &text.Tail();  // the tail moves on after the sections
    const std::string_view eol = text.LineEnd();  // the sections' own
    *out += "TRACE REPORT\n\n";
    AppendTextFacts(*out, HeaderFacts(trace));
    *out += '\n';
    // The sections already have this text's line ends, as kOwn says; converting them again would
    // turn "\r\n" into "\r\r\n".
    AppendSections(
        text, trace.shown.size(), [&](size_t i) { return EstimateBytes(trace.shown[i]); },
        [&](size_t i, std::string& section) {
            PrefetchSections(trace.shown, i);
            AppendStatement(section, trace, trace.shown[i], eol);
        },
        kSectionBatchBytes, SectionLines::kOwn);
    // Adding pieces can grow the vector that holds the tail, so the pointer taken before the
    // sections may no longer be valid.
    out = &text.Tail();
    AppendHeading(*out, "TOTALS", "\n");
    AppendTotals(*out, trace, "OVERALL TOTALS FOR ALL NON-RECURSIVE STATEMENTS", trace.nonRecursive);
    AppendTotals(*out, trace, "OVERALL TOTALS FOR ALL RECURSIVE STATEMENTS", trace.recursive);
    AppendEvents(*out, trace, "WAITS OF THE WHOLE TRACE", false);
    AppendEvents(*out, trace, "IDLE WAITS OF THE WHOLE TRACE", true);
    AppendTextFacts(*out, TimeFacts(trace));
}

}  // namespace report
