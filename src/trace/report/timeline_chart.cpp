/*
 * Draws an SVG chart with one lane per statement, taken from the front of trace.shown up to
 * kChartStatements. For each lane the call spans and the wait spans are first reduced to two sets
 * of marked pixel columns, and each run of marked columns then becomes a single rectangle. Lanes
 * and axis share the same time range and column scale, so a mark can be read against the ticks
 * below it.
 */
#include "trace/report/timeline_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "trace/report/report_tables.h"
#include "trace/report/svg_canvas.h"

namespace report {

namespace {

constexpr double kWidth = 960;
constexpr double kLabelWidth = 230;
// This comes to 240, so the 700 columns end at 940, inside the width of 960.
constexpr double kPlotLeft = kLabelWidth + 10;
constexpr size_t kColumns = 700;  // pixel columns of the plot
constexpr double kTop = 40;
constexpr double kRow = 20;
constexpr size_t kTicks = 5;

// Which pixel columns of one row something covers.
class RowMarks {
public:
    // The span is at least 1, so a trace whose first and last times are equal does not divide by
    // zero in Column.
    RowMarks(int64_t first, int64_t last) : first_(first), span_(std::max<int64_t>(last - first, 1)), marks_(kColumns) {}

    // Both end columns are marked, so a span shorter than a column, or of no length, still shows
    // as one mark. An end before the begin marks the begin's column alone.
    void Mark(int64_t begin, int64_t end) {
        const size_t from = Column(begin);
        const size_t to = std::max(from, Column(end));
        for (size_t c = from; c <= to && c < kColumns; ++c) marks_[c] = true;
    }

    // Each run of marked columns as one rectangle.
    void Draw(SvgCanvas& svg, double y, double h, std::string_view cssClass) const {
        for (size_t c = 0; c < kColumns;) {
            if (!marks_[c]) {
                ++c;
                continue;
            }
            // With columns 3, 4 and 5 marked, the rectangle starts at x 243 and is 3 wide.
            size_t end = c;
            while (end < kColumns && marks_[end]) ++end;
            svg.Rect(kPlotLeft + static_cast<double>(c), y, static_cast<double>(end - c), h, cssClass);
            c = end;
        }
    }

private:
    // Scaling by kColumns - 1 puts the last time in column 699, the last valid index. With first_
    // 1000 and span_ 1400, time 1700 gives 349.5 and so column 349. Times outside the range are
    // clamped to the edge columns.
    size_t Column(int64_t t) const {
        const double at = static_cast<double>(t - first_) / static_cast<double>(span_) * static_cast<double>(kColumns - 1);
        return static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(kColumns - 1)));
    }
    int64_t first_;
    int64_t span_;
    std::vector<bool> marks_;
};

void MarkSpans(RowMarks& marks, const std::vector<TimeSpan>& spans) {
    for (const TimeSpan& span : spans) marks.Mark(span.begin, span.end);
}

}  // namespace

void WriteTimelineChart(std::string& out, const TraceFigures& trace) {
    const size_t rows = std::min(trace.shown.size(), kChartStatements);
    const double plotBottom = kTop + static_cast<double>(rows) * kRow;
    SvgCanvas svg(out, "chart-timeline", kWidth, plotBottom + 40,
                  "Timeline of calls and waits over tim, one row per top statement");
    svg.Text(0, 16, "Timeline of calls and waits", "heading");
    svg.Rect(kPlotLeft, 24, 12, 10, "call");
    svg.Text(kPlotLeft + 16, 33, "call", "legend");
    svg.Rect(kPlotLeft + 90, 24, 12, 10, "wait");
    svg.Text(kPlotLeft + 106, 33, "wait", "legend");
    for (size_t i = 0; i < rows; ++i) {
        const StatementFigures& s = trace.shown[i];
        const double y = kTop + static_cast<double>(i) * kRow;
        svg.BeginLink("#" + SectionId(s));
        svg.Text(kLabelWidth, y + 13, "#" + std::to_string(s.rank) + " " + Headline(s.sqlText, 30), "label", "end");
        svg.EndLink();
        svg.Rect(kPlotLeft, y + 1, static_cast<double>(kColumns), kRow - 2, "lane");
        RowMarks calls(trace.firstTim, trace.lastTim);
        MarkSpans(calls, s.callSpans);
        RowMarks waits(trace.firstTim, trace.lastTim);
        MarkSpans(waits, s.waitSpans);
        // Order matters, as SVG paints later shapes on top: the call bar is 14 high, and the wait
        // bar, 6 high and centred on it, has to follow to stay visible.
        calls.Draw(svg, y + 3, kRow - 6, "call");
        waits.Draw(svg, y + 7, kRow - 14, "wait");
    }
    // The axis: seconds from the first tim.
    svg.Line(kPlotLeft, plotBottom + 4, kPlotLeft + static_cast<double>(kColumns), plotBottom + 4, "axis");
    const double span = static_cast<double>(trace.lastTim - trace.firstTim);
    for (size_t k = 0; k <= kTicks; ++k) {
        // Uses kColumns - 1 as Column does, so tick k stands where a mark at that time begins; the
        // last one is at 939.
        const double x = kPlotLeft + static_cast<double>(kColumns - 1) * static_cast<double>(k) / kTicks;
        svg.Line(x, plotBottom + 4, x, plotBottom + 9, "axis");
        svg.Text(x, plotBottom + 22, Seconds(trace, span * static_cast<double>(k) / kTicks) + " s", "value", "middle");
    }
}

}  // namespace report
