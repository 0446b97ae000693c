#include "report_command.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exceptions/exceptions.h"
#include "platform/files/textfile.h"
#include "trace/report/report_input.h"
#include "trace/report/html_layout.h"
#include "trace/report/text_layout.h"
#include "trace/report/trace_report.h"

namespace cli {

const char kReportUsage[] =
    "  korvutrace report [-o FILE] [--format text|html] [--sort KEYS] [--top N] [--sys|--no-sys] TRACE...\n"
    "      A report of the traces, read as one in the order given: the statements that cost most\n"
    "      (identical SQL texts merged) with call grids, plans and waits, then the totals. Text,\n"
    "      or an XHTML page with charts when FILE ends in .html (or with --format html); without\n"
    "      -o, to standard output. KEYS: comma-separated, summed (prscnt prscpu prsela prsdsk\n"
    "      prsqry prscu prsmis execnt execpu exeela exedsk exeqry execu exerow exemis fchcnt\n"
    "      fchcpu fchela fchdsk fchqry fchcu fchrow; default prsela,exeela,fchela). --top N shows\n"
    "      the first N statements; --no-sys leaves out recursive statements.\n";

std::string ReportHelp() { return std::string("usage:\n") + kReportUsage; }

namespace {

enum class Format { Text, Html };

struct ReportRequest {
    std::string output;  // empty: standard output
    std::optional<Format> format;
    report::ReportOptions options;
    std::vector<std::string> traces;
};

int Usage(const std::string& why) {
    std::fprintf(stderr, "korvutrace report: %s\nusage:\n%s", why.c_str(), kReportUsage);
    return kUsage;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

Format FormatOf(const ReportRequest& request) {
    if (request.format) return *request.format;
    return EndsWith(request.output, ".html") || EndsWith(request.output, ".xhtml") ? Format::Html : Format::Text;
}

// Returns the exit status when the command ends here (help, or a usage error after saying why),
// or nullopt when the request is complete.
std::optional<int> ReadRequest(const Args& args, ReportRequest& request) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "-o" || a == "--format" || a == "--sort" || a == "--top";
        if (takesValue && i + 1 == args.size()) return Usage("option " + a + " needs a value");
        if (a == "-h" || a == "--help") {
            std::fputs(kReportUsage, stdout);
            return kOk;
        }
        if (a == "-o") {
            request.output = args[++i];
        } else if (a == "--format") {
            const std::string& f = args[++i];
            if (f != "text" && f != "html") return Usage("unknown format '" + f + "'");
            request.format = f == "html" ? Format::Html : Format::Text;
        } else if (a == "--sort") {
            std::string bad;
            auto keys = report::ParseSortKeys(args[++i], &bad);
            if (!keys) return Usage("unknown sort key '" + bad + "'");
            request.options.sortKeys = *keys;
        } else if (a == "--top") {
            const std::string& n = args[++i];
            size_t top = 0;
            auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), top);
            if (n.empty() || error != std::errc() || end != n.data() + n.size() || top == 0) {
                return Usage("--top needs a number above 0");
            }
            request.options.top = top;
        } else if (a == "--sys") {
            request.options.includeRecursive = true;
        } else if (a == "--no-sys") {
            request.options.includeRecursive = false;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            request.traces.push_back(a);
        }
    }
    if (request.traces.empty()) return Usage("no trace given");
    return std::nullopt;
}

// Where the report's traces come from: for now local files, read one after the other. The
// tool's shared input layer (standard input, compressed traces) takes this place, as a
// report::StreamInput over its source.
std::unique_ptr<report::ReportInput> OpenInput(const std::vector<std::string>& traces) {
    std::vector<std::string> paths;
    for (const std::string& t : traces) paths.push_back(platform::NativePath(t));
    return std::make_unique<report::LocalTraceFiles>(std::move(paths), traces);
}

bool Deliver(const std::string& output, const report::ReportText& text) {
    if (output.empty()) {
        for (const std::string& piece : text.Pieces()) {
            if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) return false;
        }
        return std::fflush(stdout) == 0;
    }
    platform::TextFile file;
    // Text mode, as every file the tool writes: line ends become CR LF.
    // Replaced whole, as every document: a failed write keeps the report that was there.
    if (!file.OpenReplacing(platform::NativePath(output), false)) return false;
    for (const std::string& piece : text.Pieces()) {
        if (!file.Write(piece)) return false;  // the unfinished new version is dropped with the file
    }
    return file.Commit();
}

}  // namespace

int Report(const Args& args) {
    ReportRequest request;
    if (auto status = ReadRequest(args, request)) return *status;
    try {
        std::unique_ptr<report::ReportInput> input = OpenInput(request.traces);
        report::TraceReport traceReport(*input, request.options);
        report::ReportText text;
        if (FormatOf(request) == Format::Html) {
            report::WriteHtmlReport(traceReport.Figures(), text);
        } else {
            report::WriteTextReport(traceReport.Figures(), text);
        }
        if (!Deliver(request.output, text)) {
            std::fprintf(stderr, "korvutrace report: could not write %s\n",
                         request.output.empty() ? "to standard output" : request.output.c_str());
            return kFailed;
        }
    } catch (const exceptions::ExceptionBase& e) {
        std::fprintf(stderr, "korvutrace report: %s\n", e.GetMessage().c_str());
        return kFailed;
    }
    return kOk;
}

}  // namespace cli
