// Stand-in for "korvutrace parse" when the CLI tool is not built: the same steps as the service's
// ParseFile on a local trace (parser, parse from offset 0, optional sort, the documents of the
// xmlType), so the whole-process benchmark can run on the trace library alone.
// usage: korvu_parse_driver [-w DIR] [-t XMLTYPE] [-a] [-s PRS,EXE,FCH,KEY] TRACE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "exceptions/exceptions.h"
#include "trace/sort_options.h"
#include "trace/trace_parser.h"

int main(int argc, char** argv) {
    std::string dir = ".";
    int xmlType = 0;
    bool aggregate = false;
    std::unique_ptr<CSortOptions> sort;
    const char* trace = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-w") && i + 1 < argc) dir = argv[++i];
        else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) xmlType = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-a")) aggregate = true;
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
    try {
        CTraceParser parser(sort.get(), aggregate);
        parser.SetWorkingDir(dir);
        parser.Parse(trace, 0);
        if (sort) parser.Sort();
        if (xmlType == 0 || xmlType == 2) parser.CreateXML(trace);
        if (xmlType == 1 || xmlType == 2) parser.CreateTkprofXML(trace);
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        return 1;
    }
    return 0;
}
