#include "trace/report/html_layout.h"

#include <charconv>
#include <cstring>

#include "trace/document/fixed_point.h"

#include "trace/report/parallel_sections.h"
#include "trace/report/report_text.h"
#include "trace/report/report_tables.h"
#include "trace/report/statement_bars_chart.h"
#include "trace/report/timeline_chart.h"
#include "trace/report/wait_share_chart.h"
#include "trace/report/escaped_text.h"

namespace report {

namespace {

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;font-size:13px;color:#222;margin:16px 24px;max-width:1000px}"
    "h1{font-size:20px}h2{font-size:16px;border-bottom:2px solid #446;padding-bottom:2px;margin-top:28px}"
    "h3{font-size:14px;margin:18px 0 6px}"
    "table{border-collapse:collapse;margin:6px 0}td,th{padding:2px 8px;border-bottom:1px solid #ddd;"
    "vertical-align:top}th{background:#eef;text-align:left}"
    // A right-aligned column is named once by its table's class rN, not by each of its cells.
    ".r1 td:nth-child(1),.r2 td:nth-child(2),.r3 td:nth-child(3),.r4 td:nth-child(4),"
    ".r5 td:nth-child(5),.r6 td:nth-child(6),.r7 td:nth-child(7),.r8 td:nth-child(8),th.num{"
    "text-align:right;font-variant-numeric:tabular-nums}tr.total td{border-top:2px solid #446;font-weight:bold}"
    "table.facts th{background:none;font-weight:normal;color:#555}"
    "pre.sql{background:#f6f6f0;border-left:3px solid #aa8;padding:6px 10px;white-space:pre-wrap;"
    "word-break:break-word}"
    "td.op{font-family:monospace;white-space:pre}"
    "section.statement{border-top:1px solid #99a;margin-top:18px}"
    "svg.chart{display:block;margin:10px 0 18px;font-size:11px}"
    "svg .heading{font-size:13px;font-weight:bold}svg .label{fill:#224}svg a .label{fill:#225;"
    "text-decoration:underline}svg .value,svg .legend{fill:#333}"
    "svg .cpu{fill:#3b6fb6}svg .ela{fill:#e0a030}svg .wait{fill:#c0392b}"
    "svg .call{fill:#3b6fb6}svg .lane{fill:#f2f2f6}svg .axis{stroke:#666;stroke-width:1}"
    "svg .class0{fill:#4e79a7}svg .class1{fill:#f28e2b}svg .class2{fill:#59a14f}"
    "svg .class3{fill:#e15759}svg .class4{fill:#b07aa1}svg .class5{fill:#9c755f}"
    "a{color:#225}"
    "@media print{body{margin:0}section.statement{page-break-inside:avoid}}";

// About how many bytes the charts take.
constexpr size_t kChartBytes = 64 * 1024;

void Escaped(std::string& out, std::string_view text, std::string_view eol = "\n") { AppendEscaped(out, text, eol); }

void Element(std::string& out, std::string_view tag, std::string_view text) {
    out += '<';
    out += tag;
    out += '>';
    Escaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

void AppendFacts(std::string& out, const Facts& facts, std::string_view eol = "\n") {
    out += "<table class=\"facts\">";
    out += eol;
    for (const auto& [label, value] : facts) {
        out += "<tr><th>";
        Escaped(out, label, eol);
        out += "</th><td>";
        Escaped(out, value, eol);
        out += "</td></tr>";
        out += eol;
    }
    out += "</table>";
    out += eol;
}

constexpr std::string_view kRowOpen = "<tr>";
constexpr std::string_view kTotalRowOpen = "<tr class=\"total\">";
constexpr std::string_view kCell = "<td>";
constexpr std::string_view kClassedCell = "<td class=\"";  // the class, then kClassedCellEnd
constexpr std::string_view kClassedCellEnd = "\">";
constexpr std::string_view kCellEnd = "</td>";
constexpr std::string_view kRowEnd = "</tr>";

// Row `r` of a table: a right-aligned column holds numbers the report formatted, with nothing
// to escape (its alignment is the table's, see TableOpen); the last column, when left-aligned,
// may have a class of its own.
void AppendRow(std::string& out, const Table& table, size_t r, std::string_view eol, std::string_view lastColumnClass) {
    const size_t columns = table.ColumnCount();
    out += r == table.ruleBefore ? kTotalRowOpen : kRowOpen;
    for (size_t c = 0; c < columns; ++c) {
        const bool right = table.ColumnAt(c).right;
        if (!right && c + 1 == columns && !lastColumnClass.empty()) {
            out += kClassedCell;
            out += lastColumnClass;
            out += kClassedCellEnd;
        } else {
            out += kCell;
        }
        if (right) {
            out += table.Cell(r, c);
        } else {
            Escaped(out, table.Cell(r, c), eol);
        }
        out += kCellEnd;
    }
    out += kRowEnd;
    out += eol;
}

// AppendRow of a row none of whose cells needs escaping, made room for once and copied in
// (tables are most of the page); false, with nothing appended, for any other row.
bool AppendPlainRow(std::string& out, const Table& table, size_t r, std::string_view eol,
                    std::string_view lastColumnClass) {
    const size_t columns = table.ColumnCount();
    std::string_view cells[Table::kMaxColumns];
    const bool classed = !lastColumnClass.empty() && !table.ColumnAt(columns - 1).right;
    size_t length = (r == table.ruleBefore ? kTotalRowOpen : kRowOpen).size() + kRowEnd.size() + eol.size();
    for (size_t c = 0; c < columns; ++c) {
        cells[c] = table.Cell(r, c);
        if (!table.ColumnAt(c).right && !PassesUnescaped(cells[c])) return false;
        length += cells[c].size() + kCellEnd.size() + kCell.size();
    }
    if (classed) length += kClassedCell.size() + lastColumnClass.size() + kClassedCellEnd.size() - kCell.size();
    const size_t at = out.size();
    out.resize(at + length);
    char* p = &out[at];
    auto put = [&p](std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
    };
    put(r == table.ruleBefore ? kTotalRowOpen : kRowOpen);
    for (size_t c = 0; c < columns; ++c) {
        if (c + 1 == columns && classed) {
            put(kClassedCell);
            put(lastColumnClass);
            put(kClassedCellEnd);
        } else {
            put(kCell);
        }
        put(cells[c]);
        put(kCellEnd);
    }
    put(kRowEnd);
    put(eol);
    return true;
}

// A grid's opening tag, its class naming each right-aligned column (r1 to r8).
static_assert(Table::kMaxColumns <= 8, "the style names columns r1 to r8");
void TableOpen(std::string& out, const Table& table) {
    out += "<table class=\"grid";
    for (size_t c = 0; c < table.ColumnCount(); ++c) {
        if (!table.ColumnAt(c).right) continue;
        out += " r";
        out += static_cast<char>('1' + c);
    }
    out += "\">";
}

void AppendTable(std::string& out, const Table& table, std::string_view eol, std::string_view lastColumnClass = {}) {
    const size_t columns = table.ColumnCount();
    TableOpen(out, table);
    out += eol;
    out += "<thead><tr>";
    for (size_t c = 0; c < columns; ++c) {
        out += table.ColumnAt(c).right ? "<th class=\"num\">" : "<th>";
        Escaped(out, table.ColumnAt(c).title, eol);
        out += "</th>";
    }
    out += "</tr></thead>";
    out += eol;
    out += "<tbody>";
    out += eol;
    const size_t rows = table.RowCount();
    for (size_t r = 0; r < rows; ++r) {
        if (!AppendPlainRow(out, table, r, eol, lastColumnClass)) AppendRow(out, table, r, eol, lastColumnClass);
    }
    out += "</tbody>";
    out += eol;
    out += "</table>";
    out += eol;
}

// The list of the shown statements with their measures, each leading to its section: its
// heading, a row per statement, its end.
void AppendStatementListHead(std::string& out, const TraceFigures& trace) {
    out += "<h2 id=\"statements\">Statements by ";
    Escaped(out, SortKeyNames(trace.sortKeys));
    out += "</h2>\n<table class=\"grid r1 r2 r3 r4 r5 r6\" id=\"statement-list\">\n<thead><tr><th class=\"num\">#</th>"
           "<th class=\"num\">measure</th><th class=\"num\">cpu</th><th class=\"num\">elapsed</th>"
           "<th class=\"num\">wait</th><th class=\"num\">depth</th><th>SQL text</th></tr></thead>\n<tbody>\n";
}

void AppendStatementListRow(std::string& out, const TraceFigures& trace, const StatementFigures& s,
                            std::string_view eol) {
    // Numbers formatted straight into the row: the list has a row per statement.
    char digits[24];
    auto number = [&](int64_t value) {
        out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    };
    auto fixed = [&](double value) {
        Fixed2Buffer buf;
        out += FormatFixed2(value, buf);
    };
    out += "<tr><td>";
    number(static_cast<int64_t>(s.rank));
    out += "</td><td>";
    fixed(s.measure);
    out += "</td><td>";
    fixed(trace.Seconds(s.total.cpu));
    out += "</td><td>";
    fixed(trace.Seconds(s.total.elapsed));
    out += "</td><td>";
    fixed(trace.Seconds(static_cast<double>(s.waitTotal)));
    out += "</td><td>";
    number(s.depth);
    out += "</td><td><a href=\"#s";
    number(static_cast<int64_t>(s.rank));
    out += "\">";
    Escaped(out, Headline(s.sqlText, 90), eol);
    out += "</a></td></tr>";
    out += eol;
}

// The end of the list, the charts and the heading of the statements' sections.
void AppendCharts(std::string& out, const TraceFigures& trace) {
    out += "</tbody>\n</table>\n";
    out += "<h2 id=\"charts\">Charts</h2>\n";
    WriteStatementBarsChart(out, trace);
    WriteWaitShareChart(out, trace);
    WriteTimelineChart(out, trace);
    out += "<h2 id=\"details\">Statement details</h2>\n";
}

// A statement's section, its lines ended with `eol`.
void AppendStatement(std::string& out, const TraceFigures& trace, const StatementFigures& s, std::string_view eol) {
    out += "<section class=\"statement\" id=\"" + SectionId(s) + "\">";
    out += eol;
    out += "<h3>Statement " + std::to_string(s.rank) + " <small>(measure " + Decimal2(s.measure) + ")</small></h3>";
    out += eol;
    out += "<pre class=\"sql\">";
    std::string_view text = s.sqlText;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    Escaped(out, text, eol);
    out += "</pre>";
    out += eol;
    AppendTable(out, CallGrid(trace, s.calls, s.total), eol);
    AppendFacts(out, StatementFacts(s), eol);
    Table plan = PlanTable(*s.statement);
    if (!plan.Empty()) AppendTable(out, plan, eol, "op");
    if (!s.events.empty()) AppendTable(out, EventTable(trace, s.events, false), eol);
    out += "<p><a href=\"#statements\">back to the list</a></p>";
    out += eol;
    out += "</section>";
    out += eol;
}

void AppendTotals(std::string& out, const TraceFigures& trace, std::string_view title, const TotalsFigures& totals) {
    Element(out, "h3", std::string(title) + " (" + CountOf(totals.statements, "statement") + ")");
    AppendTable(out, CallGrid(trace, totals.calls, totals.total), "\n");
}

void AppendEvents(std::string& out, const TraceFigures& trace, std::string_view title, bool idle) {
    Element(out, "h3", title);
    std::vector<EventFigures> events = EventsOf(trace, idle);
    if (events.empty()) {
        out += "<p>none</p>\n";
        return;
    }
    AppendTable(out, EventTable(trace, events, true), "\n");
}

}  // namespace

void WriteHtmlReport(const TraceFigures& trace, ReportText& text) {
    std::string* out = &text.Tail();  // the tail moves on after the sections
    *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n<head>\n"
           "<meta charset=\"UTF-8\"/>\n<title>Trace report";
    if (!trace.traceFiles.empty()) {
        *out += ": ";
        Escaped(*out, trace.traceFiles.front());
    }
    *out += "</title>\n<style>";
    *out += kStyle;
    *out += "</style>\n</head>\n<body>\n<h1>Trace report</h1>\n";
    AppendFacts(*out, HeaderFacts(trace));
    AppendStatementListHead(*out, trace);
    // The list's rows, the charts and the statements' sections, formatted on several threads
    // one after the other: item i < n is row i of the list, n the charts, n + 1 + i section i.
    const size_t n = trace.shown.size();
    const std::string_view eol = text.LineEnd();  // the items' own
    AppendSections(
        text, 2 * n + 1,
        [&](size_t i) { return i < n ? 320 : i == n ? kChartBytes : EstimateBytes(trace.shown[i - n - 1]); },
        [&](size_t i, std::string& section) {
            if (i < n) {
                AppendStatementListRow(section, trace, trace.shown[i], eol);
            } else if (i == n) {
                std::string charts;
                AppendCharts(charts, trace);
                AppendLines(section, charts, eol);
            } else {
                if (i + 2 < 2 * n + 1) PrefetchSection(trace.shown[i + 1 - n]);
                AppendStatement(section, trace, trace.shown[i - n - 1], eol);
            }
        },
        kSectionBatchBytes, SectionLines::kOwn);
    out = &text.Tail();
    *out += "<h2 id=\"totals\">Totals</h2>\n";
    AppendTotals(*out, trace, "Overall totals for all non-recursive statements", trace.nonRecursive);
    AppendTotals(*out, trace, "Overall totals for all recursive statements", trace.recursive);
    AppendEvents(*out, trace, "Waits of the whole trace", false);
    AppendEvents(*out, trace, "Idle waits of the whole trace", true);
    AppendFacts(*out, TimeFacts(trace));
    *out += "</body>\n</html>\n";
}

}  // namespace report
