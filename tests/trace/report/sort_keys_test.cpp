/*
 * Checks that sort key names are parsed into the right call kind and figure, that the name table
 * matches the expected list, and that a list of keys measures as the sum of its parts. The tests
 * read one made-up set of figures whose values encode where they came from, so a wrong sum points
 * at the wrong field.
 */
#include "trace/report/sort_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace report {
namespace {

// Every figure of every call kind differs, so a key that reads the wrong one is caught.
struct Figures {
    CallFigures calls[kCallKindCount];
    Figures() {
        for (size_t k = 0; k < kCallKindCount; ++k) {
            // Hundreds give the call kind and units the figure: kind 1 has base 200, so its disk
            // figure is 204.
            const int64_t base = static_cast<int64_t>(k + 1) * 100;
            CallTotals& t = calls[k].totals;
            t.count = base + 1;
            t.cpu = static_cast<double>(base + 2) * 1000000.0;  // seconds base+2 at divisor 10^6
            t.elapsed = static_cast<double>(base + 3) * 1000000.0;
            t.disk = base + 4;
            t.query = base + 5;
            t.current = base + 6;
            t.rows = base + 7;
            calls[k].misses = base + 8;
        }
    }
};

struct KeyCase {
    const char* name;
    double expected;
};

// There is no 107 or 308: parse rows and fetch misses have no key, and "fchmis" is among the
// refused names below.
const KeyCase kCases[] = {
    {"prscnt", 101}, {"prscpu", 102}, {"prsela", 103}, {"prsdsk", 104}, {"prsqry", 105}, {"prscu", 106},
    {"prsmis", 108}, {"execnt", 201}, {"execpu", 202}, {"exeela", 203}, {"exedsk", 204}, {"exeqry", 205},
    {"execu", 206},  {"exerow", 207}, {"exemis", 208}, {"fchcnt", 301}, {"fchcpu", 302}, {"fchela", 303},
    {"fchdsk", 304}, {"fchqry", 305}, {"fchcu", 306},  {"fchrow", 307},
};

TEST(SortKeys, EachNameSumsItsCallKindAndFigure) {
    Figures f;
    for (const KeyCase& c : kCases) {
        auto keys = ParseSortKeys(c.name);
        ASSERT_TRUE(keys.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(SortMeasure(*keys, f.calls, 1000000.0), c.expected) << c.name;
    }
}

TEST(SortKeys, TheTableHoldsExactlyTheKnownNames) {
    std::set<std::string_view> names;
    for (const SortKey& k : SortKeyTable()) names.insert(k.name);
    // Equal sizes plus every expected name found below means the table has no extra name.
    EXPECT_EQ(names.size(), std::size(kCases));
    for (const KeyCase& c : kCases) EXPECT_EQ(names.count(c.name), 1u) << c.name;
}

TEST(SortKeys, SeveralKeysAreSummed) {
    Figures f;
    auto keys = ParseSortKeys("prsela,exeela,fchela");
    ASSERT_TRUE(keys.has_value());
    EXPECT_DOUBLE_EQ(SortMeasure(*keys, f.calls, 1000000.0), 103 + 203 + 303);
    EXPECT_EQ(SortKeyNames(*keys), "prsela,exeela,fchela");
    EXPECT_EQ(SortKeyNames(DefaultSortKeys()), "prsela,exeela,fchela");
    // Times follow the trace's unit: centiseconds give a hundred times more seconds.
    auto cpu = ParseSortKeys("execpu");
    // The stored cpu is 202 * 10^6, so dividing by 100 leaves 2020000.
    EXPECT_DOUBLE_EQ(SortMeasure(*cpu, f.calls, 100.0), 202 * 10000.0);
}

TEST(SortKeys, UnknownOrEmptyNamesAreRefused) {
    for (const char* text : {"", "prsela,", "PRSELA", "exeela,bogus", "prs", ",fchela", "fchmis"}) {
        // A marker no input equals, so the check below shows that a refusal sets it, whatever it
        // is set to.
        std::string bad = "unset";
        EXPECT_FALSE(ParseSortKeys(text, &bad).has_value()) << text;
        EXPECT_NE(bad, "unset") << text;
    }
}

}  // namespace
}  // namespace report
