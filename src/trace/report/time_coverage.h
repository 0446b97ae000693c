#pragma once
// How much of a trace's time span its calls and waits cover: the span runs from the earliest
// start to the latest end of any interval added, and what no interval covers is the time the
// trace does not account for (the client's own work, gaps in the instrumentation).

#include <cstdint>
#include <utility>
#include <vector>

namespace report {

class TimeCoverage {
public:
    // One interval [begin, end] in trace time; an end before the begin is taken as the begin.
    void Add(int64_t begin, int64_t end);
    bool Empty() const { return !any_; }
    int64_t First() const { return first_; }
    int64_t Last() const { return last_; }
    // The length of the union of the intervals. Sorts what was added; call once, at the end.
    int64_t Covered();

private:
    std::vector<std::pair<int64_t, int64_t>> intervals_;
    bool any_ = false;
    int64_t first_ = 0;
    int64_t last_ = 0;
};

}  // namespace report
