#pragma once
// The page's grids and labelled lines: the cells of report_rows.h written as table rows straight
// into the page's text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trace/report/page_text.h"
#include "trace/report/report_rows.h"

namespace report {

// A writer of report_rows.h: a row is <tr>, a <th> per label and a <td> per cell, </tr> and the
// line end. Numbers are copied as they are; words and the trace's text are escaped (copied as
// they are when they need nothing, as nearly all do).
class PageCells {
public:
    explicit PageCells(PageText& text) : text_(text) {}

    void Row(bool total) { text_.Put(total ? std::string_view("<tr class=\"total\">") : std::string_view("<tr>")); }
    void Label(std::string_view label) {
        text_.Put("<th>");
        text_.Escaped(label);
        text_.Put("</th>");
    }
    void Word(std::string_view word) { Text(word); }
    void Text(std::string_view text) {
        text_.Put("<td>");
        text_.Escaped(text);
        text_.Put("</td>");
    }
    void Indented(size_t depth, std::string_view text) {
        text_.Put("<td>");
        text_.Blanks(depth);
        text_.Escaped(text);
        text_.Put("</td>");
    }
    void Number(int64_t value, std::string_view prefix = {}) {
        text_.Put("<td>");
        text_.Escaped(prefix);
        text_.Number(value);
        text_.Put("</td>");
    }
    void Fixed(double value) {
        text_.Put("<td>");
        text_.Fixed(value);
        text_.Put("</td>");
    }
    void EndRow() {
        text_.Put("</tr>");
        text_.Eol();
    }

private:
    PageText& text_;
};

// A grid's opening: its table tag, whose classes are "grid", rN for each right-aligned column N
// (1 to 8; the style aligns those columns' cells, titles included) and `tableClass` when given,
// then the column titles; each line ended with `eol`. The rows follow without a <tbody> tag: a
// page read as HTML has its body all the same, one read as XML its rows straight in the table.
void AppendGridOpen(std::string& out, const Column* columns, size_t count, std::string_view tableClass,
                    std::string_view eol);
// A grid's end after its rows.
void AppendGridEnd(PageText& text);

// A list of labelled lines' opening and end (its rows those of PageCells with a label).
void AppendFactsOpen(PageText& text);
void AppendFactsEnd(PageText& text);

}  // namespace report
