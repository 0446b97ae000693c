// Google Benchmark cases for the trace grammar and the document writers, on generated release-9
// traces (and 19c ones where the case says so). Run: build-bench/bench/korvu_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory_source.h"
#include "trace/model/sort_options.h"
#include "trace/trace_parser.h"
#include "trace_generator.h"

namespace {

constexpr uint64_t kTraceBytes = 32ull << 20;

const std::string& StandardTrace() {
    static const std::string trace = [] {
        bench::TraceShape shape;
        shape.targetBytes = kTraceBytes;
        return bench::GenerateTrace(shape);
    }();
    return trace;
}

// The statements of StandardTrace in the 19c dialect (its lines are longer, so it is larger).
const std::string& Standard19cTrace() {
    static const std::string trace = [] {
        bench::TraceShape shape;
        shape.targetBytes = kTraceBytes;
        bench::TraceGenerator release9(shape);
        for (std::string piece; release9.Next(piece);) piece.clear();
        shape.targetBytes = 0;
        shape.statementCount = release9.StatementsProduced();
        shape.dialect = bench::TraceDialect::Release19c;
        return bench::GenerateTrace(shape);
    }();
    return trace;
}

// A scratch directory for the documents, removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/korvu_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~ScratchDir() {
        for (const char* name : {"/bench_ora_24680.xml", "/bench_ora_24680.trc", "/scaling.trc"}) {
            std::remove((path_ + name).c_str());
        }
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

ScratchDir& Scratch() {
    static ScratchDir dir;
    return dir;
}

// User-mode CPU time of the calling thread, in nanoseconds: the parse's own work, without the
// kernel's time for faulting in fresh pages (which on a virtual machine varies from run to run
// with how fast the host hands memory back).
double ThreadUserNs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) * 1e9 + static_cast<double>(usage.ru_utime.tv_usec) * 1e3;
}

const char* const kTraceName = "bench_ora_24680.trc";

std::unique_ptr<CTraceParser> ParseInMemory(const std::string& trace, bool aggregate,
                                            const CSortOptions* sort = nullptr) {
    auto parser = std::make_unique<CTraceParser>(sort, aggregate);
    bench::MemorySource source(trace);
    parser->Parse(source, kTraceName, 0);
    return parser;
}

// The grammar and statement assembly, lines from memory.
void ParseMemory(benchmark::State& state, const std::string& trace) {
    const bool aggregate = state.range(0) != 0;
    for (auto _ : state) {
        auto parser = ParseInMemory(trace, aggregate);
        benchmark::DoNotOptimize(parser->GetFinishedStatements().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
}
void BM_ParseMemory(benchmark::State& state) { ParseMemory(state, StandardTrace()); }
void BM_ParseMemory19c(benchmark::State& state) { ParseMemory(state, Standard19cTrace()); }
BENCHMARK(BM_ParseMemory)->Arg(0)->Arg(1)->ArgName("aggregate")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMemory19c)->Arg(0)->Arg(1)->ArgName("aggregate")->Unit(benchmark::kMillisecond);

// One line form through ProcessLine at a time: the scanning of each record kind on its own. The
// statement for cursor 1 is opened from a PARSING IN CURSOR line alone (no source, so no SQL text).
void BM_GrammarLine(benchmark::State& state) {
    static const char* const kLines[] = {
        "PARSE #1:c=10000,e=11653,p=0,cr=72,cu=0,mis=1,r=0,dep=0,og=4,tim=1046586568967143\n",
        "EXEC #1:c=40000,e=40556,p=0,cr=52,cu=0,mis=0,r=1,dep=0,og=3,tim=1046586569007782\n",
        "FETCH #1:c=0,e=486,p=10,cr=177,cu=0,mis=0,r=15,dep=0,og=4,tim=1046586569680551\n",
        "WAIT #1: nam='db file sequential read' ela= 2630 p1=1 p2=34796 p3=1\n",
        "STAT #1 id=1 cnt=884 pid=0 pos=1 obj=0 op='HASH JOIN OUTER (cr=2973 r=48 w=0 time=68714 us)'\n",
    };
    const std::string_view line = kLines[state.range(0)];
    std::unique_ptr<CTraceParser> parser;
    uint64_t n = 0;
    for (auto _ : state) {
        if ((n++ & 0xFFFF) == 0) {
            // Start afresh now and then so the statement's records stay few.
            state.PauseTiming();
            parser = std::make_unique<CTraceParser>(nullptr, false);
            parser->ProcessLine("PARSING IN CURSOR #1 len=0 dep=0 uid=57 oct=3 lid=57 tim=1 hv=2 ad='55d7ad9c'\n");
            state.ResumeTiming();
        }
        parser->ProcessLine(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
    state.SetLabel(std::string(line.substr(0, line.find(' '))));
}
BENCHMARK(BM_GrammarLine)->DenseRange(0, 4)->ArgName("line");

// The whole parse through the local-file reader (page cache warm).
void WriteTraceFile(const std::string& path, const std::string& trace) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(trace.data(), 1, trace.size(), f);
        std::fclose(f);
    }
}

// A whole local parse, with its lines read ahead on other threads (readAhead:1, as ParseFile
// does) or on the parsing thread; wall-clock time.
void BM_ParseFile(benchmark::State& state) {
    const std::string& trace = StandardTrace();
    const std::string path = Scratch().path() + "/" + kTraceName;
    WriteTraceFile(path, trace);
    for (auto _ : state) {
        CTraceParser parser(nullptr, false);
        parser.SetReadAhead(state.range(0) != 0);
        parser.Parse(path, 0);
        benchmark::DoNotOptimize(parser.GetFinishedStatements().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
}
BENCHMARK(BM_ParseFile)->Arg(0)->Arg(1)->ArgName("readAhead")->UseRealTime()->Unit(benchmark::kMillisecond);

enum Writer { kDetailed, kAggregated, kStatement };

// One writer on a freshly parsed trace; only the writing is timed. threads: the writer threads
// (0: the parser's default, 1: the calling thread alone). Real time, since the work is spread
// over threads.
void BM_Writer(benchmark::State& state) {
    const std::string& trace = StandardTrace();
    const auto writer = static_cast<Writer>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    // Parsing and releasing the parser happen outside the timed part.
    std::unique_ptr<CTraceParser> parser;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();
        if (writer == kStatement) {
            // A statement id that most statements carry, so the plan rows are written for many.
            parser = std::make_unique<CTraceParser>(std::string("FROM"), std::string("9.2.0.4.0"));
            bench::MemorySource source(trace);
            parser->Parse(source, kTraceName, 0);
        } else {
            parser = ParseInMemory(trace, false);
        }
        parser->SetWorkingDir(Scratch().path());
        parser->SetWriterThreads(threads);
        state.ResumeTiming();
        try {
            if (writer == kDetailed) parser->CreateXML(kTraceName);
            else if (writer == kAggregated) parser->CreateTkprofXML(kTraceName);
            else parser->CreateSortedXML(kTraceName);
        } catch (...) {
            // The statement document reports several matches after writing: expected here.
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
}
BENCHMARK(BM_Writer)
    ->ArgsProduct({{kDetailed, kAggregated, kStatement}, {1, 0}})
    ->ArgNames({"writer", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The sort of the finished statements by elapsed time of all calls.
void BM_Sort(benchmark::State& state) {
    const std::string& trace = StandardTrace();
    CSortOptions options(true, true, true, 2);
    std::unique_ptr<CTraceParser> parser;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();
        parser = ParseInMemory(trace, false, &options);
        state.ResumeTiming();
        parser->Sort();
    }
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// Parse time per statement for 10^4 to 10^6 statements, aggregated and (for comparison) not:
// flat when reopening a statement by its SQL text and finding a cursor's statement do not grow
// with the trace. lean:0 is the generator's realistic shape (recursive statements, binds, waits,
// plan rows; 30 % of the texts new, the rest from the pool of 500). lean:1 keeps only the calls,
// a wait and a plan row, so the cost of reaching statements last used long ago weighs far more:
// half of its texts are new, so the finished list grows with the trace; the others come from a
// skewed pool of `texts` repeated ones. A pool of 50 brings each of its texts back within a few
// thousand statements; from the pool of 500 the rarer texts come back only after 10^5 statements
// and more, gaps that a trace of 10^4 cannot hold.
void BM_ParseScaling(benchmark::State& state) {
    bench::TraceShape shape;
    shape.statementCount = static_cast<uint64_t>(state.range(0));
    shape.openCursors = static_cast<uint32_t>(state.range(1));
    shape.lean = state.range(6) != 0;
    if (shape.lean) {
        shape.distinctPercent = 50;
        shape.repeatedTexts = static_cast<uint32_t>(state.range(5));
    }
    // file:1 parses from a local file, as ParseFile does (lines read ahead on other threads);
    // file:0 from the trace in memory through a stream source, all on one thread. A file is
    // written as it is generated, so the largest realistic trace (1.8 GB) is never held whole.
    const bool fromFile = state.range(4) != 0;
    const std::string path = Scratch().path() + "/scaling.trc";
    std::string trace;
    uint64_t traceBytes = 0;
    if (fromFile) {
        if (!bench::WriteTrace(shape, path)) {
            state.SkipWithError("cannot write the trace");
            return;
        }
        struct stat info{};
        if (stat(path.c_str(), &info) == 0) traceBytes = static_cast<uint64_t>(info.st_size);
    } else {
        trace = bench::GenerateTrace(shape);
        traceBytes = trace.size();
    }
    std::unique_ptr<CTraceParser> parser;
    double userNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();  // releasing the statements is not timed
        // fresh:1 hands the freed memory back to the system, so every run faults its model's
        // pages in anew as a process does; fresh:0 lets later runs reuse the pages of earlier ones,
        // which only small cases (several runs) profit from.
        if (state.range(3) != 0) malloc_trim(0);
        const double userBefore = ThreadUserNs();
        state.ResumeTiming();
        if (fromFile) {
            parser = std::make_unique<CTraceParser>(nullptr, state.range(2) != 0);
            parser->Parse(path, 0);
        } else {
            parser = ParseInMemory(trace, state.range(2) != 0);
        }
        benchmark::DoNotOptimize(parser->GetFinishedStatements().size());
        state.PauseTiming();
        userNs += ThreadUserNs() - userBefore;
        state.ResumeTiming();
    }
    const double statements = static_cast<double>(state.iterations()) * static_cast<double>(shape.statementCount);
    state.counters["user_ns_per_statement"] = userNs / statements;
    // Inverted rate of (statements / 10^9): nanoseconds per statement.
    state.counters["ns_per_statement"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(shape.statementCount) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * traceBytes));
}
// The lean shape: every combination with the pool of 500; the pool of 50 only aggregated, where texts are merged.
void ScalingArgs(benchmark::internal::Benchmark* b) {
    for (int64_t texts : {500, 50}) {
        for (int64_t aggregate : {1, 0}) {
            if (texts != 500 && aggregate == 0) continue;
            for (int64_t file : {0, 1}) {
                for (int64_t fresh : {0, 1}) {
                    for (int64_t cursors : {40, 5000}) {
                        for (int64_t n : {10000, 100000, 1000000}) b->Args({n, cursors, aggregate, fresh, file, texts, 1});
                    }
                }
            }
        }
    }
    // The realistic shape: from a file with fresh pages, as ParseFile parses in a process.
    for (int64_t aggregate : {1, 0}) {
        for (int64_t cursors : {40, 5000}) {
            for (int64_t n : {10000, 100000, 1000000}) b->Args({n, cursors, aggregate, 1, 1, 500, 0});
        }
    }
}
BENCHMARK(BM_ParseScaling)
    ->Apply(ScalingArgs)
    ->ArgNames({"statements", "cursors", "aggregate", "fresh", "file", "texts", "lean"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
