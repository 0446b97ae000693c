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
    if (end > begin) intervals_.emplace_back(begin, end);  // points cover nothing
}

int64_t TimeCoverage::Covered() {
    std::sort(intervals_.begin(), intervals_.end());
    int64_t covered = 0;
    bool open = false;
    int64_t begin = 0;
    int64_t end = 0;
    for (const auto& [b, e] : intervals_) {
        if (open && b <= end) {
            end = std::max(end, e);
            continue;
        }
        if (open) covered += end - begin;
        begin = b;
        end = e;
        open = true;
    }
    if (open) covered += end - begin;
    return covered;
}

}  // namespace report
