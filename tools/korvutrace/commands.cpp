// parse and statement: a trace (files, standard input, compressed) read through the component's
// stream entries, and its documents put where the user asked.

#include "commands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "document_output.h"
#include "exceptions/exceptions.h"
#include "platform/automation/bstr.h"
#include "progress.h"
#include "service/korvu_trace.h"
#include "trace_input.h"

namespace cli {
namespace {

using automation::BstrHolder;

// The options of every command that reads traces.
const OptionSpec kQuiet = {'q', "quiet", nullptr, "no progress line while reading"};
const OptionSpec kVerbose = {0, "verbose", nullptr, "a closing summary on standard error"};
const OptionSpec kDir = {'w', "dir", "DIR", "directory of the documents (default: the current one)"};

const std::vector<OptionSpec> kParseOptions = {
    {'t', "type", "XMLTYPE", "0 detailed (default), 1 aggregated, 2 both"},
    {'a', "aggregate", nullptr, "merge statements with identical SQL text"},
    {'s', "sort", "KEYS", "sort the statements, highest first (see SORT KEYS)"},
    kDir,
    {'o', "output", "FILE", "the document's path; \"-\" writes it to standard output"},
    {0, "detailed", "FILE", "write the detailed document to FILE"},
    {0, "summary", "FILE", "write the aggregated document to FILE"},
    kQuiet,
    kVerbose,
};

// The table has no way to mark an option as required; Statement checks for -i and -v itself after
// parsing.
const std::vector<OptionSpec> kStatementOptions = {
    {'i', "id", "STATEMENT_ID", "the text to look for in the SQL texts (required)"},
    {'v', "release", "ORAVER", "the Oracle release, e.g. 9.2.0.1.0 (required; picks the time unit)"},
    kDir,
    {'o', "output", "FILE", "the document's path; \"-\" writes it to standard output"},
    {0, "offset", "BYTES", "start reading the trace at this byte offset (default 0)"},
    kQuiet,
    kVerbose,
};

const char kInputHelp[] =
    "TRACE is a file, or \"-\" for standard input (which needs -o). A trace compressed with gzip,\n"
    "xz or bzip2 is read as it is, told by its content; x.trc.gz gives the document x.xml.\n"
    "Several TRACEs are read as one trace, in the order given; the document is named after the\n"
    "first. The document goes into DIR under the trace's name with \".trc\" made \".xml\", or to -o.\n"
    "On a terminal a read that lasts over a second shows its progress on standard error.\n";

// One name of tkprof's sort options: the call kind it counts and the measure it sorts by.
struct SortName {
    const char* name;
    int phase;  // 0 parse, 1 execute, 2 fetch
    // Index into kKeyMeasures, and the KEY number of the numeric form of -s.
    int key;
};
// For example "exeela" is phase 1, key 2: the elapsed time of execute calls.
const SortName kSortNames[] = {
    {"prscnt", 0, 0}, {"prscpu", 0, 1}, {"prsela", 0, 2}, {"prsdsk", 0, 3}, {"prsqry", 0, 4},
    {"prscu", 0, 5},  {"prsmis", 0, 6}, {"execnt", 1, 0}, {"execpu", 1, 1}, {"exeela", 1, 2},
    {"exedsk", 1, 3}, {"exeqry", 1, 4}, {"execu", 1, 5},  {"exerow", 1, 7}, {"fchcnt", 2, 0},
    {"fchcpu", 2, 1}, {"fchela", 2, 2}, {"fchdsk", 2, 3}, {"fchqry", 2, 4}, {"fchcu", 2, 5},
    {"fchrow", 2, 7},
};
// Names a tkprof user may reach for that have no measure here.
const char* const kSortNamesWithout[] = {"exemis", "userid"};
// Indexed by SortName::key, so the order here must stay in step with kSortNames and with the
// numbers listed in SortHelp.
const char* const kKeyMeasures[] = {"count", "cpu", "elapsed", "disk", "query", "current", "misses", "rows"};

// The four numbers SetSortOption takes: flags in the order parse, execute, fetch, then the
// measure.
struct SortChoice {
    uint16_t flags[3] = {0, 0, 0};
    uint16_t key = 0;
};

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. The result
// therefore has at least one element, which ParseSort relies on.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "PRS,EXE,FCH,KEY" as four numbers, or tkprof's names ("prsela,exeela") of one key.
std::optional<SortChoice> ParseSort(const std::string& text, std::string& error) {
    std::vector<std::string> parts = Split(text, ',');
    SortChoice choice;
    // Four parts with a leading digit select the numeric form. Anything else is looked up as
    // names, so four names work too, while "1,1,1" is reported as an unknown sort name.
    if (parts.size() == 4 && !parts[0].empty() && parts[0][0] >= '0' && parts[0][0] <= '9') {
        for (int i = 0; i < 3; ++i) {
            auto n = ParseNumber(parts[static_cast<size_t>(i)], 65535);
            // The comma expression sets error first and then returns nullopt; the other failures
            // here use the same form.
            if (!n) return error = "-s: '" + parts[static_cast<size_t>(i)] + "' is no number 0-65535", std::nullopt;
            choice.flags[i] = static_cast<uint16_t>(*n);
        }
        auto key = ParseNumber(parts[3], 7);
        if (!key) return error = "-s: the sort key is 0-7, not '" + parts[3] + "'", std::nullopt;
        choice.key = static_cast<uint16_t>(*key);
        return choice;
    }
    // -1 means that no name has been accepted yet, so the first one sets the measure freely.
    int key = -1;
    for (const std::string& part : parts) {
        const SortName* found = nullptr;
        for (const SortName& n : kSortNames)
            if (part == n.name) found = &n;
        if (!found) {
            for (const char* without : kSortNamesWithout)
                if (part == without) return error = "-s: " + part + " has no counterpart here", std::nullopt;
            return error = "-s: unknown sort name '" + part + "'", std::nullopt;
        }
        // There is room for one key only. "prsela,exeela" agree on key 2 and pass; "prsela,execpu"
        // have keys 2 and 1 and are refused.
        if (key >= 0 && key != found->key) {
            return error = "-s: " + part + " sorts by " + kKeyMeasures[found->key] + ", the names before it by " +
                           kKeyMeasures[key] + "; one measure at a time",
                   std::nullopt;
        }
        key = found->key;
        // Each name switches on its own call kind, so "prsela,fchela" gives flags 1,0,1 with key
        // 2. Repeating a name changes nothing.
        choice.flags[found->phase] = 1;
    }
    // The key can't be -1 here: there is at least one part, and a part without a match has already
    // returned.
    choice.key = static_cast<uint16_t>(key);
    return choice;
}

std::string SortHelp() {
    std::string text =
        "SORT KEYS\n"
        "  -s PRS,EXE,FCH,KEY: the call kinds whose flag is not 0 count, KEY picks the measure:\n"
        "  0 count, 1 cpu, 2 elapsed, 3 disk, 4 query, 5 current, 6 misses of the first parse\n"
        "  (whatever the flags), 7 rows. Or tkprof's names, comma-separated, all of one measure:";
    size_t i = 0;
    // Breaks the line before names 0, 11 and so on, which puts the 21 names on two lines. The list
    // comes from the table, so a new name shows up in the help by itself.
    for (const SortName& n : kSortNames) text += std::string(i++ % 11 == 0 ? "\n   " : " ") + n.name;
    text += "\n  (prsela,exeela,fchela: elapsed time of every call). No counterpart here:";
    for (const char* without : kSortNamesWithout) text += std::string(" ") + without;
    return text + ".\n";
}

// "9.2.0.1.0": one to five numbers 0-65535, dotted.
bool ValidRelease(const std::string& text) {
    // An empty part fails ParseNumber, so an empty text, "9." and "9..2" are all refused.
    std::vector<std::string> parts = Split(text, '.');
    if (parts.size() > 5) return false;
    for (const std::string& p : parts)
        if (!ParseNumber(p, 65535)) return false;
    return true;
}

// The documents of one command: the path each goes to ("-": standard output).
struct Plan {
    // An unset path means that the document is not wanted; Parse tests this when it builds the
    // targets and again when it names them for the component.
    std::optional<std::string> detailed;
    std::optional<std::string> summary;
};

// The path a trace's document gets by default: DIR, the trace's base name with its extension
// made "xml". Empty (after a usage message) when the name has no document name.
std::optional<std::string> DefaultDocument(const std::string& command, const ParsedOptions& opt) {
    // Needs at least one positional, which CheckCommon has made sure of. A nullopt result means
    // the usage message is already printed, so the caller just returns kUsage.
    const std::string& trace = opt.positional[0];
    if (trace == "-") return UsageError(command, "reading standard input needs -o FILE"), std::nullopt;
    std::string name = DocumentOutput::TraceBaseName(trace);
    // An exception about the name becomes a usage error here, before a TraceRun exists, and the
    // message points to -o as the way round it.
    try {
        CKorvuTrace::ConvertFilename(name);
    } catch (const exceptions::ExceptionBase& e) {
        return UsageError(command, trace + ": " + e.GetMessage() + " (name the document with -o FILE)"), std::nullopt;
    }
    return (std::filesystem::path(opt.Get("dir", ".")) / name).string();
}

// The checks every trace command makes before any work. Returns kOk or what to exit with.
int CheckCommon(const std::string& command, const ParsedOptions& opt) {
    if (opt.positional.empty()) return UsageError(command, "expected a TRACE argument");
    if (opt.Has("dir")) {
        const std::string dir = opt.Get("dir");
        // The error_code overload reports a failed lookup here instead of throwing, and lets the
        // message tell that case from a path that is something other than a directory.
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            return UsageError(command, "-w " + dir + ": " + (error ? error.message() : "not a directory"));
        }
        // Creating a file in a directory takes both write and search permission on it, so both are
        // asked for before a possibly long read begins.
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            return UsageError(command, "-w " + dir + ": " + std::strerror(errno));
        }
    }
    return kOk;
}

// Passes the reading's progress on and keeps the count of lines read, for the summary.
class LineCount : public ReadProgress {
public:
    explicit LineCount(ReadProgress& next) : next_(next) {}
    void Read(uint64_t bytes, uint64_t lines) override {
        // Assigned, not added: lines is taken as the running total, so the last report is the
        // count.
        lines_ = lines;
        next_.Read(bytes, lines);
    }
    uint64_t lines() const { return lines_; }

private:
    // Held by reference, so the wrapped object must outlive this one; Run declares the
    // ProgressLine just before the LineCount.
    ReadProgress& next_;
    uint64_t lines_ = 0;
};

// What both trace commands do once their checks passed: open the input, run the component with
// the progress line, put the documents in place. One plain local file the parser reads itself,
// ahead on threads of its own; every other input goes through TraceInput as a stream.
class TraceRun {
public:
    // opt is kept by reference and must outlive the run; both commands hold it in a local
    // variable. The order of targets fixes the index that the callbacks pass to ComponentName.
    TraceRun(const ParsedOptions& opt, std::vector<std::string> targets)
        : opt_(opt), input_(opt.positional), output_(std::move(targets)) {}

    // Runs call(trace, hostTrace, tally, msg) -> HRESULT, then commits. Returns the exit status.
    template <class Call>
    int Run(Call&& call) {
        // The input is opened before the output is prepared, so a trace that can't be opened ends
        // the command with no output step begun.
        if (!input_.Open()) return InputFailed();
        if (!output_.Prepare()) return kFailed;
        CKorvuTrace trace;
        BstrHolder msg;
        trace.SetWorkingDir(BstrHolder(output_.StagingDirectory()).get(), msg.out());
        SteadyClock clock;
        double start = clock.Now();
        ParseTally tally;
        HRESULT hr;
        uint64_t lines;
        {
            // The progress objects live only in this block, so they are gone before a failure
            // message or the summary goes to standard error.
            ProgressLine progress(STDERR_FILENO, clock, input_.TotalSize(), !opt_.Has("quiet"));
            LineCount count(progress);
            input_.SetObserver(&count);
            // Both routes report to the same count: a stream through the observer set on input_, a
            // local file through the pointer passed here.
            const HostTrace host = input_.LocalFile().empty() ? HostTrace(input_)
                                                              : HostTrace::LocalFile(input_.LocalFile(), &count);
            hr = call(trace, host, tally, msg);
            // input_ outlives count, so the observer is cleared before the block ends; otherwise
            // input_ would keep a dangling pointer.
            input_.SetObserver(nullptr);
            lines = count.lines();
        }
        // Any result other than S_OK is a failure, including success codes such as S_FALSE, and
        // returns before Commit.
        if (hr != S_OK) {
            // A failure of the input says which input and why; the component's own message goes with it.
            if (input_.failure()) return InputFailed();
            // With several traces the message names the first, since they are read as one.
            return Failure(opt_.positional[0] == "-" ? "standard input" : opt_.positional[0], msg.narrow());
        }
        if (!output_.Commit(true)) return kFailed;
        if (opt_.Has("verbose")) Summarize(tally, lines, clock.Now() - start);
        return kOk;
    }
    DocumentOutput& output() { return output_; }

private:
    // Dereferences failure() without a test, so call it only when a failure is recorded.
    int InputFailed() const {
        const InputFailure& f = *input_.failure();
        return Failure(f.Subject(), f.what, f.reason);
    }

    void Summarize(const ParseTally& tally, uint64_t lines, double seconds) const {
        std::string formats;
        for (const std::string& f : input_.Formats()) formats += (formats.empty() ? "" : ", ") + f;
        std::fprintf(stderr,
                     "korvutrace: read %zu input(s) (%s), %llu lines in %.1f s; %llu statements, %llu calls, "
                     "%llu waits; times in %s; %llu lines skipped (no known form)\n",
                     input_.Formats().size(), formats.c_str(), static_cast<unsigned long long>(lines), seconds,
                     static_cast<unsigned long long>(tally.statements), static_cast<unsigned long long>(tally.calls),
                     static_cast<unsigned long long>(tally.waits),
                     tally.timeDivisor == 100 ? "centiseconds (before Oracle 9)" : "microseconds (Oracle 9 on)",
                     static_cast<unsigned long long>(tally.linesSkipped));
    }

    const ParsedOptions& opt_;
    TraceInput input_;
    DocumentOutput output_;
};

// Reads the command line by the table; returns kOk, or the status a wrong one exits with.
int ReadOptions(const std::string& command, const std::vector<OptionSpec>& specs, const Args& args,
                ParsedOptions& opt) {
    // kOk is 0, so callers can write "if (int status = ReadOptions(...)) return status;" and go on
    // only when everything passed.
    std::string error;
    if (!ParseOptions(specs, args, opt, error)) return UsageError(command, error);
    return CheckCommon(command, opt);
}

std::string TraceHelp(const char* synopsis, const char* what, const std::vector<OptionSpec>& specs,
                      const std::string& more) {
    return std::string("usage: korvutrace ") + synopsis + "\n" + what + "\nOptions:\n" + OptionsHelp(specs) + "\n" +
           kInputHelp + more;
}

}  // namespace

std::string ParseHelp() {
    return TraceHelp("parse [OPTION]... TRACE...",
                     "Parses a trace and writes its detailed document (every call, bind, wait and plan row), its\n"
                     "aggregated one (per statement: call totals and wait classes), or both. Prints the path of\n"
                     "each document written.\n",
                     kParseOptions,
                     "\nWith -t 2 both documents are kept: the aggregated one under the document's name, the\n"
                     "detailed one beside it as NAME.detail.xml (or where --detailed and --summary say).\n\n" +
                         SortHelp());
}

// Works in three stages: check the options, settle which documents are wanted and the path of
// each, then hand the paths to TraceRun. Usage errors are all found in the first two stages,
// before the trace is opened.
int Parse(const Args& args) {
    const std::string command = "parse";
    ParsedOptions opt;
    if (int status = ReadOptions(command, kParseOptions, args, opt)) return status;
    std::optional<uint64_t> type;
    if (opt.Has("type")) {
        type = ParseNumber(opt.Get("type"), 2);
        if (!type) return UsageError(command, "-t takes 0 (detailed), 1 (aggregated) or 2 (both), not '" + opt.Get("type") + "'");
        // An explicit type that excludes a document contradicts an option naming that document, so
        // "-t 1 --detailed F" is refused rather than one of the two being ignored.
        if ((*type == 1 && opt.Has("detailed")) || (*type == 0 && opt.Has("summary"))) {
            return UsageError(command, "-t " + opt.Get("type") + " does not write the document --" +
                                           (*type == 1 ? "detailed" : "summary") + " names");
        }
    }
    std::optional<SortChoice> sort;
    if (opt.Has("sort")) {
        std::string error;
        sort = ParseSort(opt.Get("sort"), error);
        if (!sort) return UsageError(command, error);
    }
    // Without -t the naming options decide: neither gives the detailed document, --summary alone
    // gives just the aggregated one, and both give both. With -t, 0 and 2 ask for the detailed
    // document.
    bool wantDetailed = opt.Has("detailed") || (!type && !opt.Has("summary")) || (type && *type != 1);
    // Types 1 and 2 ask for the aggregated document, and so does --summary without -t.
    bool wantSummary = opt.Has("summary") || (type && *type != 0);

    Plan plan;
    bool outputUsed = false;
    // Gives the path from -o or the default one, and records that it was asked for, so that an -o
    // nobody used can be reported below.
    auto named = [&]() -> std::optional<std::string> {
        outputUsed = true;
        if (opt.Has("output")) return opt.Get("output");
        return DefaultDocument(command, opt);
    };
    if (wantSummary) {
        // Settled before the detailed path, because with both documents wanted the main name goes
        // to this one and the detailed path is derived from it.
        plan.summary = opt.Has("summary") ? opt.Get("summary") : named();
        if (!plan.summary) return kUsage;
    }
    if (wantDetailed) {
        if (opt.Has("detailed")) {
            plan.detailed = opt.Get("detailed");
        } else if (wantSummary) {
            // Standard output has no file name to derive a second path from, so the detailed
            // document needs a name of its own.
            if (*plan.summary == "-") return UsageError(command, "-o - takes one document; name the other with --detailed");
            plan.detailed = DocumentOutput::DetailedBeside(*plan.summary);
        } else {
            plan.detailed = named();
            if (!plan.detailed) return kUsage;
        }
    }
    // With "--detailed A --summary B -o C" neither branch calls named(), so C would be dropped
    // silently; it is refused instead.
    if (opt.Has("output") && !outputUsed) return UsageError(command, "-o names no document: --detailed and --summary name them");
    // This also catches "-" given for both, which would mix two documents on standard output.
    if (plan.detailed && plan.summary && *plan.detailed == *plan.summary) {
        return UsageError(command, "the two documents cannot both go to " + *plan.detailed);
    }

    // The detailed document first, as the component writes them.
    std::vector<std::string> targets;
    // The detailed document takes index 0 when present; the aggregated one then has index 1, or 0
    // when it is alone. The callback below repeats this rule and must change along with it.
    if (plan.detailed) targets.push_back(*plan.detailed);
    if (plan.summary) targets.push_back(*plan.summary);
    TraceRun run(opt, targets);
    // The callback runs inside Run, after Prepare, so it asks for the component names only then.
    // Capturing by reference is fine because run, plan and sort outlive the call.
    return run.Run([&](CKorvuTrace& trace, const HostTrace& input, ParseTally& tally, BstrHolder& msg) {
        // Without -s the sort option is not set at all, and the component keeps its own order.
        if (sort) {
            trace.SetSortOption(sort->flags[0], sort->flags[1], sort->flags[2], sort->key, msg.out());
        }
        // Named holders keep the strings alive through ParseStream, which receives bare pointers
        // from get().
        BstrHolder detailedName(plan.detailed ? run.output().ComponentName(0) : "");
        BstrHolder summaryName(plan.summary ? run.output().ComponentName(plan.detailed ? 1 : 0) : "");
        return trace.ParseStream(input, 0, opt.Has("aggregate") ? 1 : 0, detailedName.get(), summaryName.get(), &tally,
                                 msg.out());
    });
}

std::string StatementHelp() {
    return TraceHelp("statement -i STATEMENT_ID -v ORAVER [OPTION]... TRACE...",
                     "Writes the document of the statement whose SQL text holds STATEMENT_ID: its calls, plan\n"
                     "rows and waits. Fails (exit 1) when no statement or several hold it; several are still\n"
                     "written by the component, the tool then keeps no document. Prints the document's path.\n",
                     kStatementOptions, "");
}

// Follows the same course as Parse with a single document: the required options are checked first,
// then the offset and the path, and TraceRun does the rest.
int Statement(const Args& args) {
    const std::string command = "statement";
    ParsedOptions opt;
    if (int status = ReadOptions(command, kStatementOptions, args, opt)) return status;
    if (!opt.Has("id")) return UsageError(command, "-i STATEMENT_ID is required");
    if (!opt.Has("release")) return UsageError(command, "-v ORAVER is required");
    if (!ValidRelease(opt.Get("release"))) {
        return UsageError(command, "-v takes a release as dotted numbers (e.g. 9.2.0.1.0), not '" + opt.Get("release") + "'");
    }
    int32_t offset = 0;
    if (opt.Has("offset")) {
        // The offset is passed on as a signed 32-bit number, so the limit is 2147483647 and the
        // cast below loses nothing.
        auto n = ParseNumber(opt.Get("offset"), std::numeric_limits<int32_t>::max());
        if (!n) return UsageError(command, "--offset takes a byte offset 0-2147483647, not '" + opt.Get("offset") + "'");
        offset = static_cast<int32_t>(*n);
    }
    // -o wins over the default name, and then -w plays no part in the path. DefaultDocument has
    // already printed its message when it returns nothing.
    std::optional<std::string> target = opt.Has("output") ? opt.Get("output") : DefaultDocument(command, opt);
    if (!target) return kUsage;
    TraceRun run(opt, {*target});
    return run.Run([&](CKorvuTrace& trace, const HostTrace& input, ParseTally& tally, BstrHolder& msg) {
        // The temporary holders live until the end of the full expression, so the pointers from
        // get() stay valid during the call. There is one target, hence index 0.
        return trace.StreamTraceInfo(input, offset, BstrHolder(opt.Get("id")).get(),
                                     BstrHolder(opt.Get("release")).get(),
                                     BstrHolder(run.output().ComponentName(0)).get(), &tally, msg.out());
    });
}

}  // namespace cli
