// korvutrace: drives the trace component from the command line, for people and scripts.

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "report_command.h"

namespace {

// Printed with fputs or as a %s argument, not as a format, so a percent sign added here would need
// no doubling. The doubled backslashes print as the escapes that invoke writes.
const char kUsageText[] =
    "usage:\n"
    "  korvutrace parse [-w DIR] [-t XMLTYPE] [-a] [-s PRS,EXE,FCH,KEY] TRACE\n"
    "      Parses a local trace file and writes its document into DIR (default: the current\n"
    "      directory). XMLTYPE 0 (default) detailed, 1 aggregated, 2 both (the file then holds the\n"
    "      aggregated one). -a merges statements with identical SQL text; -s sorts by KEY 0-7 over\n"
    "      the call kinds whose flag is non-zero. Prints the path of the document.\n"
    "  korvutrace statement -i STATEMENT_ID -v ORAVER [-w DIR] [-o OFFSET] TRACE\n"
    "      Writes the document of the statement whose SQL text holds STATEMENT_ID, reading the\n"
    "      trace from byte OFFSET (default 0); ORAVER (e.g. 9.2.0.1.0) picks the time unit.\n"
    "  korvutrace invoke METHOD [ARG...] [-- METHOD [ARG...]]...\n"
    "      Calls interface methods in order on one object, each with its input parameters as\n"
    "      text (numbers in decimal, @null for a null string, @module:PATH for a module handle).\n"
    "      Prints METHOD.NAME=VALUE for every output, msg last (\\\\, \\r, \\n escaped).\n"
    "      Exit status 0 when every call returned S_OK, 1 when any returned S_FALSE, 2 on a\n"
    "      usage error.\n";

}  // namespace

// Hands the arguments after the command name to one command function, whose return value becomes
// the exit status of the process.
int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is compared only when there is one. Help that was
    // asked for goes to standard output with kOk; a bare call gets the same text on standard error
    // with kUsage, which keeps it out of a pipe.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsageText, argc < 2 ? stderr : stdout);
        std::fputs(cli::kReportUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? cli::kUsage : cli::kOk;
    }
    // With argc 2 both pointers are equal and args is empty; the command name itself is not passed
    // on.
    cli::Args args(argv + 2, argv + argc);
    const char* command = argv[1];
    if (std::strcmp(command, "parse") == 0) return cli::Parse(args);
    if (std::strcmp(command, "statement") == 0) return cli::Statement(args);
    if (std::strcmp(command, "invoke") == 0) return cli::Invoke(args);
    if (std::strcmp(command, "report") == 0) return cli::Report(args);
    std::fprintf(stderr, "korvutrace: unknown command '%s'\n%s", command, kUsageText);
    return cli::kUsage;
}
