#include "trace/report/page_cells.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace report {
namespace {

// A row's cells as the page writes them: numbers as they are, words and the trace's text
// copied when they need no escaping and escaped when they do.
TEST(PageCells, RowsHoldPlainAndEscapedCells) {
    std::string page;
    {
        PageText text(page, "\r\n");
        PageCells cells(text);
        cells.Row(false);
        cells.Label("Parse error");
        cells.Number(942, "ORA-");
        cells.EndRow();
        cells.Row(true);
        cells.Word("total");
        cells.Text("db file sequential read");
        cells.Text("<b>odd</b> & wait");
        cells.Indented(2, "FILTER \"x\"");
        cells.Number(-12);
        cells.Fixed(0.125);
        cells.EndRow();
    }
    EXPECT_EQ(page,
              "<tr><th>Parse error</th><td>ORA-942</td></tr>\r\n"
              "<tr class=\"total\"><td>total</td><td>db file sequential read</td>"
              "<td>&lt;b&gt;odd&lt;/b&gt; &amp; wait</td><td>  FILTER &quot;x&quot;</td><td>-12</td><td>0.12</td></tr>\r\n");
}

TEST(PageCells, AGridNamesItsRightAlignedColumnsAndItsClass) {
    std::string page;
    AppendGridOpen(page, kPlanColumns, std::size(kPlanColumns), "plan", "\n");
    {
        PageText text(page, "\n");
        AppendGridEnd(text);
    }
    EXPECT_EQ(page,
              "<table class=\"grid r1 plan\">\n<thead><tr><th>Rows</th><th>Row Source Operation</th></tr></thead>\n"
              "</table>\n");
}

}  // namespace
}  // namespace report
