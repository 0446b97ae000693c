#include "trace/report/time_coverage.h"

#include <algorithm>

namespace report {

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
    if (end > begin) {  // points cover nothing
        intervals_.emplace_back(begin, end);
        ordered_ = false;
    }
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
    std::inplace_merge(intervals_.begin(), intervals_.begin() + middle, intervals_.end());
    JoinOrdered();
}

void TimeCoverage::Merge() {
    if (ordered_) return;
    std::sort(intervals_.begin(), intervals_.end());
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
