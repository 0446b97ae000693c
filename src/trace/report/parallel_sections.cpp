/*
 * Spreads work over consecutive items across threads while keeping the outcome in item order.
 * ForEachRun cuts the items once, by weight, and gives each run a thread. AppendSections cuts them
 * into batches by estimated bytes instead: workers take the next batch number under a mutex and
 * format it unlocked, and the calling thread hands the finished texts on in order. Emptied strings
 * go back to the workers, and a window on batches begun but not yet handed on bounds the memory in
 * use.
 */
#include "trace/report/parallel_sections.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/cores.h"

namespace report {

namespace {

constexpr size_t kMaxThreads = 8;
constexpr size_t kItemsPerThread = 256;  // fewer are not worth a thread

}  // namespace

size_t RunCount(size_t count) {
    const size_t cores = platform::UsableCores();
    // Whole groups of 256 count, with at least one run: 511 items give 1 run, 1000 give 3 if there
    // are that many cores, and 5000 stop at 8.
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
    // The 1 added gives weightless items a share too. If all weights were 0, the total would be 0
    // and every early run would be cut after a single item, leaving the rest to the last.
    for (size_t i = 0; i < count; ++i) total += weights[i] = weight(i) + 1;
    size_t sum = 0;
    for (size_t i = 0; i < count && ends.size() + 1 < runs; ++i) {
        sum += weights[i];
        // With a total of 1200 and 4 runs the cuts fall where the sum reaches 300, 600 and 900. An
        // item makes one cut at most, even if it passes several shares.
        if (sum >= total / runs * (ends.size() + 1)) ends.push_back(i + 1);
    }
    // The last run ends at `count`, and so do runs whose cut was never made. When the last item
    // holds nearly all the weight, later runs are empty, so `work` must accept begin == end.
    ends.resize(runs, count);
    std::vector<std::thread> workers;
    for (size_t r = 0; r < runs; ++r) {
        // `r` is copied because the loop goes on changing it; `ends` can be shared, as it no
        // longer changes.
        workers.emplace_back([&, r] { work(r, r == 0 ? 0 : ends[r - 1], ends[r]); });
    }
    for (std::thread& w : workers) w.join();
}

void AppendSections(ReportText& out, size_t count, const std::function<size_t(size_t)>& estimate,
                    const std::function<void(size_t, std::string&)>& format, size_t batchBytes,
                    SectionLines lines) {
    // Batch b holds the sections [batchEnd[b - 1], batchEnd[b]) and about `room[b]` bytes.
    std::vector<size_t> batchEnd;
    std::vector<size_t> room;
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        bytes += estimate(i);
        // A batch closes with the section that reaches the limit, so it may exceed it by most of
        // that section, and the last section closes whatever is left. No sections make no batches.
        if (bytes >= batchBytes || i + 1 == count) {
            batchEnd.push_back(i + 1);
            room.push_back(bytes);
            bytes = 0;
        }
    }
    const size_t batches = batchEnd.size();
    // Formats batch b into `text`, whose memory (and that of `scratch`) is reused from batch to
    // batch, so the report's many megabytes do not each come as fresh pages.
    auto formatBatch = [&](size_t b, std::string& text, std::string& scratch) {
        text.clear();
        text.reserve(room[b]);
        for (size_t i = b == 0 ? 0 : batchEnd[b - 1]; i < batchEnd[b]; ++i) format(i, text);
        if (lines == SectionLines::kLf) out.ApplyLineEnds(text, scratch);
    };
    const size_t threads = std::min(RunCount(count), batches);
    if (threads <= 1) {
        std::string text;
        std::string scratch;
        for (size_t b = 0; b < batches; ++b) {
            formatBatch(b, text, scratch);
            // The string AddPiece gives back serves as the next batch's buffer; formatBatch clears
            // it first.
            text = out.AddPiece(std::move(text));
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> finished(batches);
    std::vector<bool> ready(batches, false);
    std::vector<std::string> spare;  // memory of pieces handed on
    size_t taken = 0;   // batches a thread has begun
    size_t handed = 0;  // batches handed to `out`
    const size_t window = 2 * threads;
    auto work = [&] {
        std::string scratch;
        for (;;) {
            size_t b;
            std::string text;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Batch numbers stay below handed + window: with 4 threads, batch 8 is not begun
                // until batch 0 has been handed on. The first condition lets waiting workers leave
                // once no batch remains.
                changed.wait(lock, [&] { return taken == batches || taken < handed + window; });
                if (taken == batches) return;
                b = taken++;
                if (!spare.empty()) {
                    text = std::move(spare.back());
                    spare.pop_back();
                }
            }
            formatBatch(b, text, scratch);
            {
                std::lock_guard<std::mutex> lock(mutex);
                finished[b] = std::move(text);
                // Needs the lock even though each batch has its own entry: vector<bool> packs its
                // flags, so neighbours share memory.
                ready[b] = true;
            }
            // Workers and the calling thread wait on the same condition variable for different
            // things; waking just one could wake the wrong one.
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(work);
    for (size_t b = 0; b < batches; ++b) {
        std::string piece;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ready[b]; });
            piece = std::move(finished[b]);
        }
        // Called without the lock, so workers go on taking and finishing batches while the piece
        // is handed over.
        std::string emptied = out.AddPiece(std::move(piece));
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed = b + 1;
            if (emptied.capacity() != 0) spare.push_back(std::move(emptied));
        }
        changed.notify_all();
    }
    for (std::thread& w : workers) w.join();
}

}  // namespace report
