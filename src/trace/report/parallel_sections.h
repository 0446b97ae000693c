#pragma once
// Work over a report's many statements on several threads: the statements are cut into runs of
// consecutive ones, each run done by a thread of its own, and the results are combined in run
// order, so the outcome is the same as doing them one after the other.

#include <cstddef>
#include <functional>
#include <string>

#include "trace/report/report_text.h"

namespace report {

// How many runs `count` items are cut into (1 when they are too few to be worth a thread).
size_t RunCount(size_t count);

// Calls work(run, begin, end) for each run of RunCount(count) runs, on a thread per run when
// there is more than one, and returns when all are done. The runs are cut so that each holds
// about the same total of weight(i) (the items' cost). `work` must be safe to call from several
// threads at once.
void ForEachRun(size_t count, const std::function<size_t(size_t)>& weight,
                const std::function<void(size_t run, size_t begin, size_t end)>& work);

// Appends format(0, ...) ... format(count - 1, ...) to `out` in order. `format` appends section i
// to the text it is given; `estimate(i)` is about how many bytes it takes (room is made ahead).
// The sections are cut into batches of about `batchBytes` that several threads format while the
// calling thread hands the finished ones, in order, to `out` (and so to its sink); at most two
// batches per thread wait to be handed on. With kOwn, `format` ends its lines as the text's sink
// wants them (ReportText::LineEnd()), which spares a copy of every batch; with kLf, with "\n".
constexpr size_t kSectionBatchBytes = 384 * 1024;
enum class SectionLines { kLf, kOwn };
void AppendSections(ReportText& out, size_t count, const std::function<size_t(size_t)>& estimate,
                    const std::function<void(size_t, std::string&)>& format,
                    size_t batchBytes = kSectionBatchBytes, SectionLines lines = SectionLines::kLf);

}  // namespace report
