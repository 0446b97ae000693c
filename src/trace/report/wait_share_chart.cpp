/*
 * Draws two charts below each other: one bar split by wait class with a legend, and a list of bars
 * for the top events. The shares come from trace.nonIdleByClass, the list from EventsOf. Both take
 * their style from the class number through ClassCss, so an event's bar looks like its class in
 * the legend.
 */
#include "trace/report/wait_share_chart.h"

#include <algorithm>

#include "trace/report/report_tables.h"
#include "trace/report/svg_canvas.h"

namespace report {

namespace {

constexpr double kWidth = 960;
constexpr double kShareWidth = 940;
constexpr double kShareTop = 30;
constexpr double kShareHeight = 26;
constexpr double kLegendTop = kShareTop + kShareHeight + 20;
constexpr double kEventsTop = kLegendTop + 44;
constexpr double kEventLabelWidth = 300;
constexpr double kEventBarWidth = 520;
constexpr double kEventRow = 18;
constexpr size_t kTopEvents = 10;

std::string ClassCss(size_t waitClass) { return "class" + std::to_string(waitClass); }

// A whole of zero gives 0 percent instead of a division by zero, which the legend relies on when
// the trace has no non-idle waits.
std::string Percent(double part, double whole) { return Decimal2(whole > 0.0 ? 100.0 * part / whole : 0.0) + " %"; }

}  // namespace

void WriteWaitShareChart(std::string& out, const TraceFigures& trace) {
    std::vector<EventFigures> events = EventsOf(trace, false);
    const size_t shown = std::min(events.size(), kTopEvents);
    double total = 0.0;
    for (int64_t t : trace.nonIdleByClass) total += static_cast<double>(t);
    // The height grows with the events listed: kEventsTop is 120, so ten events need 120 + 24 +
    // 180 + 10 = 334.
    const double height = kEventsTop + 24 + static_cast<double>(shown) * kEventRow + 10;
    SvgCanvas svg(out, "chart-waits", kWidth, height, "Share of each wait class and the top wait events (idle events left out)");
    svg.Text(0, 16, "Wait classes (" + Seconds(trace, total) + " s of non-idle waits)", "heading");
    double x = 0;
    double legendX = 0;
    for (size_t c = 0; c < kWaitClassCount; ++c) {
        const double t = static_cast<double>(trace.nonIdleByClass[c]);
        const std::string name(WaitClassName(static_cast<WaitClass>(c)));
        const std::string share = Percent(t, total);
        // A class without time gets no rectangle, which also keeps the division by total from
        // running when all classes are zero. Its legend entry is still written.
        if (t > 0.0) {
            // A class with a quarter of the total is 235 wide, and the next one starts where it
            // ends.
            const double w = kShareWidth * t / total;
            svg.Rect(x, kShareTop, w, kShareHeight, ClassCss(c), name + " " + Seconds(trace, t) + " s, " + share);
            x += w;
        }
        svg.Rect(legendX, kLegendTop, 12, 10, ClassCss(c));
        svg.Text(legendX + 16, kLegendTop + 9, name + " " + share, "legend");
        legendX += kShareWidth / kWaitClassCount;
    }
    if (total == 0.0) svg.Text(0, kShareTop + 18, "no non-idle waits", "label");

    svg.Text(0, kEventsTop, "Top wait events", "heading");
    // Bars are scaled to the first event, so the list has to come longest first for them to stay
    // within kEventBarWidth.
    const double most = shown == 0 ? 0.0 : static_cast<double>(events.front().totalEla);
    for (size_t i = 0; i < shown; ++i) {
        const EventFigures& e = events[i];
        const double y = kEventsTop + 12 + static_cast<double>(i) * kEventRow;
        // An event with a quarter of the longest time gets a width of 130. The floor of 0.5 keeps
        // very short events visible.
        const double w = most > 0.0 ? std::max(kEventBarWidth * static_cast<double>(e.totalEla) / most, 0.5) : 0.5;
        const std::string seconds = Seconds(trace, static_cast<double>(e.totalEla));
        svg.Text(kEventLabelWidth, y + 11, std::string(e.name), "label", "end");
        svg.Rect(kEventLabelWidth + 10, y, w, kEventRow - 4, ClassCss(static_cast<size_t>(e.waitClass)),
                 std::string(e.name) + ": " + std::to_string(e.count) + " waits, " + seconds + " s");
        svg.Text(kEventLabelWidth + 14 + w, y + 11, seconds + " s (" + std::to_string(e.count) + ")", "value");
    }
}

}  // namespace report
