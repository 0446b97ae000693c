#include "report_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exceptions/exceptions.h"
#include "platform/files/textfile.h"
#include "progress.h"
#include "trace/report/html_layout.h"
#include "trace/report/report_input.h"
#include "trace/report/text_layout.h"
#include "trace/report/trace_report.h"
#include "trace_input.h"

namespace cli {

namespace {

const char kCommand[] = "report";

const std::vector<OptionSpec> kReportOptions = {
    {'o', "output", "FILE", "write the report to FILE (\"-\" or none: standard output)"},
    {0, "format", "FORMAT", "text or html (default: html when FILE ends in .html or .xhtml, else text)"},
    {0, "sort", "KEYS", "order the statements by the sum of KEYS, highest first (see SORT KEYS)"},
    {0, "top", "N", "show the first N statements (default: all)"},
    {0, "sys", nullptr, "include recursive statements (the default)"},
    {0, "no-sys", nullptr, "leave recursive statements out"},
    {'q', "quiet", nullptr, "no progress line while reading"},
};

enum class Format { Text, Html };

// A command line that passed every check.
struct ReportRequest {
    std::string output;  // empty: standard output
    Format format = Format::Text;
    report::ReportOptions options;
    std::vector<std::string> traces;
    bool quiet = false;
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The directory a report file goes into must take a new file, before any trace is read.
std::optional<std::string> OutputProblem(const std::string& output) {
    std::filesystem::path dir = std::filesystem::path(output).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        return dir.string() + ": " + (error ? error.message() : std::string("not a directory"));
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return dir.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

// Checks every value; returns kOk with `request` filled, or the usage status after saying why.
int ReadRequest(const Args& args, ReportRequest& request) {
    ParsedOptions opt;
    std::string error;
    if (!ParseOptions(kReportOptions, args, opt, error)) return UsageError(kCommand, error);
    if (opt.positional.empty()) return UsageError(kCommand, "expected a TRACE argument");
    request.traces = opt.positional;
    request.output = opt.Get("output") == "-" ? std::string() : opt.Get("output");
    if (opt.Has("format")) {
        const std::string f = opt.Get("format");
        if (f != "text" && f != "html") return UsageError(kCommand, "--format takes text or html, not '" + f + "'");
        request.format = f == "html" ? Format::Html : Format::Text;
    } else if (EndsWith(request.output, ".html") || EndsWith(request.output, ".xhtml")) {
        request.format = Format::Html;
    }
    // Only the page draws the timeline.
    request.options.timeline = request.format == Format::Html;
    if (opt.Has("sort")) {
        std::string bad;
        auto keys = report::ParseSortKeys(opt.Get("sort"), &bad);
        if (!keys) return UsageError(kCommand, "--sort: unknown sort key '" + bad + "'");
        request.options.sortKeys = *keys;
    }
    if (opt.Has("top")) {
        auto top = ParseNumber(opt.Get("top"), SIZE_MAX);
        if (!top || *top == 0) return UsageError(kCommand, "--top takes a number above 0, not '" + opt.Get("top") + "'");
        request.options.top = static_cast<size_t>(*top);
    }
    if (opt.Has("sys") && opt.Has("no-sys")) return UsageError(kCommand, "--sys and --no-sys exclude each other");
    request.options.includeRecursive = !opt.Has("no-sys");
    request.quiet = opt.Has("quiet");
    if (std::count(request.traces.begin(), request.traces.end(), "-") > 1) {
        return UsageError(kCommand, "standard input can be read once");
    }
    if (!request.output.empty()) {
        if (auto problem = OutputProblem(request.output)) return UsageError(kCommand, "-o " + request.output + ": " + *problem);
    }
    return kOk;
}

// The names the report's header lists.
std::vector<std::string> HeaderNames(const std::vector<std::string>& traces) {
    std::vector<std::string> names;
    for (const std::string& t : traces) names.push_back(t == "-" ? std::string("standard input") : t);
    return names;
}

// Where the report's traces come from, once `traces` is open: one plain local file is parsed as
// a local file (its lines read and scanned ahead on other threads, the fastest way); anything
// else (standard input, compressed traces, several parts) through the tool's input layer, read
// as one trace in order. Either way tells `progress` how far the reading has come.
std::unique_ptr<report::ReportInput> ChooseInput(TraceInput& traces, const std::vector<std::string>& names,
                                                 ReadProgress& progress) {
    if (!traces.LocalFile().empty()) {
        auto local = std::make_unique<report::LocalTraceFiles>(std::vector<std::string>{traces.LocalFile()},
                                                               HeaderNames(names));
        local->SetReadProgress(&progress);
        return local;
    }
    traces.SetObserver(&progress);
    return std::make_unique<report::StreamInput>(traces, HeaderNames(names));
}

// Where the report goes: standard output, or a file replaced whole once the report is complete
// (a failed write keeps the report that was there), with CR LF line ends as every text file the
// tool writes. The report is handed on while it is being laid out. Like the documents it is made
// again from its trace, so it is swapped in rather than written out to the disk at the commit
// (a quarter of a second for the 174 MB report of a 500 MB trace).
class ReportOutput {
public:
    explicit ReportOutput(std::string path) : path_(std::move(path)) {}

    // Opens the file; false (errno set) when it cannot be made.
    bool Open() {
        return path_.empty() ||
               file_.OpenReplacing(platform::NativePath(path_), true, platform::ReplacingFile::Safety::Regenerable);
    }
    report::ReportText Text() {
        if (path_.empty()) {
            return report::ReportText([this](std::string_view piece) { return Kept(std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()); },
                                      report::ReportText::LineEnds::kLf);
        }
        return report::ReportText([this](std::string_view piece) { return Kept(file_.Write(piece)); },
                                  report::ReportText::LineEnds::kCrLf);
    }
    // Finishes `text` and puts the report in place. False when any write failed; Reason says why.
    bool Commit(report::ReportText& text) {
        const bool written = text.Finish();
        if (path_.empty()) return Kept(std::fflush(stdout) == 0) && written;
        return written && Kept(file_.Commit());
    }
    std::string Subject() const { return path_.empty() ? std::string("standard output") : path_; }
    std::string Reason() const { return error_ != 0 ? std::strerror(error_) : std::string(); }

private:
    bool Kept(bool ok) {
        if (!ok && error_ == 0) error_ = errno;
        return ok;
    }

    std::string path_;
    platform::TextFile file_;
    int error_ = 0;
};

int InputFailed(const TraceInput& traces) {
    const InputFailure& f = *traces.failure();
    return Failure(f.Subject(), f.what, f.reason);
}

}  // namespace

std::string ReportHelp() {
    return "usage: korvutrace report [-o FILE] [--format text|html] [--sort KEYS] [--top N] [--sys|--no-sys] "
           "TRACE...\n"
           "A report a person reads: the statements that cost most (identical SQL texts merged) with their\n"
           "call grids, plans and waits, then the totals of the trace, the waits of the whole trace with\n"
           "idle events apart, and the time not accounted for. Text, or a self-contained XHTML page with\n"
           "charts.\n\nOptions:\n" +
           OptionsHelp(kReportOptions) +
           "\nTRACE is a file, or \"-\" for standard input. A trace compressed with gzip, xz or bzip2 is read\n"
           "as it is, told by its content. Several TRACEs (the parts of a segmented trace, the files of a\n"
           "shared-server session) are read as one trace, in the order given.\n"
           "On a terminal a read of standard input or of compressed or several traces that lasts over a\n"
           "second shows its progress on standard error.\n\n"
           "SORT KEYS\n"
           "  Comma-separated, summed (times in seconds, counts as they are): prscnt prscpu prsela prsdsk\n"
           "  prsqry prscu prsmis execnt execpu exeela exedsk exeqry execu exerow exemis fchcnt fchcpu\n"
           "  fchela fchdsk fchqry fchcu fchrow. Default: prsela,exeela,fchela (elapsed of all calls).\n";
}

int Report(const Args& args) {
    ReportRequest request;
    if (int status = ReadRequest(args, request)) return status;
    TraceInput traces(request.traces);
    if (!traces.Open()) return InputFailed(traces);
    ReportOutput output(request.output);
    if (!output.Open()) return Failure(output.Subject(), "cannot write the report", std::strerror(errno));
    report::ReportText text = output.Text();
    try {
        SteadyClock clock;
        std::unique_ptr<report::TraceReport> traceReport;
        {
            ProgressLine progress(STDERR_FILENO, clock, traces.TotalSize(), !request.quiet);
            std::unique_ptr<report::ReportInput> input = ChooseInput(traces, request.traces, progress);
            traceReport = std::make_unique<report::TraceReport>(*input, request.options);
            traces.SetObserver(nullptr);
        }
        if (request.format == Format::Html) {
            report::WriteHtmlReport(traceReport->Figures(), text);
        } else {
            report::WriteTextReport(traceReport->Figures(), text);
        }
    } catch (const exceptions::ExceptionBase& e) {
        traces.SetObserver(nullptr);
        if (traces.failure()) return InputFailed(traces);
        return Failure(HeaderNames(request.traces).front(), e.GetMessage());
    }
    if (!output.Commit(text)) return Failure(output.Subject(), "cannot write the report", output.Reason());
    return kOk;
}

}  // namespace cli
