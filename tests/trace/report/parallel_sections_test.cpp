#include "trace/report/parallel_sections.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace report {
namespace {

TEST(ParallelSections, RunsCoverEveryItemOnceInOrderAndShareTheWeight) {
    const size_t count = 5000;
    // The last items weigh most, as the merged statements that close last hold most records;
    // the light ones together weigh less than one run's share, however many runs there are.
    auto weight = [](size_t i) -> size_t { return i >= 4900 ? 1000 : 0; };
    std::mutex mutex;
    std::vector<std::pair<size_t, size_t>> runs(RunCount(count));
    std::vector<int> seen(count, 0);
    ForEachRun(count, weight, [&](size_t run, size_t begin, size_t end) {
        std::lock_guard<std::mutex> lock(mutex);
        runs[run] = {begin, end};
        for (size_t i = begin; i < end; ++i) ++seen[i];
    });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], 1) << i;
    EXPECT_EQ(runs.front().first, 0u);
    EXPECT_EQ(runs.back().second, count);
    for (size_t r = 1; r < runs.size(); ++r) EXPECT_EQ(runs[r].first, runs[r - 1].second) << r;
    if (runs.size() > 1) {
        // The heavy tail is shared out: the first run takes the light items and more than 100.
        EXPECT_GT(runs.front().second - runs.front().first, 4900u);
        EXPECT_LT(runs.back().second - runs.back().first, 100u);
    }
}

TEST(ParallelSections, SectionsArriveInOrder) {
    const size_t count = 3000;
    ReportText text;
    text.Tail() = "head|";
    AppendSections(
        text, count, [](size_t) { return size_t{8}; },
        [](size_t i, std::string& out) { out += std::to_string(i) + ","; });
    text.Tail() += "|tail";
    std::string expected = "head|";
    for (size_t i = 0; i < count; ++i) expected += std::to_string(i) + ",";
    expected += "|tail";
    EXPECT_EQ(text.Joined(), expected);
    EXPECT_EQ(text.Size(), expected.size());
}

// Small batches, so many pass through the threads' window: the sink gets every piece in order,
// with CR LF where it asked for them, and the text keeps none.
TEST(ParallelSections, BatchesReachTheSinkInOrderWithItsLineEnds) {
    for (auto lineEnds : {ReportText::LineEnds::kLf, ReportText::LineEnds::kCrLf}) {
        const size_t count = 4000;
        std::string written;
        size_t pieces = 0;
        ReportText text(
            [&](std::string_view piece) {
                written += piece;
                ++pieces;
                return true;
            },
            lineEnds);
        text.Tail() = "head\n";
        AppendSections(
            text, count, [](size_t) { return size_t{8}; },
            [](size_t i, std::string& out) { out += std::to_string(i) + (i % 3 == 0 ? "\n" : ","); }, 64);
        text.Tail() += "tail\n";
        EXPECT_TRUE(text.Finish());
        const std::string end = lineEnds == ReportText::LineEnds::kCrLf ? "\r\n" : "\n";
        std::string expected = "head" + end;
        for (size_t i = 0; i < count; ++i) expected += std::to_string(i) + (i % 3 == 0 ? end : ",");
        expected += "tail" + end;
        EXPECT_EQ(written, expected);
        EXPECT_GT(pieces, count * 8 / 64 / 2);
        EXPECT_EQ(text.Size(), 0u);
    }
    // A sink that fails is not called again, and the text says so.
    size_t calls = 0;
    ReportText failing([&](std::string_view) { return ++calls, false; }, ReportText::LineEnds::kLf);
    AppendSections(
        failing, 2000, [](size_t) { return size_t{8}; }, [](size_t i, std::string& out) { out += std::to_string(i); },
        64);
    EXPECT_FALSE(failing.Finish());
    EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace report
