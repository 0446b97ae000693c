// The command-line tool as scripts use it: its output lines and exit statuses.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool with a shell-quoted argument text; standard error is dropped.
ToolRun Tool(const std::string& args) {
    std::string command = std::string("'") + KORVUTRACE_TOOL + "' " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ToolRun r{-1, ""};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string SampleTrace() { return std::string(KORVU_SOURCE_DIR) + "/examples/sample.trc"; }

}  // namespace

TEST(KorvutraceTool, ParsePrintsTheDocumentPath) {
    TempDir out;
    for (const char* type : {"0", "1", "2"}) {
        ToolRun r = Tool("parse -w '" + out.path() + "' -t " + type + " '" + SampleTrace() + "'");
        EXPECT_EQ(r.status, 0) << type;
        EXPECT_EQ(r.out, out.path() + "/sample.xml\n") << type;
    }
    EXPECT_NE(ReadFile(out.file("sample.xml")).find("<TOTAL count="), std::string::npos);

    ToolRun statement = Tool("statement -i demo-42 -v 9.2.0.4.0 -w '" + out.path() + "' '" + SampleTrace() + "'");
    EXPECT_EQ(statement.status, 0);
    EXPECT_NE(ReadFile(out.file("sample.xml")).find("operation=\"HASH JOIN\""), std::string::npos);

    ToolRun missing = Tool("statement -i no-such-id -v 9.2.0.4.0 -w '" + out.path() + "' '" + SampleTrace() + "'");
    EXPECT_EQ(missing.status, 1);
}

TEST(KorvutraceTool, InvokePrintsEveryOutputAndMsgLast) {
    TempDir dir;
    WriteFile(dir.file("x.trc"), "");
    ToolRun r = Tool("invoke SetWorkingDir '" + dir.path() + "' -- ParseFile '" + dir.file("x.trc") +
                 "' 0 0 0 -- NfsValidation @null 1 -- FtpGetTraceFilePID 1 0");
    EXPECT_EQ(r.status, 1);  // a call answered S_FALSE; every call still ran
    EXPECT_EQ(r.out,
              "SetWorkingDir.msg=OK\n"
              "ParseFile.outputXML=" + dir.file("x.xml") + "\n"
              "ParseFile.msg=Trace parser failed to create output XML file!\n"
              "NfsValidation.msg=udump can not be empty or NULL! Check registry setting.\n"
              "FtpGetTraceFilePID.fname=\n"
              "FtpGetTraceFilePID.msg=hostname/username/password/udump, one of them is empty!\n");
}

TEST(KorvutraceTool, InvokeEscapesValuesAndSucceedsWithAllOk) {
    ToolRun r = Tool("invoke setworkingdir 'a\\b' -- SetSortOption 1 0 1 65535");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SetWorkingDir.msg=OK\nSetSortOption.msg=OK\n");
}

TEST(KorvutraceTool, UsageErrorsRunNothing) {
    struct Case {
        const char* args;
    } cases[] = {
        {"invoke NoSuchMethod"},
        {"invoke SetWorkingDir"},                    // missing argument
        {"invoke SetWorkingDir a b"},                // one too many
        {"invoke SetSortOption 1 0 1 65536"},        // does not fit UI2
        {"invoke SetWorkingDir /tmp -- SetSortOption -1 0 0 0"},
        {"parse"},
        {"frobnicate"},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}
