// The steps of `korvutrace report` on one local trace, timed one by one: the parse (as the
// aggregated document's, read ahead), the measure of every statement, the layout with the write
// beside it, the release of the model and the rename of the report into place.
// usage: korvu_report_driver [--html] [--top N] [-v] TRACE OUT
// -v prints the wall time of each step, the calling thread's user CPU time in it and the CPU
// time (user and system) of all the process's threads in it. OUT "-": the report is counted and
// dropped as it is handed on, so the layout is timed without the write.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "exceptions/exceptions.h"
#include "platform/files/textfile.h"
#include "trace/report/gathered_figures.h"
#include "trace/report/html_layout.h"
#include "trace/report/measures.h"
#include "trace/report/text_layout.h"
#include "trace/report/trace_report.h"
#include "trace/trace_parser.h"

int main(int argc, char** argv) {
    bool html = false;
    bool verbose = false;
    report::ReportOptions options;
    const char* trace = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--html")) html = true;
        else if (!std::strcmp(argv[i], "-v")) verbose = true;
        else if (!std::strcmp(argv[i], "--top") && i + 1 < argc) options.top = std::strtoul(argv[++i], nullptr, 10);
        else if (!trace) trace = argv[i];
        else out = argv[i];
    }
    if (!trace || !out) {
        std::fprintf(stderr, "usage: korvu_report_driver [--html] [--top N] [-v] TRACE OUT\n");
        return 2;
    }
    options.timeline = html;  // as the tool asks for it
    auto userMs = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
    };
    auto processMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    auto last = std::chrono::steady_clock::now();
    double lastUser = userMs();
    double lastProcess = processMs();
    auto step = [&](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        const double user = userMs();
        const double process = processMs();
        if (verbose) {
            std::fprintf(stderr, "%-16s %8.1f ms   this thread: user %8.1f ms   all threads: cpu %8.1f ms\n", name,
                         std::chrono::duration<double, std::milli>(now - last).count(), user - lastUser,
                         process - lastProcess);
        }
        last = now;
        lastUser = user;
        lastProcess = process;
    };
    const bool discard = !std::strcmp(out, "-");
    size_t bytes = 0;
    try {
        platform::TextFile file;
        if (!discard && !file.OpenReplacing(out, true, platform::ReplacingFile::Safety::Regenerable)) return 1;
        // As the tool writes a report file: handed on while it is laid out, with CR LF.
        report::ReportText text(
            [&](std::string_view piece) {
                bytes += piece.size();
                return discard || file.Write(piece);
            },
            report::ReportText::LineEnds::kCrLf);
        {
            auto parser = report::MakeReportParser();
            auto gathered = std::make_unique<report::GatheredFigures>(options.timeline);
            parser->SetAssemblyObserver(gathered.get());
            parser->Parse(trace, 0);
            parser->SetAssemblyObserver(nullptr);
            step("parse");
            report::TraceFigures figures = report::MeasureTrace(*parser, *gathered, {trace}, options);
            // As TraceReport does: what was gathered let go beside the layout.
            std::thread freeingGathered([gone = std::move(gathered)]() mutable { gone.reset(); });
            step("measure");
            if (html) report::WriteHtmlReport(figures, text);
            else report::WriteTextReport(figures, text);
            if (!text.Finish()) return 1;
            step("layout and write");
            // As TraceReport lets go: the figures freed on a thread of their own beside the model.
            std::thread freeing([gone = std::move(figures)]() mutable { gone = report::TraceFigures(); });
            parser.reset();
            freeing.join();
            freeingGathered.join();
        }
        step("release");
        if (discard) {
            if (verbose) std::fprintf(stderr, "dropped %zu bytes\n", bytes);
        } else {
            if (!file.Commit()) return 1;
            step("commit");
        }
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        return 1;
    }
    return 0;
}
