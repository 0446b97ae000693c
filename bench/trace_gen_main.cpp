// Writes a generated trace: korvu_trace_gen [-b BYTES] [-n STATEMENTS] [-c CURSORS]
// [-d DISTINCT_PERCENT] [-r REPEATED_TEXTS] [-s SEED] [-l] [-m] OUTPUT
// -l: the lean shape of BM_ParseScaling (calls, waits, one plan row)
// -m: the 19c dialect instead of release 9
#include "trace_generator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bench::TraceShape shape;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](const char* flag) -> unsigned long long {
            if (std::strcmp(argv[i], flag) != 0 || i + 1 >= argc) return 0;
            return std::strtoull(argv[++i], nullptr, 10);
        };
        if (!std::strcmp(argv[i], "-b")) shape.targetBytes = value("-b");
        else if (!std::strcmp(argv[i], "-n")) shape.statementCount = value("-n");
        else if (!std::strcmp(argv[i], "-c")) shape.openCursors = static_cast<uint32_t>(value("-c"));
        else if (!std::strcmp(argv[i], "-d")) shape.distinctPercent = static_cast<uint32_t>(value("-d"));
        else if (!std::strcmp(argv[i], "-r")) shape.repeatedTexts = static_cast<uint32_t>(value("-r"));
        else if (!std::strcmp(argv[i], "-s")) shape.seed = value("-s");
        else if (!std::strcmp(argv[i], "-l")) shape.lean = true;
        else if (!std::strcmp(argv[i], "-m")) shape.dialect = bench::TraceDialect::Release19c;
        else output = argv[i];
    }
    if (!output || (shape.targetBytes == 0 && shape.statementCount == 0)) {
        std::fprintf(stderr, "usage: korvu_trace_gen [-b BYTES] [-n STATEMENTS] [-c CURSORS] [-d PERCENT] [-r TEXTS] [-s SEED] [-l] [-m] OUTPUT\n");
        return 2;
    }
    if (!bench::WriteTrace(shape, output)) {
        std::perror(output);
        return 1;
    }
    return 0;
}
