// The fixtures cut from the real traces of 10g and later (real-cuts.txt): each is whole and of
// the modern dialect.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialect_of.h"
#include "real_cuts.h"
#include "trace_line_sums.h"
#include "trace_test_util.h"

namespace {

TEST(RealCuts, EachIsWholeOfTheModernDialectAndEndsAtNoMarker) {
    if (!std::filesystem::is_directory(trace_test::RealTraces())) {
        GTEST_SKIP() << "no real traces in " << trace_test::RealTraces();
    }
    const std::vector<trace_test::RealCut> cuts = trace_test::RealCuts();
    ASSERT_EQ(cuts.size(), 6u);
    for (const trace_test::RealCut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        std::optional<std::string> text = trace_test::CutText(cut);
        ASSERT_TRUE(text.has_value());
        size_t lines = 0;
        for (const auto& [first, last] : cut.ranges) lines += last - first + 1;
        EXPECT_EQ(trace_test::line_sums_detail::Lines(*text).size(), lines);  // no range past the end
        trace_test::Dialect d = trace_test::DialectOf(*text);
        EXPECT_EQ(d.timeDivisor, 1000000u);
        EXPECT_TRUE(d.modern);
        EXPECT_FALSE(d.endsAtMarker);
        EXPECT_FALSE(trace_test::SumTraceLines(*text).statements.empty());
    }
}

}  // namespace
