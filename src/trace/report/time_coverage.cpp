#include "trace/report/time_coverage.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "trace/report/parallel_sections.h"

namespace report {

namespace {

using Interval = TimeCoverage::Interval;

// Fewer intervals are simply sorted.
constexpr size_t kSortedWhole = 1 << 14;
// About this many intervals share a bucket of trace time: a bucket is sorted within the caches.
constexpr size_t kPerBucket = 128;

bool BeginsFirst(const Interval& a, const Interval& b) { return a.first < b.first; }

// Joins overlapping and touching neighbours of intervals ordered by begin, in place; returns
// the end of the joined ones.
Interval* JoinOrdered(Interval* begin, Interval* end) {
    Interval* out = begin;
    for (Interval* i = begin; i != end; ++i) {
        if (out != begin && i->first <= out[-1].second) {
            out[-1].second = std::max(out[-1].second, i->second);
            continue;
        }
        *out++ = *i;
    }
    return out;
}

// work(p) for every p below n, each on a thread of its own (the calling one does the first).
template <class Work>
void OnThreadEach(size_t n, const Work& work) {
    std::vector<std::thread> threads;
    for (size_t p = 1; p < n; ++p) threads.emplace_back([&work, p] { work(p); });
    if (n > 0) work(0);
    for (std::thread& t : threads) t.join();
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
    if (joined_.empty() || begin > joined_.back().second) {
        joined_.push_back({begin, end});
    } else if (begin >= joined_.back().first) {
        joined_.back().second = std::max(joined_.back().second, end);  // waits one after the other
    } else if (!JoinNearEnd(begin, end)) {
        if (parts_.empty()) parts_.emplace_back();
        parts_.front().push_back({begin, end});
    }
}

bool TimeCoverage::JoinNearEnd(int64_t begin, int64_t end) {
    // A call after its waits, a parent's call after its recursive ones: it covers a few of the
    // last joined intervals. [i, size) reach `begin`, those before end before it.
    constexpr size_t kLookBack = 64;
    size_t i = joined_.size();
    while (i > 0 && joined_[i - 1].second >= begin) {
        if (joined_.size() - i == kLookBack) return false;
        --i;
    }
    size_t j = i;  // [i, j) begin at or before `end`: they join it
    while (j < joined_.size() && joined_[j].first <= end) ++j;
    if (j == i) {
        joined_.insert(joined_.begin() + static_cast<std::ptrdiff_t>(i), Interval{begin, end});
        return true;
    }
    joined_[i] = {std::min(begin, joined_[i].first), std::max(end, joined_[j - 1].second)};
    joined_.erase(joined_.begin() + static_cast<std::ptrdiff_t>(i + 1), joined_.begin() + static_cast<std::ptrdiff_t>(j));
    return true;
}

void TimeCoverage::Absorb(TimeCoverage&& other) {
    if (!other.any_) return;
    if (!any_) {
        *this = std::move(other);
        other = TimeCoverage();
        return;
    }
    first_ = std::min(first_, other.first_);
    last_ = std::max(last_, other.last_);
    if (!other.joined_.empty()) parts_.push_back(std::move(other.joined_));
    for (std::vector<Interval>& part : other.parts_) {
        if (!part.empty()) parts_.push_back(std::move(part));
    }
    other = TimeCoverage();
}

// The parts need no global sort: each interval goes to the bucket of trace time its begin falls
// in (the parts counted and placed on a thread each), each bucket is sorted and joined on its own
// (buckets on several threads), and the buckets, in time order, are joined once more where an
// interval reaches into the next.
void TimeCoverage::Merge() {
    size_t strays = 0;
    for (const std::vector<Interval>& part : parts_) strays += part.size();
    if (strays == 0) {
        parts_.clear();
        return;
    }
    if (!joined_.empty()) parts_.push_back(std::move(joined_));
    size_t n = 0;
    for (const std::vector<Interval>& part : parts_) n += part.size();
    std::vector<Interval> all;
    if (n < kSortedWhole) {
        all.reserve(n);
        for (const std::vector<Interval>& part : parts_) all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end(), BeginsFirst);
        all.resize(static_cast<size_t>(JoinOrdered(all.data(), all.data() + all.size()) - all.data()));
    } else {
        // Every begin lies in [first_, last_].
        const uint64_t range = static_cast<uint64_t>(last_) - static_cast<uint64_t>(first_);
        unsigned shift = 0;
        while (shift < 63 && (range >> shift) >= n / kPerBucket) ++shift;
        const size_t buckets = static_cast<size_t>(range >> shift) + 1;
        const uint64_t low = static_cast<uint64_t>(first_);
        auto bucketOf = [low, shift](const Interval& i) {
            return static_cast<size_t>((static_cast<uint64_t>(i.first) - low) >> shift);
        };
        // Each part's next place in each bucket: counted, then laid out bucket by bucket.
        std::vector<std::vector<size_t>> next(parts_.size());
        OnThreadEach(parts_.size(), [&](size_t p) {
            next[p].assign(buckets, 0);
            for (const Interval& i : parts_[p]) ++next[p][bucketOf(i)];
        });
        std::vector<size_t> bucketStart(buckets + 1);
        size_t place = 0;
        for (size_t b = 0; b < buckets; ++b) {
            bucketStart[b] = place;
            for (std::vector<size_t>& counts : next) place += std::exchange(counts[b], place);
        }
        bucketStart[buckets] = place;
        // Not written before the threads place the intervals, so they fault its pages in.
        std::unique_ptr<Interval[]> placed(new Interval[n]);
        OnThreadEach(parts_.size(), [&](size_t p) {
            for (const Interval& i : parts_[p]) placed[next[p][bucketOf(i)]++] = i;
            std::vector<Interval>().swap(parts_[p]);
        });
        std::vector<size_t> joinedEnd(buckets);
        ForEachRun(
            buckets, [&](size_t b) { return bucketStart[b + 1] - bucketStart[b]; },
            [&](size_t, size_t begin, size_t end) {
                for (size_t b = begin; b < end; ++b) {
                    Interval* first = placed.get() + bucketStart[b];
                    Interval* last = placed.get() + bucketStart[b + 1];
                    std::sort(first, last, BeginsFirst);
                    joinedEnd[b] = static_cast<size_t>(JoinOrdered(first, last) - placed.get());
                }
            });
        Interval* out = placed.get();
        for (size_t b = 0; b < buckets; ++b) {
            for (size_t i = bucketStart[b]; i < joinedEnd[b]; ++i) {
                if (out != placed.get() && placed[i].first <= out[-1].second) {
                    out[-1].second = std::max(out[-1].second, placed[i].second);
                } else {
                    *out++ = placed[i];
                }
            }
        }
        all.assign(placed.get(), out);
    }
    joined_ = std::move(all);
    parts_.clear();
}

int64_t TimeCoverage::Covered() {
    Merge();
    int64_t covered = 0;
    for (const auto& [b, e] : joined_) covered += e - b;
    return covered;
}

}  // namespace report
