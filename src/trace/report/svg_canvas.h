#pragma once
// Writes one inline SVG picture into a page: the outer element with its size and title, and the
// few shapes the charts draw. Every text is escaped; coordinates are written with two decimals.
// Colours come from the page's style sheet through class names.

#include <string>
#include <string_view>

namespace report {

class SvgCanvas {
public:
    // Starts <svg id="..." ...> with a <title> (what a reader hears or sees on hover).
    SvgCanvas(std::string& out, std::string_view id, double width, double height, std::string_view title);
    ~SvgCanvas();  // closes the element
    SvgCanvas(const SvgCanvas&) = delete;
    SvgCanvas& operator=(const SvgCanvas&) = delete;

    // A rectangle; a non-empty `tip` becomes its tooltip.
    void Rect(double x, double y, double w, double h, std::string_view cssClass, std::string_view tip = {});
    // `anchor`: "start", "middle" or "end".
    void Text(double x, double y, std::string_view text, std::string_view cssClass, std::string_view anchor = "start");
    void Line(double x1, double y1, double x2, double y2, std::string_view cssClass);
    // Shapes between BeginLink and EndLink lead to a place in the page ("#s1").
    void BeginLink(std::string_view fragment);
    void EndLink();

private:
    void Number(double value);
    void Attribute(std::string_view name, double value);
    void Attribute(std::string_view name, std::string_view value);
    std::string& out_;
};

}  // namespace report
