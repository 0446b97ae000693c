/*
 * Writes the markup around the rows of the page's tables, which PageCells fills in between. The
 * grid's opening goes to a string, the other pieces to a PageText already open.
 */
#include "trace/report/page_cells.h"

#include "trace/report/report_tables.h"

namespace report {

static_assert(Table::kMaxColumns <= 8, "the style names columns r1 to r8");

void AppendGridOpen(std::string& out, const Column* columns, size_t count, std::string_view tableClass,
                    std::string_view eol) {
    // Trims `out` to its text only on return, so no other PageText may be open on `out` during
    // this call.
    PageText text(out, eol);
    text.Put("<table class=\"grid");
    for (size_t c = 0; c < count; ++c) {
        if (!columns[c].right) continue;
        text.Put(" r");
        // One digit names the column: index 0 gives r1, index 7 gives r8. kCallColumns, with only
        // its first column left-aligned, gets "grid r2 r3 r4 r5 r6 r7 r8".
        text.Put(static_cast<char>('1' + c));
    }
    if (!tableClass.empty()) {
        text.Put(' ');
        text.Put(tableClass);
    }
    text.Put("\">");
    text.Eol();
    text.Put("<thead><tr>");
    for (size_t c = 0; c < count; ++c) {
        text.Put("<th>");
        text.Escaped(columns[c].title);
        text.Put("</th>");
    }
    text.Put("</tr></thead>");
    text.Eol();
}

void AppendGridEnd(PageText& text) {
    text.Put("</table>");
    text.Eol();
}

void AppendFactsOpen(PageText& text) {
    text.Put("<table class=\"facts\">");
    text.Eol();
}

void AppendFactsEnd(PageText& text) {
    text.Put("</table>");
    text.Eol();
}

}  // namespace report
