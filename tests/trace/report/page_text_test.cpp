#include "trace/report/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "trace/document/fixed_point.h"
#include "trace/report/escaped_text.h"

namespace report {
namespace {

// Text written through the room made ahead is the escaper's, with the line end asked for.
TEST(PageText, TextIsEscapedAsAppendEscapedDoesIt) {
    for (std::string_view eol : {"\n", "\r\n"}) {
        for (std::string_view text : {"", "db file sequential read", "a < b & c > \"d\"", "line\nnext\n", "caf\xc3\xa9",
                                      "caf\xe9", "bell\x07", "]]>"}) {
            std::string mine = "x";
            {
                PageText page(mine, eol);
                page.Escaped(text);
            }
            std::string expected = "x";
            AppendEscaped(expected, text, eol);
            EXPECT_EQ(mine, expected) << text;
        }
    }
}

// However many pieces go in, room is made as needed and the string holds exactly them after.
TEST(PageText, TheStringHoldsWhatWasAppendedAndNoMore) {
    std::string mine = "head";
    std::string expected = mine;
    {
        PageText page(mine, "\r\n");
        page.Reserve(10);
        for (int64_t i = -3; i < 5000; ++i) {
            page.Put("<td>");
            page.Number(i * 7919);
            page.Put(' ');
            page.Fixed(static_cast<double>(i) / 8);
            page.Blanks(static_cast<size_t>(i % 3 + 3));
            page.Escaped(i % 2 == 0 ? "a&b" : "ab");
            page.Eol();
            Fixed2Buffer buf;
            expected += "<td>" + std::to_string(i * 7919) + " " + std::string(FormatFixed2(static_cast<double>(i) / 8, buf)) +
                        std::string(static_cast<size_t>(i % 3 + 3), ' ') + (i % 2 == 0 ? "a&amp;b" : "ab") + "\r\n";
        }
    }
    EXPECT_EQ(mine, expected);
    {
        PageText nothing(mine, "\n");
        nothing.Reserve(4096);
    }
    EXPECT_EQ(mine, expected);
}

}  // namespace
}  // namespace report
