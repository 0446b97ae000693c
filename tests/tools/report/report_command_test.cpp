/*
 * Runs the tool's report command as a separate process and checks its exit status, both output
 * streams and the files it leaves. Report starts the tool from an argument list, while Shell goes
 * through a command line so that pipes and redirections can be used; both capture into files named
 * out and err inside the test's own temporary directory and read them back once the run is over.
 * The wanted text comes from one stored report, which Expected adapts to the line ends and trace
 * names of the run at hand.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;

std::string Fixture(const std::string& name) {
    return std::string(KORVU_SOURCE_DIR) + "/tests/trace/report/fixtures/" + name;
}

// What one run left behind. Shell sets status to -1 when the command did not exit normally, which
// no real exit status can equal.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun Report(const TempDir& dir, std::vector<std::string> args) {
    // The vector is taken by value, so putting the program and subcommand in front does not touch
    // the caller's arguments; the usage test still reads its own args[2] after the call.
    args.insert(args.begin(), {KORVUTRACE_TOOL, "report"});
    ToolRun r;
    // The captures live beside the files a test creates, so a test must not use the names out and
    // err itself, and a listing of the directory includes them.
    r.status = RunProgram(args, dir.file("out"), dir.file("err"));
    r.out = ReadFile(dir.file("out"));
    r.err = ReadFile(dir.file("err"));
    return r;
}

// The expected report, with the traces named as `listed` (the header's "Trace files" line).
std::string Expected(const std::string& lineEnd, const std::string& listed) {
    std::string text = ReadFile(Fixture("small-9i.txt"));
    const std::string name = "Trace files:  small-9i.trc";
    // The stored report must hold this header text: if find came back with npos, replace would
    // throw std::out_of_range. The new name may have another length, since only the matched
    // characters are swapped.
    text.replace(text.find(name), name.size(), "Trace files:  " + listed);
    std::string out;
    for (char c : text) {
        // Only line feeds are translated, so "\n" gives the stored text back unchanged and "\r\n"
        // gives the form expected in a file written with -o.
        if (c == '\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}
std::string Expected(const std::string& lineEnd) { return Expected(lineEnd, Fixture("small-9i.trc")); }

// Runs `shell` (a command line, the tool as $T) in `dir` through the shell, for pipes.
ToolRun Shell(const TempDir& dir, const std::string& shell) {
    // Changing directory first lets the cases use bare names such as s.trc, which then appear in
    // the report header as typed. The redirections at the end bind to the last command of a
    // pipeline, so in "cat s.trc | $T report -" it is the tool's output and errors that are
    // captured.
    const std::string command = "cd '" + dir.path() + "' && T='" + KORVUTRACE_TOOL + "' && " + shell + " > '" +
                                dir.file("out") + "' 2> '" + dir.file("err") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked. For a
    // pipeline it is the status of the last command.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.file("out")), ReadFile(dir.file("err"))};
}

TEST(ReportCommand, TextGoesToStandardOutputOrToTheFileInTextMode) {
    TempDir dir;
    ToolRun toStdout = Report(dir, {Fixture("small-9i.trc")});
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, Expected("\n"));

    ToolRun toFile = Report(dir, {"-o", dir.file("r.txt"), Fixture("small-9i.trc")});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFile(dir.file("r.txt")), Expected("\r\n"));
}

TEST(ReportCommand, TheFormatFollowsTheExtensionUnlessGiven) {
    struct Case {
        std::vector<std::string> options;
        bool html;
    };
    TempDir dir;
    const Case cases[] = {
        {{"-o", dir.file("r.html")}, true},
        {{"-o", dir.file("r.xhtml")}, true},
        {{"-o", dir.file("r.txt")}, false},
        {{"-o", dir.file("r.out")}, false},
        {{"--format", "html", "-o", dir.file("r.txt")}, true},
        {{"--format", "text", "-o", dir.file("r.html")}, false},
        {{"--format", "html"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(Fixture("small-9i.trc"));
        ToolRun r = Report(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The last option tells where the report went: a path from dir.file holds a slash and is
        // read back, while the bare word "html" in the case without -o means standard output.
        const std::string written = c.options.back().find('/') != std::string::npos ? ReadFile(c.options.back()) : r.out;
        // rfind with position 0 can match only at the very start, so this is a prefix test: each
        // report must begin with the marker of its own format and not with the other's.
        EXPECT_EQ(written.rfind("<?xml", 0) == 0, c.html) << c.options.back();
        EXPECT_EQ(written.rfind("TRACE REPORT", 0) == 0, !c.html) << c.options.back();
    }
}

TEST(ReportCommand, UsageErrorsWriteNothing) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--sort", "prsela,nosuch"}, {"--sort", ""},    {"--top", "0"},    {"--top", "ten"},
        {"--top", "-3"},             {"--format", "pdf"}, {"--bogus"},     {"--top"},
        {"--sys", "--no-sys"},       {"--top", "1", "--top", "2"},         {"-", "-"},
    };
    for (std::vector<std::string> args : cases) {
        // With the -o pair in front, args[2] is the first argument of the case itself, for example
        // "--sort", and serves to name the case in failure messages.
        args.insert(args.begin(), {"-o", dir.file("r.txt")});
        // A trace is added so that the bad option is the only error. After a trailing "--top" it
        // would be taken as the option's value, and the "-", "-" case already names its inputs.
        if (args.back() != "--top" && args.back() != "-") args.push_back(Fixture("small-9i.trc"));
        ToolRun r = Report(dir, args);
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_NE(r.err.find("korvutrace report: "), std::string::npos) << args[2];
        EXPECT_NE(r.err.find("Try 'korvutrace help report'."), std::string::npos) << args[2];
        EXPECT_FALSE(testing_support::ReadFile(dir.file("r.txt")).size() > 0) << args[2];
    }
    ToolRun noTrace = Report(dir, {"-o", dir.file("r.txt")});
    EXPECT_EQ(noTrace.status, 2);
    EXPECT_NE(noTrace.err.find("expected a TRACE argument"), std::string::npos);
    // The output's directory is checked before the trace is read.
    ToolRun noDir = Report(dir, {"-o", dir.file("nodir/r.txt"), dir.file("absent.trc")});
    // Both the directory and the trace are absent here, so status 2 with the directory's message,
    // rather than status 1 for the trace, shows which check came first.
    EXPECT_EQ(noDir.status, 2);
    EXPECT_NE(noDir.err.find("-o " + dir.file("nodir/r.txt") + ": " + dir.file("nodir") + ": No such file or directory"),
              std::string::npos)
        << noDir.err;
    for (const char* asks : {"--help", "-h"}) {
        ToolRun help = Report(dir, {asks});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("korvutrace report [-o FILE]"), std::string::npos);
        EXPECT_NE(help.out.find("--no-sys"), std::string::npos);
        EXPECT_NE(help.out.find("fchrow"), std::string::npos);
    }
}

TEST(ReportCommand, AMissingTraceFailsNamingItsPathAndTheReason) {
    TempDir dir;
    // The second case puts a readable trace before the absent one: a later input that fails must
    // still leave no report, not even one for the first trace.
    for (std::vector<std::string> args : {std::vector<std::string>{dir.file("absent.trc")},
                                          std::vector<std::string>{Fixture("small-9i.trc"), dir.file("absent.trc")}}) {
        args.insert(args.begin(), {"-o", dir.file("r.txt")});
        ToolRun r = Report(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "korvutrace: " + dir.file("absent.trc") + ": cannot open (No such file or directory)\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("r.txt")));
    }
    // A report that cannot be written says where and why.
    const std::string full = "cd '" + dir.path() + "' && '" + KORVUTRACE_TOOL + "' report '" + Fixture("small-9i.trc") +
                             "' > /dev/full 2> '" + dir.file("err") + "'";
    // /dev/full can be opened, but writes to it fail for lack of space, so the error arises only
    // when the report is written. The command is built by hand because Report and Shell both send
    // standard output to a file.
    const int status = std::system(full.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadFile(dir.file("err")), "korvutrace: standard output: cannot write the report (No space left on device)\n");
    // Only the first four bytes of a gzip header, which takes at least ten, so the input ends
    // before any data. The length is passed explicitly because the last byte is zero and would
    // otherwise end the string early.
    testing_support::WriteFile(dir.file("short.trc.gz"), std::string("\x1f\x8b\x08\x00", 4));
    ToolRun r = Report(dir, {dir.file("short.trc.gz")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvutrace: " + dir.file("short.trc.gz") + ": truncated gzip data (unexpected end of input)\n");
}

// A report over an earlier one replaces it whole, and one that fails keeps the earlier one; no
// file is left beside it either way.
TEST(ReportCommand, AReportReplacesTheOneThereOrKeepsItWhenItFails) {
    TempDir dir;
    testing_support::WriteFile(dir.file("r.txt"), "an earlier report\n");
    // The absent trace makes the run fail although the output path is usable, so the old contents
    // must survive.
    ToolRun failed = Report(dir, {"-o", dir.file("r.txt"), dir.file("absent.trc")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadFile(dir.file("r.txt")), "an earlier report\n");
    ToolRun made = Report(dir, {"-o", dir.file("r.txt"), Fixture("small-9i.trc")});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadFile(dir.file("r.txt")), Expected("\r\n"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, hence the sort. The names err and out are the
    // captures of Report, so r.txt is the only file the command itself may leave.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err", "out", "r.txt"}));
}

// Compressed, piped and segmented traces give the plain file's report: only the names the
// header lists differ.
TEST(ReportCommand, EveryInputFormGivesThePlainFilesReport) {
    TempDir dir;
    std::filesystem::copy_file(Fixture("small-9i.trc"), dir.file("s.trc"));
    for (const char* tool : {"gzip", "xz", "bzip2"}) {
        // The -k option keeps s.trc beside each compressed copy; the later formats and the plain
        // runs still need it.
        ASSERT_EQ(0, std::system((std::string(tool) + " -k '" + dir.file("s.trc") + "'").c_str())) << tool;
    }
    // A segmented trace: the cut falls inside the orders query's second opening.
    const std::string whole = ReadFile(dir.file("s.trc"));
    // find gives the first such wait line, so part1.trc ends just before it and part2.trc begins
    // with it. Joined in that order, the two parts are the whole trace again.
    const size_t cut = whole.find("WAIT #1: nam='db file sequential read'");
    ASSERT_NE(cut, std::string::npos);
    testing_support::WriteFile(dir.file("part1.trc"), whole.substr(0, cut));
    testing_support::WriteFile(dir.file("part2.trc"), whole.substr(cut));
    // Without -k only part2.trc.gz remains, so the segmented cases mix a plain or piped first part
    // with a compressed second one.
    ASSERT_EQ(0, std::system(("gzip '" + dir.file("part2.trc") + "'").c_str()));
    struct Case {
        const char* shell;
        const char* listed;
    } cases[] = {
        {"$T report s.trc", "s.trc"},
        {"$T report s.trc.gz", "s.trc.gz"},
        {"$T report s.trc.xz", "s.trc.xz"},
        {"$T report s.trc.bz2", "s.trc.bz2"},
        {"cat s.trc | $T report -", "standard input"},
        {"cat s.trc.xz | $T report -", "standard input"},
        {"$T report - < s.trc.bz2", "standard input"},
        {"$T report part1.trc part2.trc.gz", "part1.trc, part2.trc.gz"},
        {"cat part1.trc | $T report -q - part2.trc.gz", "standard input, part2.trc.gz"},
    };
    for (const Case& c : cases) {
        ToolRun r = Shell(dir, c.shell);
        ASSERT_EQ(r.status, 0) << c.shell << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.shell;
        // The whole text is compared, so the header must list the inputs in command-line order,
        // with "standard input" standing for "-", and nothing else may differ from the plain
        // report.
        EXPECT_EQ(r.out, Expected("\n", c.listed)) << c.shell;
    }
    ToolRun page = Shell(dir, "cat s.trc.gz | $T report -o - --format html -");
    ASSERT_EQ(page.status, 0) << page.err;
    ToolRun plainPage = Shell(dir, "$T report --format html s.trc");
    ASSERT_EQ(plainPage.status, 0) << plainPage.err;
    std::string named = page.out;
    const std::string stdinName = "standard input";
    // Makes sure the name is in the header before it is replaced; otherwise the loop below could
    // do nothing and the comparison would not show why.
    ASSERT_NE(named.find("<th>Trace files</th><td>" + stdinName + "</td>"), std::string::npos);
    // Searching from the start each time still ends, because the replacement "s.trc" does not
    // contain the text being looked for. After it the two pages must match byte for byte.
    for (size_t at; (at = named.find(stdinName)) != std::string::npos;) named.replace(at, stdinName.size(), "s.trc");
    EXPECT_EQ(named, plainPage.out);
}

}  // namespace
