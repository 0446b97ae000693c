#pragma once
// How much of a trace's time span its calls and waits cover: the span runs from the earliest
// start to the latest end of any interval added, and what no interval covers is the time the
// trace does not account for (the client's own work, gaps in the instrumentation).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace report {

class TimeCoverage {
public:
    // Trivial, so room for many is made without being written first.
    struct Interval {
        int64_t first;
        int64_t second;
    };

    // One interval [begin, end] in trace time; an end before the begin is taken as the begin.
    // Intervals that come about in time order (as a trace's calls and waits do, a call after the
    // waits and recursive calls inside it) are joined as they come; the others are kept aside and
    // ordered by Merge.
    void Add(int64_t begin, int64_t end);
    // Takes in what another coverage holds, without copying or ordering it (the coverages of
    // runs of statements measured on several threads).
    void Absorb(TimeCoverage&& other);
    bool Empty() const { return !any_; }
    int64_t First() const { return first_; }
    int64_t Last() const { return last_; }
    // Makes the intervals disjoint and ordered (overlapping and touching ones joined).
    void Merge();
    // The length of the union of the intervals.
    int64_t Covered();

private:
    // Joins [begin, end], which begins before the last joined interval, with the joined ones it
    // reaches, when they are among the last few; false when it reaches further back.
    bool JoinNearEnd(int64_t begin, int64_t end);

    std::vector<Interval> joined_;  // disjoint (apart by more than a moment), ordered by begin
    // Intervals in no order: those Add could not join, and other coverages' taken in.
    std::vector<std::vector<Interval>> parts_;
    bool any_ = false;
    int64_t first_ = 0;
    int64_t last_ = 0;
};

}  // namespace report
