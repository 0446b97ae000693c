// Stand-in for "korvutrace parse" when the CLI tool is not built: the same steps as the service's
// ParseFile on a local trace (parser, parse from offset 0, optional sort, the documents of the
// xmlType), so the whole-process benchmark can run on the trace library alone.
// usage: korvu_parse_driver [-w DIR] [-t XMLTYPE] [-a] [-s PRS,EXE,FCH,KEY] [-v] TRACE
// -v prints the wall time of each step to standard error, and the user and system CPU time the
// calling thread spent in it (the parse's own work, without the reading threads; system time is
// mostly the faulting in of fresh pages).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "exceptions/exceptions.h"
#include "trace/model/sort_options.h"
#include "trace/trace_parser.h"

int main(int argc, char** argv) {
    std::string dir = ".";
    int xmlType = 0;
    bool aggregate = false;
    std::unique_ptr<CSortOptions> sort;
    const char* trace = nullptr;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-w") && i + 1 < argc) dir = argv[++i];
        else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) xmlType = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-a")) aggregate = true;
        else if (!std::strcmp(argv[i], "-v")) verbose = true;
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
            int p = 0, e = 0, f = 0, k = 0;
            std::sscanf(argv[++i], "%d,%d,%d,%d", &p, &e, &f, &k);
            sort = std::make_unique<CSortOptions>(p > 0, e > 0, f > 0, static_cast<uint16_t>(k));
        } else trace = argv[i];
    }
    if (!trace) {
        std::fprintf(stderr, "usage: korvu_parse_driver [-w DIR] [-t XMLTYPE] [-a] [-s P,E,F,KEY] TRACE\n");
        return 2;
    }
    auto threadTimes = [](double& user, double& system) {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        user = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
        system = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    };
    auto last = std::chrono::steady_clock::now();
    double lastUser = 0, lastSystem = 0;
    threadTimes(lastUser, lastSystem);
    auto step = [&](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        double user = 0, system = 0;
        threadTimes(user, system);
        if (verbose) {
            std::fprintf(stderr, "%-12s %8.1f ms   this thread: user %8.1f ms, system %8.1f ms\n", name,
                         std::chrono::duration<double, std::milli>(now - last).count(), user - lastUser,
                         system - lastSystem);
        }
        last = now;
        lastUser = user;
        lastSystem = system;
    };
    try {
        {
            CTraceParser parser(sort.get(), aggregate);
            parser.SetWorkingDir(dir);
            // As ParseFile: the detailed document alone, unsorted and unmerged, is written while
            // the trace is read.
            const bool streamed = xmlType == 0 && !aggregate && !sort;
            if (streamed) parser.StreamDetailedDocument(trace);
            parser.Parse(trace, 0);
            step(streamed ? "parse+detail" : "parse");
            if (sort) parser.Sort();
            if (sort) step("sort");
            const std::optional<std::string> name(trace);
            const bool detailed = !streamed && (xmlType == 0 || xmlType == 2);
            const bool aggregated = xmlType == 1 || xmlType == 2;
            parser.CreateDocuments(detailed ? name : std::nullopt, aggregated ? name : std::nullopt);
            if (detailed || aggregated) {
                step(detailed && aggregated ? "documents" : detailed ? "detailed" : "aggregated");
            }
        }
        step("release");
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        return 1;
    }
    return 0;
}
