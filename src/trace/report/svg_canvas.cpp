/*
 * Writes SVG markup straight into the caller's string, one call after the other, with nothing held
 * back or reordered. The constructor opens the outer element and the destructor closes it, so the
 * string has to outlive the canvas, and text meant to follow the picture must wait until the
 * canvas is gone. Shapes appear in call order, later ones painted over earlier ones.
 */
#include "trace/report/svg_canvas.h"

#include "trace/document/fixed_point.h"
#include "trace/report/escaped_text.h"

namespace report {

SvgCanvas::SvgCanvas(std::string& out, std::string_view id, double width, double height, std::string_view title)
    : out_(out) {
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\"";
    Attribute("id", id);
    Attribute("width", width);
    Attribute("height", height);
    // The viewBox repeats the width and height, so coordinates keep their meaning if a style
    // scales the picture.
    out_ += " viewBox=\"0 0 ";
    Number(width);
    out_ += ' ';
    Number(height);
    out_ += "\"><title>";
    AppendEscaped(out_, title);
    out_ += "</title>\n";
}

SvgCanvas::~SvgCanvas() { out_ += "</svg>\n"; }

void SvgCanvas::Rect(double x, double y, double w, double h, std::string_view cssClass, std::string_view tip) {
    out_ += "<rect";
    Attribute("x", x);
    Attribute("y", y);
    Attribute("width", w);
    Attribute("height", h);
    Attribute("class", cssClass);
    if (tip.empty()) {
        out_ += "/>\n";
        return;
    }
    out_ += "><title>";
    AppendEscaped(out_, tip);
    out_ += "</title></rect>\n";
}

void SvgCanvas::Text(double x, double y, std::string_view text, std::string_view cssClass, std::string_view anchor) {
    out_ += "<text";
    Attribute("x", x);
    Attribute("y", y);
    Attribute("class", cssClass);
    Attribute("text-anchor", anchor);
    out_ += '>';
    AppendEscaped(out_, text);
    out_ += "</text>\n";
}

void SvgCanvas::Line(double x1, double y1, double x2, double y2, std::string_view cssClass) {
    out_ += "<line";
    Attribute("x1", x1);
    Attribute("y1", y1);
    Attribute("x2", x2);
    Attribute("y2", y2);
    Attribute("class", cssClass);
    out_ += "/>\n";
}

void SvgCanvas::BeginLink(std::string_view fragment) {
    out_ += "<a";
    Attribute("href", fragment);
    out_ += ">\n";
}

// Links are not tracked: each BeginLink needs its EndLink before the canvas is destroyed, or the
// tags no longer nest.
void SvgCanvas::EndLink() { out_ += "</a>\n"; }

void SvgCanvas::Number(double value) {
    Fixed2Buffer buf;
    out_ += FormatFixed2(value, buf);
}

void SvgCanvas::Attribute(std::string_view name, double value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    Number(value);
    out_ += '"';
}

// Only the value is escaped; the name goes out as it is and has to be a valid attribute name.
void SvgCanvas::Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    AppendEscaped(out_, value);
    out_ += '"';
}

}  // namespace report
