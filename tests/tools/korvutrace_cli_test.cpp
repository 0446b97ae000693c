// The tool as a user meets it: option checks and their messages, help and version, the input
// forms (file, standard input, compressed) giving the same documents, and where documents go.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "trace/tkprof_test_traces.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// One finished run of the tool. The status is -1 when the shell that ran it did not exit normally;
// out and err hold the complete text of both streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in `dir` with a shell-quoted argument text; standard input from `input` (a
// shell redirection or pipeline prefix, e.g. "< x" or "cat x |"), none by default.
ToolRun Tool(const TempDir& dir, const std::string& args, const std::string& input = "< /dev/null") {
    // The shell changes into the directory first, so tests can use bare names such as s.trc in the
    // arguments and in the input redirection.
    std::string command = "cd '" + dir.path() + "' && ";
    // A trailing '|' decides where the input text goes. "cat x |" must stand before the tool,
    // giving cat x | 'tool' args, while "< x" follows the arguments, giving 'tool' args < x. In
    // both forms the output redirections come last and so apply to the tool, not to cat.
    bool pipeline = !input.empty() && input.back() == '|';
    command += (pipeline ? input + " " : "") + "'" + KORVUTRACE_TOOL + "' " + args + " " +
               (pipeline ? "" : input) + " > '" + dir.file(".out") + "' 2> '" + dir.file(".err") + "'";
    // For a pipeline the shell reports the status of its last command, which is the tool, so a
    // failing cat would not show here.
    int status = std::system(command.c_str());
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.file(".out")), ReadFile(dir.file(".err"))};
    // The captures lie in the directory under test. They are removed once read, so that tests
    // which list the directory find just their own files and what the tool wrote.
    std::filesystem::remove(dir.file(".out"));
    std::filesystem::remove(dir.file(".err"));
    return r;
}

// The sample trace in the source tree. Tests that parse it work on a copy in their scratch
// directory, since documents may be written beside the trace.
std::string Sample() { return std::string(KORVU_SOURCE_DIR) + "/examples/sample.trc"; }

}  // namespace

// Each row must be refused with status 2, an empty standard output and a message on standard
// error, and must leave no file behind.
TEST(KorvutraceCli, WrongCommandLinesDoNothingAndSayWhy) {
    TempDir dir;
    // s.trc is a good trace, so a refusal can come only from the options. x.log exists but lacks
    // the .trc suffix from which a document name is derived.
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    WriteFile(dir.file("x.log"), "");
    // Several rows sit just past a limit: 3 for -t, 8 for the sort key, 65536 for a sort number,
    // 2147483648 for the offset and six parts for a release. "1,0,0" has three items rather than
    // four, so it is read as a list of sort names and fails on the name '1'. The empty row runs
    // the tool with no command at all.
    struct Case {
        const char* args;
        const char* message;  // a part of standard error
    } cases[] = {
        {"parse -t 5 s.trc", "-t takes 0 (detailed), 1 (aggregated) or 2 (both), not '5'"},
        {"parse -t 3 s.trc", "not '3'"},
        {"parse -t x s.trc", "not 'x'"},
        {"parse -s 1,0,0,8 s.trc", "the sort key is 0-7, not '8'"},
        {"parse -s 1,0,0 s.trc", "unknown sort name '1'"},
        {"parse -s 1,0,x,2 s.trc", "'x' is no number 0-65535"},
        {"parse -s 65536,0,0,2 s.trc", "'65536' is no number 0-65535"},
        {"parse -s prsela,execpu s.trc", "execpu sorts by cpu, the names before it by elapsed"},
        {"parse -s userid s.trc", "userid has no counterpart here"},
        {"parse -s exemis s.trc", "exemis has no counterpart here"},
        {"parse -s bogus s.trc", "unknown sort name 'bogus'"},
        {"parse -w nodir s.trc", "-w nodir: No such file or directory"},
        {"parse -w s.trc s.trc", "-w s.trc: not a directory"},
        {"parse -x s.trc", "unknown option -x"},
        {"parse --type=1 --type=2 s.trc", "option --type=2 given twice"},
        {"parse -t", "option -t needs a value (XMLTYPE)"},
        {"parse", "expected a TRACE argument"},
        {"parse -", "reading standard input needs -o FILE"},
        {"parse x.log", "x.log: Filename does not contain '.trc' ! (name the document with -o FILE)"},
        {"parse -t 1 --detailed d.xml s.trc", "-t 1 does not write the document --detailed names"},
        {"parse -t 0 --summary d.xml s.trc", "-t 0 does not write the document --summary names"},
        {"parse -t 2 -o - s.trc", "-o - takes one document"},
        {"parse --detailed same.xml --summary same.xml s.trc", "cannot both go to same.xml"},
        {"parse -o x.xml --detailed d.xml s.trc", "-o names no document"},
        {"statement -v 9.2.0.1.0 s.trc", "-i STATEMENT_ID is required"},
        {"statement -i demo-42 s.trc", "-v ORAVER is required"},
        {"statement -i demo-42 -v 9.2.x s.trc", "-v takes a release as dotted numbers"},
        {"statement -i demo-42 -v 1.2.3.4.5.6 s.trc", "not '1.2.3.4.5.6'"},
        {"statement -i demo-42 -v 9.2 --offset -1 s.trc", "--offset takes a byte offset 0-2147483647"},
        {"statement -i demo-42 -v 9.2 --offset 2147483648 s.trc", "--offset takes a byte offset"},
        {"help frobnicate", "no command 'frobnicate'"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"", "usage: korvutrace COMMAND"},
        {"invoke SetSortOption 1 0 1 65536", "SetSortOption.key takes a number of type UI2, not '65536'"},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(dir, c.args);
        // Status 2 marks a wrong command line; work that was started properly and then failed ends
        // with 1, as FailuresNameThePathAndTheReason checks.
        EXPECT_EQ(2, r.status) << c.args;
        EXPECT_EQ("", r.out) << c.args;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << "\n" << r.err;
    }
    // Nothing was written: the directory holds what the test put there.
    size_t files = 0;
    // Each regular file adds one. The two expected are s.trc and x.log, so a document written by
    // any refused row would raise the count.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(2u, files);
}

TEST(KorvutraceCli, HelpAndVersionAnswerOnStandardOutput) {
    TempDir dir;
    // Asking for help wins over other mistakes: "-t 9" is no valid type, yet with --help the
    // command succeeds. The version row joins string literals, so KORVUTRACE_VERSION has to be a
    // literal too.
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {"--version", "korvutrace " KORVUTRACE_VERSION "\n"},
        {"--help", "Commands:"},
        {"help", "Commands:"},
        {"help parse", "usage: korvutrace parse"},
        {"parse --help", "NAME.detail.xml"},
        {"parse -t 9 --help", "SORT KEYS"},
        {"statement -h", "usage: korvutrace statement"},
        {"help invoke", "MirelUtlTrcStartUp oracleHandle:UI8 ver:UI2"},
        {"invoke --help", "  ParseFile fileName:BSTR parseOption:UI2 isAggregated:UI2 xmlType:UI2\n"},
        {"help parse", "No counterpart here: exemis userid."},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(dir, c.args);
        EXPECT_EQ(0, r.status) << c.args;
        EXPECT_NE(std::string::npos, r.out.find(c.text)) << c.args << "\n" << r.out;
        // Help that was asked for is a result, so standard error stays empty; the usage text for
        // an empty command line goes there instead.
        EXPECT_EQ("", r.err) << c.args;
    }
}

TEST(KorvutraceCli, FailuresNameThePathAndTheReason) {
    TempDir dir;
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    WriteFile(dir.file("empty.trc"), "");
    // The length is given because the last of the four bytes is zero and would otherwise end the
    // string early. They begin a gzip header but stop before it is complete, so the file is
    // recognised as gzip and then found truncated.
    WriteFile(dir.file("short.trc.gz"), std::string("\x1f\x8b\x08\x00", 4));
    // Messages are compared whole, so extra lines would fail. In the second row a good trace comes
    // before the absent one and the run still fails. In the last row both the trace and the output
    // directory are bad; the message about nodir shows that the directory is checked before the
    // trace's content is reported.
    struct Case {
        const char* args;
        const char* message;  // the whole of standard error
    } cases[] = {
        {"parse missing.trc", "korvutrace: missing.trc: cannot open (No such file or directory)\n"},
        {"parse -o out.xml s.trc missing.trc", "korvutrace: missing.trc: cannot open (No such file or directory)\n"},
        {"statement -i x -v 9.2 missing.trc", "korvutrace: missing.trc: cannot open (No such file or directory)\n"},
        {"parse short.trc.gz", "korvutrace: short.trc.gz: truncated gzip data (unexpected end of input)\n"},
        // The component's own message, after the trace it concerns.
        {"parse -t 1 empty.trc", "korvutrace: empty.trc: Trace parser did not find the parsed trace info!\n"},
        {"parse -o nodir/x.xml empty.trc", "korvutrace: nodir: cannot write documents into this directory "
                                           "(No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(dir, c.args);
        EXPECT_EQ(1, r.status) << c.args;
        EXPECT_EQ("", r.out) << c.args;
        EXPECT_EQ(c.message, r.err) << c.args;
    }
    // empty.xml is the name the tool would derive from empty.trc, as no -o was given in that row.
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.xml"))) << "a failed parse leaves no document";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // A leading dot marks a staging file. The harness's own .out and .err would match as well,
        // but Tool has already removed them.
        EXPECT_NE('.', entry.path().filename().string()[0]) << "staging left behind: " << entry.path();
    }
}

TEST(KorvutraceCli, EveryInputFormGivesThePlainFilesDocuments) {
    TempDir dir;
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    // -k keeps s.trc beside the compressed copy; the plain parse and the rows that redirect or
    // name s.trc still need it.
    for (const char* tool : {"gzip", "xz", "bzip2"}) {
        ASSERT_EQ(0, std::system((std::string(tool) + " -k '" + dir.file("s.trc") + "'").c_str()));
    }
    // Both document types are tried, and the expected text is made afresh for each from the
    // uncompressed file.
    for (const char* type : {"0", "1"}) {
        ToolRun plain = Tool(dir, std::string("parse -q -t ") + type + " -o plain.xml s.trc");
        ASSERT_EQ(0, plain.status) << plain.err;
        const std::string expected = ReadFile(dir.file("plain.xml"));
        struct Case {
            std::string args;
            std::string input;
        } cases[] = {
            {"s.trc.gz", ""},   // named after the trace without its compression suffix: s.xml
            {"s.trc.xz", ""},
            {"s.trc.bz2", ""},
            {"-o - -", "< s.trc"},
            {"-o - -", "cat s.trc.xz |"},
            {"-o piped.xml -", "cat s.trc.bz2 |"},
        };
        for (const Case& c : cases) {
            // Several rows write s.xml. Without this removal, a row that wrote nothing could pass
            // on the document left by the row before.
            std::filesystem::remove(dir.file("s.xml"));
            // A row without input gets /dev/null explicitly, because an empty text would add no
            // redirection and the tool would inherit the test's own standard input.
            ToolRun r = Tool(dir, std::string("parse -q -t ") + type + " " + c.args, c.input.empty() ? "< /dev/null" : c.input);
            ASSERT_EQ(0, r.status) << c.args << r.err;
            EXPECT_EQ("", r.err);
            // rfind with position 0 tests for a prefix. With "-o - " the document itself is on
            // standard output; in the other two branches standard output holds the full path of
            // the written document and a newline, and the document is read from that path.
            if (c.args.rfind("-o - ", 0) == 0) {
                EXPECT_EQ(expected, r.out) << c.args << " " << c.input;
            } else if (c.args.rfind("-o piped.xml", 0) == 0) {
                EXPECT_EQ(dir.file("piped.xml") + "\n", r.out);
                EXPECT_EQ(expected, ReadFile(dir.file("piped.xml")));
            } else {
                EXPECT_EQ(dir.file("s.xml") + "\n", r.out);
                EXPECT_EQ(expected, ReadFile(dir.file("s.xml"))) << c.args;
            }
        }
    }
    // The statement document too, from a pipe.
    ToolRun plain = Tool(dir, "statement -i demo-42 -v 9.2.0.4.0 -o st.xml s.trc");
    ASSERT_EQ(0, plain.status) << plain.err;
    // The first dash, after -o, sends the document to standard output; the second is the trace
    // argument and means standard input.
    ToolRun piped = Tool(dir, "statement -i demo-42 -v 9.2.0.4.0 -o - -", "cat s.trc.gz |");
    ASSERT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ(ReadFile(dir.file("st.xml")), piped.out);
}

TEST(KorvutraceCli, DocumentsGoWhereTheOptionsSay) {
    TempDir dir;
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    std::filesystem::create_directory(dir.file("out"));
    ASSERT_EQ(0, Tool(dir, "parse -t 0 -o detailed.xml s.trc").status);
    ASSERT_EQ(0, Tool(dir, "parse -t 1 -o summary.xml s.trc").status);
    const std::string detailed = ReadFile(dir.file("detailed.xml"));
    const std::string summary = ReadFile(dir.file("summary.xml"));
    // The two reference documents must differ, or the checks below could not tell a swapped pair
    // from a correct one.
    ASSERT_NE(detailed, summary);
    // A null path means that the row does not write that kind of document. With -t 2 the detailed
    // one takes the .detail.xml name and the summary the plain one, but a detailed document
    // written alone takes the plain name, as out/s.xml in the last row. -w moves derived names
    // only: dd.xml, named outright, stays in the current directory.
    struct Case {
        const char* args;
        const char* out;  // the paths told, relative to the directory
        const char* detailedAt;
        const char* summaryAt;
    } cases[] = {
        {"parse -t 2 -w out s.trc", "out/s.detail.xml\nout/s.xml\n", "out/s.detail.xml", "out/s.xml"},
        {"parse -t 2 -o out/x.xml s.trc", "out/x.detail.xml\nout/x.xml\n", "out/x.detail.xml", "out/x.xml"},
        {"parse --detailed d.xml --summary out/a.xml s.trc", "d.xml\nout/a.xml\n", "d.xml", "out/a.xml"},
        {"parse --summary only.xml s.trc", "only.xml\n", nullptr, "only.xml"},
        {"parse -t 2 --detailed dd.xml -w out s.trc", "dd.xml\nout/s.xml\n", "dd.xml", "out/s.xml"},
        {"parse -a -t 0 -w out s.trc", "out/s.xml\n", "out/s.xml", nullptr},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(dir, c.args);
        ASSERT_EQ(0, r.status) << c.args << r.err;
        std::string told;
        // Standard output lists one full path per line. Each is cut at its newline and made
        // relative to the scratch directory, so a path ending in /out/s.xml becomes out/s.xml and
        // the expected text does not depend on the directory's random name. The order of the lines
        // is checked too.
        for (size_t start = 0; start < r.out.size();) {
            size_t end = r.out.find('\n', start);
            told += std::filesystem::path(r.out.substr(start, end - start)).lexically_relative(dir.path()).string() + "\n";
            start = end + 1;
        }
        EXPECT_EQ(c.out, told) << c.args;
        // Comparing content with the references shows that each path got the right kind of
        // document, not merely that a file exists.
        if (c.detailedAt) {
            EXPECT_EQ(detailed, ReadFile(dir.file(c.detailedAt))) << c.args;
        }
        if (c.summaryAt) {
            EXPECT_EQ(summary, ReadFile(dir.file(c.summaryAt))) << c.args;
        }
    }
    // Standard output alone: the document and nothing else.
    ToolRun r = Tool(dir, "parse -t 1 -o - s.trc");
    // No path is printed here, since it would become part of the document.
    EXPECT_EQ(summary, r.out);
}

TEST(KorvutraceCli, VerboseSummaryAndNoProgressWhenStandardErrorIsAFile) {
    TempDir dir;
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    ToolRun r = Tool(dir, "parse --verbose s.trc");
    ASSERT_EQ(0, r.status);
    // The prefix stops before the elapsed time and the next check starts after it, because the
    // time differs from run to run.
    EXPECT_EQ(0u, r.err.rfind("korvutrace: read 1 input(s) (plain), 72 lines in ", 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(" s; 5 statements, 12 calls, 8 waits; times in microseconds"));
    // The lines no grammar row matched: as many whether the parser read the file or a pipe fed it.
    const size_t end = r.err.find(" lines skipped (no known form)\n");
    ASSERT_NE(std::string::npos, end) << r.err;
    // The count lies between the last "; " before the phrase and the phrase itself. Searching
    // backwards from end finds that separator, and adding 2 steps over it: "; 7 lines skipped"
    // would give "7".
    const size_t start = r.err.rfind("; ", end) + 2;
    const std::string skipped = r.err.substr(start, end - start);
    // A count above zero gives the comparison with the piped run something to compare; two zeros
    // would agree even if skipped lines were not counted.
    EXPECT_GT(std::stoul(skipped), 0u) << r.err;
    ToolRun piped = Tool(dir, "parse --verbose -o p.xml -", "< s.trc");
    ASSERT_EQ(0, piped.status);
    EXPECT_NE(std::string::npos, piped.err.find(", 72 lines in ")) << piped.err;
    // The number is compared as text together with its separator, so a longer number that merely
    // ends in the same digits does not match.
    EXPECT_NE(std::string::npos, piped.err.find("; " + skipped + " lines skipped")) << piped.err;
    EXPECT_EQ(std::string::npos, r.err.find("reading")) << "no progress line off a terminal";
    // A carriage return would show a line being redrawn in place, which is of no use in a file.
    EXPECT_EQ(std::string::npos, r.err.find('\r'));
}

// The detailed document alone is written while the trace is read, its statements released as
// they are written: the summary still counts every statement, call and wait, as many as when both
// documents are written after the parse, from a file as from a pipe, and the document is the same.
TEST(KorvutraceCli, VerboseSummaryCountsEveryStatementOfAStreamedDocument) {
    TempDir dir;
    // The banner and session header come first, then 3000 generated statements, the number the
    // summary must report below.
    WriteFile(dir.file("big.trc"), std::string(tkprof_test::kMixedBanner) + tkprof_test::kSessionHeader +
                                       tkprof_test::MixedStatements(0, 3000));
    // "S statements, C calls, W waits; ... L lines skipped" of the summary.
    auto counts = [](const std::string& err) {
        // Everything up to " s; " is dropped, as it names the input and the elapsed time, which
        // differ between runs. When the marker is absent the whole text is returned, so a failed
        // comparison shows what was printed.
        const size_t start = err.find(" s; ");
        return start == std::string::npos ? err : err.substr(start + 4);
    };
    // This run writes both.detail.xml and both.xml, and serves as the reference for the counts and
    // for the detailed document.
    ToolRun both = Tool(dir, "parse --verbose -t 2 -o both.xml big.trc");
    ASSERT_EQ(0, both.status) << both.err;
    EXPECT_NE(std::string::npos, both.err.find(" s; 3000 statements, ")) << both.err;
    const struct {
        const char* args;
        const char* input;
    } kCases[] = {{"parse --verbose -t 0 -o alone.xml big.trc", "< /dev/null"},
                  {"parse --verbose -t 0 -o alone.xml -", "< big.trc"}};
    for (const auto& c : kCases) {
        ToolRun alone = Tool(dir, c.args, c.input);
        ASSERT_EQ(0, alone.status) << c.args << alone.err;
        EXPECT_EQ(counts(both.err), counts(alone.err)) << c.args;
        // The documents are large, so they are compared inside EXPECT_TRUE; EXPECT_EQ would print
        // both in full on a mismatch.
        EXPECT_TRUE(ReadFile(dir.file("alone.xml")) == ReadFile(dir.file("both.detail.xml"))) << c.args;
    }
}

TEST(KorvutraceCli, SortNamesSortAsTheirNumbers) {
    TempDir dir;
    std::filesystem::copy_file(Sample(), dir.file("s.trc"));
    ASSERT_EQ(0, Tool(dir, "parse -t 1 -o unsorted.xml s.trc").status);
    // The numeric form is three switches, for parse, execute and fetch, followed by the sort key.
    // "prsela,exeela,fchela" turns on all three with key 2, hence 1,1,1,2; "fchrow" turns on fetch
    // alone with key 7, hence 0,0,1,7. The last row names execute before parse and still equals
    // 1,1,0,2, so the order of the names does not matter.
    struct Case {
        const char* names;
        const char* numbers;
    } cases[] = {{"prsela,exeela,fchela", "1,1,1,2"}, {"fchrow", "0,0,1,7"}, {"exeela,prsela", "1,1,0,2"}};
    for (const Case& c : cases) {
        ASSERT_EQ(0, Tool(dir, std::string("parse -t 1 -s ") + c.names + " -o names.xml s.trc").status);
        ASSERT_EQ(0, Tool(dir, std::string("parse -t 1 -s ") + c.numbers + " -o numbers.xml s.trc").status);
        EXPECT_EQ(ReadFile(dir.file("numbers.xml")), ReadFile(dir.file("names.xml"))) << c.names;
        // Equal documents alone would also result if -s were ignored in both forms; differing from
        // the unsorted one shows that sorting took place.
        EXPECT_NE(ReadFile(dir.file("unsorted.xml")), ReadFile(dir.file("names.xml"))) << c.names;
    }
}

TEST(KorvutraceCli, StatementOffsetReadsFromThatByte) {
    TempDir dir;
    const std::string trace = ReadFile(Sample());
    // The search includes the separator line, so the tail starts at a whole record. ReadFile keeps
    // bytes unchanged, which makes this string index the byte offset in the file as well.
    const size_t offset = trace.find("=====================\nPARSING IN CURSOR #2");
    ASSERT_NE(std::string::npos, offset);
    WriteFile(dir.file("s.trc"), trace);
    WriteFile(dir.file("tail.trc"), trace.substr(offset));
    ASSERT_EQ(0, Tool(dir, "statement -i demo-42 -v 9.2.0.4.0 -o tail.xml tail.trc").status);
    // Reading s.trc from the offset must give the same document as a file that holds just those
    // bytes.
    ToolRun r = Tool(dir, "statement -i demo-42 -v 9.2.0.4.0 --offset " + std::to_string(offset) + " -o - s.trc");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(ReadFile(dir.file("tail.xml")), r.out);
    // An offset equal to the size is a valid option value that leaves nothing to read. The run
    // therefore fails with status 1 and the component's message, not with status 2 for a wrong
    // command line.
    ToolRun past = Tool(dir, "statement -i demo-42 -v 9.2.0.4.0 --offset " + std::to_string(trace.size()) + " s.trc");
    EXPECT_EQ(1, past.status) << "nothing read past the end";
    EXPECT_EQ(0u, past.err.rfind("korvutrace: s.trc: Trace parser did not find the parsed trace info!", 0)) << past.err;
}
