/*
 * Draws a horizontal bar chart as inline SVG, appended to the page text: a heading, a legend, then
 * a group of bars per statement in the report's order. A first pass over the statements finds the
 * largest value, which fixes the scale before any bar is drawn. The closing tag comes from the
 * canvas's destructor, so the element is complete only on return.
 */
#include "trace/report/statement_bars_chart.h"

#include <algorithm>

#include "trace/report/report_tables.h"
#include "trace/report/svg_canvas.h"

namespace report {

namespace {

constexpr double kWidth = 960;
constexpr double kLabelWidth = 330;
constexpr double kBarLeft = kLabelWidth + 10;
constexpr double kBarWidth = 520;
constexpr double kBarHeight = 13;
// Three bars of 13 and a gap of 12 make 51 per statement; the 3 has to match the number of entries
// in kMeasures.
constexpr double kRowHeight = 3 * kBarHeight + 12;
constexpr double kTop = 44;

struct Measure {
    std::string_view name;
    std::string_view cssClass;
    double (*seconds)(const TraceFigures&, const StatementFigures&);
};

const Measure kMeasures[] = {
    {"cpu", "cpu", [](const TraceFigures& t, const StatementFigures& s) { return t.Seconds(s.total.cpu); }},
    {"elapsed", "ela", [](const TraceFigures& t, const StatementFigures& s) { return t.Seconds(s.total.elapsed); }},
    {"wait", "wait",
     [](const TraceFigures& t, const StatementFigures& s) { return t.Seconds(static_cast<double>(s.waitTotal)); }},
};

}  // namespace

void WriteStatementBarsChart(std::string& out, const TraceFigures& trace) {
    const size_t rows = std::min(trace.shown.size(), kChartStatements);
    double most = 0.0;
    for (size_t i = 0; i < rows; ++i) {
        for (const Measure& m : kMeasures) most = std::max(most, m.seconds(trace, trace.shown[i]));
    }
    // The largest value fills kBarWidth: at 26 s the scale is 20 units a second, so 2 s makes a
    // bar of 40. When no value is above zero the scale is 0, which avoids a division by zero.
    const double scale = most > 0.0 ? kBarWidth / most : 0.0;
    const double height = kTop + static_cast<double>(rows) * kRowHeight + 10;
    SvgCanvas svg(out, "chart-statements", kWidth, height,
                  "Top statements by " + SortKeyNames(trace.sortKeys) + ": cpu, elapsed and wait time in seconds");
    svg.Text(0, 16, "Top statements by " + SortKeyNames(trace.sortKeys), "heading");
    double legendX = kBarLeft;
    for (const Measure& m : kMeasures) {
        svg.Rect(legendX, 26, 12, 10, m.cssClass);
        svg.Text(legendX + 16, 35, m.name, "legend");
        legendX += 90;
    }
    for (size_t i = 0; i < rows; ++i) {
        const StatementFigures& s = trace.shown[i];
        const double y = kTop + static_cast<double>(i) * kRowHeight;
        svg.BeginLink("#" + SectionId(s));
        // The baseline lies 23.5 below the row's top, a little under the middle of the bars, and
        // the "end" anchor makes the label finish 10 short of them.
        svg.Text(kLabelWidth, y + 1.5 * kBarHeight + 4, "#" + std::to_string(s.rank) + " " + Headline(s.sqlText, 44),
                 "label", "end");
        svg.EndLink();
        for (size_t k = 0; k < std::size(kMeasures); ++k) {
            const double seconds = kMeasures[k].seconds(trace, s);
            const double barY = y + static_cast<double>(k) * kBarHeight;
            const std::string value = Decimal2(seconds);
            // The floor of 0.5 leaves a thin mark even for a zero value.
            svg.Rect(kBarLeft, barY, std::max(seconds * scale, 0.5), kBarHeight - 1, kMeasures[k].cssClass,
                     std::string(kMeasures[k].name) + " " + value + " s");
            svg.Text(kBarLeft + std::max(seconds * scale, 0.5) + 4, barY + kBarHeight - 1, value, "value");
        }
    }
}

}  // namespace report
