#include <gtest/gtest.h>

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

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun Report(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {KORVUTRACE_TOOL, "report"});
    ToolRun r;
    r.status = RunProgram(args, dir.file("out"), dir.file("err"));
    r.out = ReadFile(dir.file("out"));
    r.err = ReadFile(dir.file("err"));
    return r;
}

// The expected report, with the trace named as the runs below name it.
std::string Expected(const std::string& lineEnd) {
    std::string text = ReadFile(Fixture("small-9i.txt"));
    const std::string name = "Trace files:  small-9i.trc";
    text.replace(text.find(name), name.size(), "Trace files:  " + Fixture("small-9i.trc"));
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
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
        const std::string written = c.options.back().find('/') != std::string::npos ? ReadFile(c.options.back()) : r.out;
        EXPECT_EQ(written.rfind("<?xml", 0) == 0, c.html) << c.options.back();
        EXPECT_EQ(written.rfind("TRACE REPORT", 0) == 0, !c.html) << c.options.back();
    }
}

TEST(ReportCommand, UsageErrorsWriteNothing) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--sort", "prsela,nosuch"}, {"--sort", ""}, {"--top", "0"}, {"--top", "ten"}, {"--top", "-3"},
        {"--format", "pdf"},         {"--bogus"},    {"--top"},
    };
    for (std::vector<std::string> args : cases) {
        args.insert(args.begin(), {"-o", dir.file("r.txt")});
        if (args.back() != "--top") args.push_back(Fixture("small-9i.trc"));
        ToolRun r = Report(dir, args);
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[2];
        EXPECT_FALSE(testing_support::ReadFile(dir.file("r.txt")).size() > 0) << args[2];
    }
    ToolRun noTrace = Report(dir, {"-o", dir.file("r.txt")});
    EXPECT_EQ(noTrace.status, 2);
    ToolRun help = Report(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("korvutrace report [-o FILE]"), std::string::npos);
}

TEST(ReportCommand, AMissingTraceFailsWithAMessage) {
    TempDir dir;
    for (std::vector<std::string> args : {std::vector<std::string>{dir.file("absent.trc")},
                                          std::vector<std::string>{Fixture("small-9i.trc"), dir.file("absent.trc")}}) {
        ToolRun r = Report(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("korvutrace report: "), std::string::npos) << r.err;
    }
}

}  // namespace
