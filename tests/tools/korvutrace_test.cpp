// The command-line tool as scripts use it: its output lines and exit statuses.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/test_support.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

using ToolRun = testing_support::ShellRun;

// Runs the tool with a shell-quoted argument text (and environment assignments put before it);
// standard error is dropped.
ToolRun Tool(const std::string& args, const std::string& environment = "") {
    return testing_support::RunShell(environment + "'" + KORVUTRACE_TOOL + "' " + args + " 2>/dev/null");
}

std::string SampleTrace() { return std::string(KORVU_SOURCE_DIR) + "/examples/sample.trc"; }

}  // namespace

TEST(KorvutraceTool, ParsePrintsTheDocumentPath) {
    TempDir out;
    for (const char* type : {"0", "1"}) {
        ToolRun r = Tool("parse -w '" + out.path() + "' -t " + type + " '" + SampleTrace() + "'");
        EXPECT_EQ(r.status, 0) << type;
        EXPECT_EQ(r.out, out.path() + "/sample.xml\n") << type;
    }
    // Both documents are kept: the detailed one beside the aggregated one.
    ToolRun both = Tool("parse -w '" + out.path() + "' -t 2 '" + SampleTrace() + "'");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, out.path() + "/sample.detail.xml\n" + out.path() + "/sample.xml\n");
    EXPECT_NE(ReadFile(out.file("sample.xml")).find("<TOTAL count="), std::string::npos);
    EXPECT_EQ(ReadFile(out.file("sample.detail.xml")).find("<TOTAL count="), std::string::npos);
    ToolRun none = Tool("parse -w '" + out.path() + "' -t 3 '" + SampleTrace() + "'");
    EXPECT_EQ(none.status, 2);  // the tool writes every document it is asked for, or says why not
    EXPECT_EQ(none.out, "");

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

TEST(KorvutraceTool, InvokeHandsALoadedClientModuleToTheComponent) {
    // The handle the tool gets from the platform loader must name the same module inside the
    // component: a wrong handle would fail to bind the client's entry points.
    TempDir server;
    std::filesystem::create_directory(server.file("udump"));
    WriteFile(server.file("udump/ora_1234.trc"), "Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n");
    WriteFile(server.file("server.cfg"),
              "user scott tiger\n"
              "component \"Oracle9i Enterprise Edition\" 9.2.0.1.0 Production\n"
              "banner \"PL/SQL Release 9.2.0.1.0 - Production\"\n"
              "banner \"TNS for Linux: Version 9.2.0.1.0 - Production\"\n"
              "parameter user_dump_dest /u01/udump\n"
              "database DEMO\nhost dbhost\ndirectory /u01/udump udump\n");
    std::string client = std::string(KORVU_BINARY_DIR) + "/tools/oci-sim/libociw32.so";
    ToolRun r = Tool("invoke UtlValidation @module:'" + client + "' 1 scott tiger demo /u01/udump demo 1234",
                     "KORVU_OCISIM_CONFIG='" + server.file("server.cfg") + "' ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "UtlValidation.msg=OK\n");

    EXPECT_EQ(Tool("invoke UtlValidation @module:/no/such/lib.so 1 a b c d e f").status, 2);
}
