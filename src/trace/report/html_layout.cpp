/*
 * Builds the report page from measured trace figures by appending to the tail of a ReportText.
 * WriteHtmlReport writes the head, the header facts and the opening of the statement list itself.
 * It then hands the list's rows, the charts and the statement sections to AppendSections as
 * numbered items, and afterwards writes the totals, waits and time facts at the new tail. The
 * items depend on their order: the table opened by AppendStatementListHead stays open through the
 * rows and is closed by AppendCharts. The figures are only read here, which lets several threads
 * format items from them at once.
 */
#include "trace/report/html_layout.h"

#include <iterator>

#include "trace/report/escaped_text.h"
#include "trace/report/page_cells.h"
#include "trace/report/page_text.h"
#include "trace/report/parallel_sections.h"
#include "trace/report/report_text.h"
#include "trace/report/report_tables.h"
#include "trace/report/statement_bars_chart.h"
#include "trace/report/timeline_chart.h"
#include "trace/report/wait_share_chart.h"

namespace report {

namespace {

// This goes into the style element unescaped, and the page is XML, so it must contain no '<' or
// '&'; the '>' of the selectors is allowed there. The number in a class rN counts columns from 1:
// the statement list carries r1 to r6, which leaves its seventh column, the SQL text, aligned
// left.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;font-size:13px;color:#222;margin:16px 24px;max-width:1000px}"
    "h1{font-size:20px}h2{font-size:16px;border-bottom:2px solid #446;padding-bottom:2px;margin-top:28px}"
    "h3{font-size:14px;margin:18px 0 6px}"
    "table{border-collapse:collapse;margin:6px 0}td,th{padding:2px 8px;border-bottom:1px solid #ddd;"
    "vertical-align:top}th{background:#eef;text-align:left}"
    // A right-aligned column is named once by its table's class rN, not by each of its cells
    // and its title.
    ".r1 tr>:nth-child(1),.r2 tr>:nth-child(2),.r3 tr>:nth-child(3),.r4 tr>:nth-child(4),"
    ".r5 tr>:nth-child(5),.r6 tr>:nth-child(6),.r7 tr>:nth-child(7),.r8 tr>:nth-child(8){"
    "text-align:right;font-variant-numeric:tabular-nums}tr.total td{border-top:2px solid #446;font-weight:bold}"
    "table.facts th{background:none;font-weight:normal;color:#555}"
    "pre.sql{background:#f6f6f0;border-left:3px solid #aa8;padding:6px 10px;white-space:pre-wrap;"
    "word-break:break-word}"
    // A plan's operations, by the plan table's class.
    ".plan td:nth-child(2){font-family:monospace;white-space:pre}"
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

void Escaped(std::string& out, std::string_view text) { AppendEscaped(out, text); }

// Only `text` is escaped. `tag` is written as it stands and repeated in the closing tag, so it
// must be a bare element name without attributes.
void Element(std::string& out, std::string_view tag, std::string_view text) {
    out += '<';
    out += tag;
    out += '>';
    Escaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

// Labelled lines made for both layouts (the header's, the time's), as those of the sections.
void AppendFacts(std::string& out, const Facts& facts) {
    // These lines end with a plain "\n" because they are written directly to the tail, whereas the
    // items given to AppendSections end theirs with the `eol` passed to them.
    PageText text(out, "\n");
    PageCells cells(text);
    AppendFactsOpen(text);
    for (const auto& [label, value] : facts) {
        cells.Row(false);
        cells.Label(label);
        cells.Text(value);
        cells.EndRow();
    }
    AppendFactsEnd(text);
}

// The list of the shown statements with their measures, each leading to its section: its
// heading, a row per statement, its end.
void AppendStatementListHead(std::string& out, const TraceFigures& trace) {
    // The id is the target of the "back to the list" link that AppendStatement writes, so the two
    // must change together. The table is left open for the rows.
    out += "<h2 id=\"statements\">Statements by ";
    Escaped(out, SortKeyNames(trace.sortKeys));
    out += "</h2>\n<table class=\"grid r1 r2 r3 r4 r5 r6\" id=\"statement-list\">\n<thead><tr><th>#</th>"
           "<th>measure</th><th>cpu</th><th>elapsed</th><th>wait</th><th>depth</th><th>SQL text</th></tr></thead>\n";
}

void AppendStatementListRow(std::string& out, const TraceFigures& trace, const StatementFigures& s,
                            std::string_view eol) {
    PageText text(out, eol);
    text.Put("<tr><td>");
    text.Number(static_cast<int64_t>(s.rank));
    text.Put("</td><td>");
    text.Fixed(s.measure);
    text.Put("</td><td>");
    // Times are kept in trace units and divided by the trace's divisor here: with a divisor of
    // 100, 250 units become 2.5 seconds.
    text.Fixed(trace.Seconds(s.total.cpu));
    text.Put("</td><td>");
    text.Fixed(trace.Seconds(s.total.elapsed));
    text.Put("</td><td>");
    text.Fixed(trace.Seconds(static_cast<double>(s.waitTotal)));
    text.Put("</td><td>");
    text.Number(s.depth);
    // The link is the section prefix followed by the rank, and must match the id that
    // AppendSectionHead builds in the same way. Ranks are unique and start at 1, so each row leads
    // to its own section.
    text.Put("</td><td><a href=\"#");
    text.Put(kSectionIdPrefix);
    text.Number(static_cast<int64_t>(s.rank));
    text.Put("\">");
    HeadlineBuffer headline;
    // Escaping comes after the headline is made, so the 90 applies to the raw SQL and no cut can
    // split an escaped character.
    text.Escaped(Headline(s.sqlText, 90, headline));
    text.Put("</a></td></tr>");
    text.Eol();
}

// The end of the list, the charts and the heading of the statements' sections.
void AppendCharts(std::string& out, const TraceFigures& trace) {
    // Closes the table that AppendStatementListHead opened, so this item has to follow the last
    // row directly. With no statements shown, the table has just its head.
    out += "</table>\n";
    out += "<h2 id=\"charts\">Charts</h2>\n";
    WriteStatementBarsChart(out, trace);
    WriteWaitShareChart(out, trace);
    WriteTimelineChart(out, trace);
    out += "<h2 id=\"details\">Statement details</h2>\n";
}

// The openings of the grids of a statement's section, made once for the page.
struct SectionGrids {
    // The openings contain line ends, so they need the same `eol` as the items they are put into.
    // They are complete before AppendSections starts, and the formatting threads then only read
    // them.
    explicit SectionGrids(std::string_view eol) {
        AppendGridOpen(calls, kCallColumns, std::size(kCallColumns), {}, eol);
        AppendGridOpen(plan, kPlanColumns, std::size(kPlanColumns), "plan", eol);
        // The shorter column count goes with the `false` that AppendSectionTables passes to
        // EventRows. AppendEvents pairs the full count with `true`; changing one of a pair alone
        // would put cells under the wrong titles.
        AppendGridOpen(events, kEventColumns, kEventColumnsWithoutClass, {}, eol);
    }
    std::string calls;
    std::string plan;
    std::string events;
};

// A section's opening and heading.
void AppendSectionHead(PageText& text, const StatementFigures& s) {
    text.Put("<section class=\"statement\" id=\"");
    text.Put(kSectionIdPrefix);
    text.Number(static_cast<int64_t>(s.rank));
    text.Put("\">");
    text.Eol();
    text.Put("<h3>Statement ");
    text.Number(static_cast<int64_t>(s.rank));
    text.Put(" <small>(measure ");
    text.Fixed(s.measure);
    text.Put(")</small></h3>");
    text.Eol();
}

// Trailing line feeds are dropped because the pre element keeps white space and could show them as
// blank lines: "select 1\n\n" is written as "select 1". Line feeds inside the text stay, and an
// empty text gives an empty box.
void AppendSqlText(PageText& text, std::string_view sql) {
    while (!sql.empty() && sql.back() == '\n') sql.remove_suffix(1);
    text.Put("<pre class=\"sql\">");
    text.Escaped(sql);
    text.Put("</pre>");
    text.Eol();
}

// A section's call grid, labelled lines, plan (when it has one) and events (when it waited).
void AppendSectionTables(PageText& text, const SectionGrids& grids, const TraceFigures& trace,
                         const StatementFigures& s) {
    // One PageCells serves all the grids of the section in turn, so each table is ended before the
    // next is opened.
    PageCells cells(text);
    text.Put(grids.calls);
    CallRows(cells, trace, s.calls, s.total);
    AppendGridEnd(text);
    AppendFactsOpen(text);
    StatementFactRows(cells, s);
    AppendFactsEnd(text);
    if (!s.statement->stats.empty()) {  // its first row starts the plan
        text.Put(grids.plan);
        PlanRows(cells, *s.statement);
        AppendGridEnd(text);
    }
    if (!s.events.empty()) {
        text.Put(grids.events);
        EventRows(cells, trace, s.events, false);
        AppendGridEnd(text);
    }
}

// A statement's section, formatted straight into `out`, its lines ended with `eol`.
void AppendStatement(std::string& out, const SectionGrids& grids, const TraceFigures& trace, const StatementFigures& s,
                     std::string_view eol) {
    PageText text(out, eol);
    // The same estimate is given to AppendSections as the item's size, so a change to what a
    // section contains should be reflected in EstimateBytes.
    text.Reserve(EstimateBytes(s));
    AppendSectionHead(text, s);
    AppendSqlText(text, s.sqlText);
    AppendSectionTables(text, grids, trace, s);
    text.Put("<p><a href=\"#statements\">back to the list</a></p>");
    text.Eol();
    text.Put("</section>");
    text.Eol();
}

void AppendTotals(std::string& out, const TraceFigures& trace, std::string_view title, const TotalsFigures& totals) {
    Element(out, "h3", std::string(title) + " (" + CountOf(totals.statements, "statement") + ")");
    AppendGridOpen(out, kCallColumns, std::size(kCallColumns), {}, "\n");
    // The heading and the grid's opening go straight into `out` before the PageText is made over
    // it, so the two ways of writing do not alternate.
    PageText text(out, "\n");
    PageCells cells(text);
    CallRows(cells, trace, totals.calls, totals.total);
    AppendGridEnd(text);
}

// `idle` selects which events are listed. The heading is written even when there are none,
// followed by "none" instead of an empty grid.
void AppendEvents(std::string& out, const TraceFigures& trace, std::string_view title, bool idle) {
    Element(out, "h3", title);
    std::vector<EventFigures> events = EventsOf(trace, idle);
    if (events.empty()) {
        out += "<p>none</p>\n";
        return;
    }
    AppendGridOpen(out, kEventColumns, std::size(kEventColumns), {}, "\n");
    PageText text(out, "\n");
    PageCells cells(text);
    EventRows(cells, trace, events, true);
    AppendGridEnd(text);
}

}  // namespace

void WriteHtmlReport(const TraceFigures& trace, ReportText& text) {
    std::string* out = &text.Tail();  // the tail moves on after the sections
    *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n<head>\n"
           "<meta charset=\"UTF-8\"/>\n<title>Trace report";
    if (!trace.traceFiles.empty()) {
        *out += ": ";
        // Only the first trace file is named in the title. It is escaped because a file name may
        // contain '&' or '<', which would break the XML.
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
    const SectionGrids grids(eol);
    // There are n rows, one charts item and n sections. With n = 3, items 0 to 2 are rows, 3 is
    // the charts and 4 to 6 are sections 0 to 2; with n = 0 the charts are the only item. Both
    // callbacks must split the range alike, and test the lower cases first, since i - n - 1 is
    // unsigned and would wrap for i <= n.
    AppendSections(
        text, 2 * n + 1,
        [&](size_t i) { return i < n ? 320 : i == n ? kChartBytes : EstimateBytes(trace.shown[i - n - 1]); },
        [&](size_t i, std::string& section) {
            if (i < n) {
                // The shown figures are reached through pointers in rank order, so neighbouring
                // rows may lie far apart in memory; hence the prefetch.
                PrefetchListRows(trace.shown, i);
                AppendStatementListRow(section, trace, trace.shown[i], eol);
            } else if (i == n) {
                // AppendCharts ends its lines with "\n", so its output is collected in a string of
                // its own and then carried over with the items' line end.
                std::string charts;
                AppendCharts(charts, trace);
                AppendLines(section, charts, eol);
            } else {
                PrefetchSections(trace.shown, i - n - 1);
                AppendStatement(section, grids, trace, trace.shown[i - n - 1], eol);
            }
        },
        kSectionBatchBytes, SectionLines::kOwn);
    // The tail has to be fetched again: the string used before AppendSections may no longer be the
    // last one, and writing to it could put the totals ahead of the sections.
    out = &text.Tail();
    *out += "<h2 id=\"totals\">Totals</h2>\n";
    // The totals cover all finished statements, not just those shown: MeasureRun adds a statement
    // before it leaves out a recursive one, and the `top` limit is applied later still.
    AppendTotals(*out, trace, "Overall totals for all non-recursive statements", trace.nonRecursive);
    AppendTotals(*out, trace, "Overall totals for all recursive statements", trace.recursive);
    AppendEvents(*out, trace, "Waits of the whole trace", false);
    AppendEvents(*out, trace, "Idle waits of the whole trace", true);
    AppendFacts(*out, TimeFacts(trace));
    *out += "</body>\n</html>\n";
}

}  // namespace report
