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

    // Room for n intervals more.
    void Reserve(size_t n) { parts_.front().reserve(parts_.front().size() + n); }
    // One interval [begin, end] in trace time; an end before the begin is taken as the begin.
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
    // Each part as it was added; Add appends to the first.
    std::vector<std::vector<Interval>> parts_ = std::vector<std::vector<Interval>>(1);
    bool ordered_ = true;  // one part, disjoint and ordered
    bool any_ = false;
    int64_t first_ = 0;
    int64_t last_ = 0;
};

}  // namespace report
