#include "trace/report/time_coverage.h"

#include <algorithm>

namespace report {

namespace {

using Interval = std::pair<int64_t, int64_t>;

// Orders intervals by their begin (the union needs no more): least significant digit first, 16
// bits at a time over the bits the begins differ in, which for the millions of calls and waits
// of a large trace is several times faster than comparing.
void SortByBegin(std::vector<Interval>& intervals) {
    if (intervals.size() < 4096) {
        std::sort(intervals.begin(), intervals.end());
        return;
    }
    int64_t low = intervals.front().first;
    int64_t high = low;
    for (const Interval& i : intervals) {
        low = std::min(low, i.first);
        high = std::max(high, i.first);
    }
    const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    std::vector<Interval> scratch(intervals.size());
    for (unsigned shift = 0; shift < 64 && (range >> shift) != 0; shift += 16) {
        std::vector<size_t> starts(65537, 0);
        auto digit = [&](const Interval& i) {
            return static_cast<size_t>(((static_cast<uint64_t>(i.first) - static_cast<uint64_t>(low)) >> shift) & 0xFFFF);
        };
        for (const Interval& i : intervals) ++starts[digit(i) + 1];
        for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (const Interval& i : intervals) scratch[starts[digit(i)]++] = i;
        intervals.swap(scratch);
    }
}

}  // namespace

void TimeCoverage::Add(int64_t begin, int64_t end) {
    if (end < begin) end = begin;
    if (!any_) {
        any_ = true;
        first_ = begin;
        last_ = end;
    } else {
        first_ = std::min(first_, begin);
        last_ = std::max(last_, end);
    }
    if (end <= begin) return;  // points cover nothing
    // Waits follow each other without a gap, and a call's waits lie inside it: an interval that
    // starts within the last one only lengthens it, which keeps the list to sort short.
    if (!intervals_.empty() && begin >= intervals_.back().first && begin <= intervals_.back().second) {
        intervals_.back().second = std::max(intervals_.back().second, end);
        return;
    }
    intervals_.emplace_back(begin, end);
    ordered_ = intervals_.size() == 1;
}

void TimeCoverage::Absorb(TimeCoverage&& other) {
    if (!other.any_) return;
    Add(other.first_, other.first_);
    Add(other.last_, other.last_);
    Merge();
    const auto middle = static_cast<std::ptrdiff_t>(intervals_.size());
    intervals_.insert(intervals_.end(), other.intervals_.begin(), other.intervals_.end());
    std::vector<std::pair<int64_t, int64_t>>().swap(other.intervals_);
    if (!other.ordered_) {
        ordered_ = false;
        return;
    }
    // Both ordered: one linear merge instead of a sort.
    std::inplace_merge(intervals_.begin(), intervals_.begin() + middle, intervals_.end(),
                       [](const Interval& a, const Interval& b) { return a.first < b.first; });
    JoinOrdered();
}

void TimeCoverage::Merge() {
    if (ordered_) return;
    SortByBegin(intervals_);
    JoinOrdered();
}

void TimeCoverage::JoinOrdered() {
    size_t out = 0;
    for (size_t i = 0; i < intervals_.size(); ++i) {
        if (out != 0 && intervals_[i].first <= intervals_[out - 1].second) {
            intervals_[out - 1].second = std::max(intervals_[out - 1].second, intervals_[i].second);
            continue;
        }
        intervals_[out++] = intervals_[i];
    }
    intervals_.resize(out);
    ordered_ = true;
}

int64_t TimeCoverage::Covered() {
    Merge();
    int64_t covered = 0;
    for (const auto& [b, e] : intervals_) covered += e - b;
    return covered;
}

}  // namespace report
