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

void ForEachRun(size_t count, const std::function<void(size_t run, size_t begin, size_t end)>& work) {
    const size_t runs = RunCount(count);
    const size_t per = (count + runs - 1) / runs;
    if (runs == 1) {
        work(0, 0, count);
        return;
    }
    std::vector<std::thread> workers;
    for (size_t r = 0; r < runs; ++r) {
        workers.emplace_back([&, r] { work(r, std::min(count, r * per), std::min(count, (r + 1) * per)); });
    }
    for (std::thread& w : workers) w.join();
}

void AppendSections(ReportText& out, size_t count, const std::function<size_t(size_t)>& estimate,
                    const std::function<void(size_t, std::string&)>& format) {
    std::vector<std::string> parts(RunCount(count));
    ForEachRun(count, [&](size_t run, size_t begin, size_t end) {
        size_t bytes = 0;
        for (size_t i = begin; i < end; ++i) bytes += estimate(i);
        parts[run].reserve(bytes);
        for (size_t i = begin; i < end; ++i) format(i, parts[run]);
    });
    out.AddPieces(std::move(parts));
}

}  // namespace report
