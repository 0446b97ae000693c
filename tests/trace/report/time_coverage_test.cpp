#include "trace/report/time_coverage.h"

#include <gtest/gtest.h>

#include <vector>

#include "trace/report/idle_events.h"

namespace report {
namespace {

struct CoverageCase {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> intervals;
    int64_t first, last, covered;
};

TEST(TimeCoverage, CountsEachMomentOnce) {
    const CoverageCase cases[] = {
        {"apart", {{10, 20}, {30, 35}}, 10, 35, 15},
        {"overlapping", {{10, 20}, {15, 25}}, 10, 25, 15},
        {"nested (a recursive call inside its parent)", {{10, 50}, {20, 30}}, 10, 50, 40},
        {"touching", {{10, 20}, {20, 30}}, 10, 30, 20},
        {"out of order", {{40, 45}, {10, 20}, {18, 22}}, 10, 45, 17},
        {"a point widens the span only", {{10, 20}, {100, 100}}, 10, 100, 10},
        {"reversed ends taken as a point", {{30, 20}, {0, 5}}, 0, 30, 5},
    };
    for (const CoverageCase& c : cases) {
        TimeCoverage coverage;
        for (auto [b, e] : c.intervals) coverage.Add(b, e);
        ASSERT_FALSE(coverage.Empty()) << c.what;
        EXPECT_EQ(coverage.First(), c.first) << c.what;
        EXPECT_EQ(coverage.Last(), c.last) << c.what;
        EXPECT_EQ(coverage.Covered(), c.covered) << c.what;
    }
    // The same, added to two coverages and the second taken into the first, in either order of
    // merging (as the runs of a measure on several threads are combined).
    for (const CoverageCase& c : cases) {
        for (bool mergeFirst : {false, true}) {
            TimeCoverage a;
            TimeCoverage b;
            for (size_t i = 0; i < c.intervals.size(); ++i) (i % 2 == 0 ? a : b).Add(c.intervals[i].first, c.intervals[i].second);
            if (mergeFirst) b.Merge();
            TimeCoverage all;
            all.Absorb(std::move(a));
            all.Absorb(std::move(b));
            EXPECT_EQ(all.First(), c.first) << c.what;
            EXPECT_EQ(all.Last(), c.last) << c.what;
            EXPECT_EQ(all.Covered(), c.covered) << c.what << (mergeFirst ? " (merged)" : "");
        }
    }
    TimeCoverage none;
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(none.Covered(), 0);
}

// Many intervals in no order, over a span wider than the buckets they are ordered in, some long
// enough to reach over many buckets, added to one coverage or to several taken into one: the
// union must be what marking each moment gives.
TEST(TimeCoverage, ManyIntervalsInNoOrder) {
    struct Case {
        int intervals;
        size_t parts;
        int64_t longEvery;  // every so many intervals is long; 0: none
    };
    const Case cases[] = {{20000, 1, 0}, {20000, 3, 0}, {60000, 5, 97}, {30000, 2, 7}, {5000, 4, 11}};
    const int64_t origin = int64_t{1} << 40;
    const int64_t span = 200000;  // more than 16 bits
    for (const Case& c : cases) {
        std::vector<bool> marked(span, false);
        std::vector<TimeCoverage> parts(c.parts);
        uint64_t state = 12345;
        for (int i = 0; i < c.intervals; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const bool isLong = c.longEvery != 0 && i % c.longEvery == 0;
            const int64_t begin = static_cast<int64_t>((state >> 20) % (span - 30000));
            const int64_t length = static_cast<int64_t>((state >> 8) % (isLong ? 29000 : 7));
            for (int64_t t = begin; t < begin + length; ++t) marked[t] = true;
            parts[static_cast<size_t>(i) % c.parts].Add(origin + begin, origin + begin + length);
        }
        TimeCoverage all;
        for (TimeCoverage& part : parts) all.Absorb(std::move(part));
        int64_t expected = 0;
        for (bool m : marked) expected += m ? 1 : 0;
        EXPECT_EQ(all.Covered(), expected) << c.intervals << " in " << c.parts;
    }
}

// Intervals as a trace gives them: waits one after the other, then the call that holds them
// (starting before them), now and then a gap, and a few from far back that must wait for Merge.
TEST(TimeCoverage, IntervalsNearlyInOrder) {
    const int64_t span = 300000;
    std::vector<bool> marked(span, false);
    auto add = [&](TimeCoverage& c, int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) marked[t] = true;
        c.Add(begin, end);
    };
    TimeCoverage coverage;
    uint64_t state = 777;
    auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int64_t>((state >> 24) % n);
    };
    for (int64_t t = 1000; t < span - 1000;) {
        const int64_t callBegin = t;
        for (int64_t waits = next(6); waits > 0; --waits) {
            const int64_t ela = next(9);
            add(coverage, t, t + ela);
            t += ela + next(3);
        }
        add(coverage, callBegin + next(2), t);  // the call, over its waits
        t += next(40);
        if (next(50) == 0) add(coverage, next(t), next(t) + next(30));  // from far back
    }
    int64_t expected = 0;
    for (bool m : marked) expected += m ? 1 : 0;
    EXPECT_EQ(coverage.Covered(), expected);
}

TEST(IdleEvents, NamedEventsAreIdleWhateverTheirCase) {
    for (const char* name : {"SQL*Net message from client", "sql*net message from client", "SQL*Net more data from client",
                             "pipe get", "rdbms ipc message", "pmon timer", "smon timer", "PX Idle Wait",
                             "jobq slave wait"}) {
        EXPECT_TRUE(IsIdleEvent(name)) << name;
    }
    for (const char* name : {"SQL*Net message to client", "db file sequential read", "enqueue", "",
                             "SQL*Net message from client ", "pipe put"}) {
        EXPECT_FALSE(IsIdleEvent(name)) << name;
    }
}

}  // namespace
}  // namespace report
