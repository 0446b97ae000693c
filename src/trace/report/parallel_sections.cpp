#include "trace/report/parallel_sections.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace report {

namespace {

constexpr size_t kMaxThreads = 8;
constexpr size_t kItemsPerThread = 256;  // fewer are not worth a thread

}  // namespace

size_t RunCount(size_t count) {
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    return std::min({kMaxThreads, cores, std::max<size_t>(count / kItemsPerThread, 1)});
}

void ForEachRun(size_t count, const std::function<size_t(size_t)>& weight,
                const std::function<void(size_t run, size_t begin, size_t end)>& work) {
    const size_t runs = RunCount(count);
    if (runs == 1) {
        work(0, 0, count);
        return;
    }
    // Cut where the running total of weight passes each run's share.
    std::vector<size_t> ends;
    std::vector<size_t> weights(count);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += weights[i] = weight(i) + 1;
    size_t sum = 0;
    for (size_t i = 0; i < count && ends.size() + 1 < runs; ++i) {
        sum += weights[i];
        if (sum >= total / runs * (ends.size() + 1)) ends.push_back(i + 1);
    }
    ends.resize(runs, count);
    std::vector<std::thread> workers;
    for (size_t r = 0; r < runs; ++r) {
        workers.emplace_back([&, r] { work(r, r == 0 ? 0 : ends[r - 1], ends[r]); });
    }
    for (std::thread& w : workers) w.join();
}

void AppendSections(ReportText& out, size_t count, const std::function<size_t(size_t)>& estimate,
                    const std::function<void(size_t, std::string&)>& format) {
    std::vector<std::string> parts(RunCount(count));
    ForEachRun(count, estimate, [&](size_t run, size_t begin, size_t end) {
        size_t bytes = 0;
        for (size_t i = begin; i < end; ++i) bytes += estimate(i);
        parts[run].reserve(bytes);
        for (size_t i = begin; i < end; ++i) format(i, parts[run]);
    });
    out.AddPieces(std::move(parts));
}

}  // namespace report
