/*
 * Checks parsing through CKorvuTrace, from a generated trace file to the XML document, the message
 * and the result code. The fixture works in a scratch directory and sends documents to its "out"
 * subdirectory, where the tests read them back. ParseFile handles a trace in one call, while
 * ParseFileEx can deliver it in portions. The state between portions lives in the fixture's trace_
 * object, so the order of calls within a test matters, and each test starts with a fresh object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "service/korvu_trace.h"
#include "service_fixture.h"
#include "support/test_support.h"

using namespace service_testing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Five statements on five cursors that are never reused: none closes before the end of the file.
std::string FiveCursorTrace() {
    std::string t = "Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n"
                    "*** SESSION ID:(7.9) 2026-12-18 10:00:00.000\n";
    for (int i = 1; i <= 5; ++i) {
        std::string n = std::to_string(i);
        t += "=====================\n";
        // Only statement 4 is recursive (dep=1), so leaving out recursive statements takes the
        // count from 5 to 4.
        t += "PARSING IN CURSOR #" + n + " len=16 dep=" + (i == 4 ? "1" : "0") +
             " uid=5 oct=3 lid=5 tim=100" + n + " hv=1 ad='ab" + n + "'\n";
        t += "select " + n + " from t\nEND OF STMT\n";
        t += "PARSE #" + n + ":c=1,e=2,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=100" + n + "\n";
        // Every statement gets one bind and, further down, one wait, so the flags that drop them
        // have something to remove.
        t += "BINDS #" + n + ":\n bind 0: dty=1 mxl=32(05) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=32 offset=0\n"
             "   bfp=0a bln=32 avl=05 flg=05\n   value=\"v" + n + "\"\n";
        t += "EXEC #" + n + ":c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=200" + n + "\n";
        t += "WAIT #" + n + ": nam='db file sequential read' ela= 3 p1=1 p2=2 p3=3\n";
    }
    return t;
}

// Runs in a scratch directory: the service names documents after the trace name it is given, so
// traces are handed over as bare names relative to the current directory.
class ServiceParse : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembered before the change, because the current directory belongs to the whole process
        // and TearDown has to restore it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        std::filesystem::create_directory("out");
        // Only the documents go to this directory. Traces are still found relative to the current
        // one.
        Arg wd((dir_.path() + "/out").c_str());
        CollectMsg([&](BSTR* msg) { return trace_.SetWorkingDir(wd, msg); });
    }
    // Runs before dir_ is destroyed, so the process has left the scratch directory by the time its
    // owner goes away.
    void TearDown() override { std::filesystem::current_path(previous_); }

    Result ParseFile(const char* name, USHORT option, USHORT aggregated, USHORT xmlType) {
        Arg n(name);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.ParseFile(n, option, aggregated, xmlType, out, msg); });
    }
    Result ParseFileEx(const char* name, USHORT count, USHORT flag) {
        Arg n(name);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.ParseFileEx(n, count, flag, out, msg); });
    }
    std::string Document(const std::string& name) { return ReadFile(dir_.path() + "/out/" + name); }
    bool HasDocument(const std::string& name) { return std::filesystem::exists(dir_.path() + "/out/" + name); }

    TempDir dir_;
    std::filesystem::path previous_;
    // Holds the output directory and the incremental session from one call to the next.
    CKorvuTrace trace_;
};

}  // namespace

TEST_F(ServiceParse, DocumentNameFollowsTheFirstDotRule) {
    // A name is accepted if it contains ".trc" or ".TRC" anywhere, but not in mixed case. The part
    // after the first dot, up to the next dot or the end, then becomes "xml": in "my.app.trc" that
    // is "app", which gives "my.xml.trc".
    struct Case {
        const char* name;
        const char* outputXML;  // "" when the name is refused
        const char* msg;
    } cases[] = {
        {"ora_1234.trc", "ora_1234.xml", "OK"},
        {"ORA_1.TRC", "ORA_1.xml", "OK"},
        {"my.app.trc", "my.xml.trc", "OK"},
        {"a.trc.bak", "a.xml.bak", "OK"},
        {"trace.Trc", "", "Filename does not contain '.trc' !"},
    };
    for (const Case& c : cases) {
        // The file exists for the refused name too, so the refusal can only come from the name.
        WriteFile(c.name, FiveCursorTrace());
        Result r = ParseFile(c.name, 0, 0, 0);
        EXPECT_EQ(r.out, c.outputXML) << c.name;
        EXPECT_EQ(r.msg, c.msg) << c.name;
        EXPECT_EQ(r.hr, std::string(c.msg) == "OK" ? S_OK : S_FALSE) << c.name;
        if (*c.outputXML) {
            EXPECT_TRUE(HasDocument(c.outputXML)) << c.name;
        }
    }
}

TEST_F(ServiceParse, FailuresComeBackAsMessagesWithSFalse) {
    Result r = ParseFile("missing.trc", 0, 0, 0);
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_EQ(r.msg, "Trace parser failed to open parse file!");
    EXPECT_EQ(r.out, "missing.xml");  // set before the trace is opened
    EXPECT_FALSE(HasDocument("missing.xml"));
}

TEST_F(ServiceParse, XmlTypeChoosesTheDocumentsAndParseOptionIsIgnored) {
    WriteFile("ora_7.trc", FiveCursorTrace());
    ASSERT_EQ(ParseFile("ora_7.trc", 0, 0, 0).msg, "OK");
    std::string detailed = Document("ora_7.xml");
    EXPECT_EQ(Count(detailed, "<STATEMENT>"), 5u);
    // Two more values, among them the largest a USHORT can hold, must give the same document as 0.
    for (USHORT option : {1, 65535}) {
        ASSERT_EQ(ParseFile("ora_7.trc", option, 0, 0).msg, "OK");
        EXPECT_EQ(Document("ora_7.xml"), detailed);
    }
    ASSERT_EQ(ParseFile("ora_7.trc", 0, 0, 1).msg, "OK");
    std::string aggregated = Document("ora_7.xml");
    EXPECT_NE(aggregated, detailed);
    ASSERT_EQ(ParseFile("ora_7.trc", 0, 0, 2).msg, "OK");
    EXPECT_EQ(Document("ora_7.xml"), aggregated);  // written second, so it is what the file holds

    // Removes the earlier document, so that the last check shows type 3 writes none although it
    // still answers OK and names one.
    std::filesystem::remove(dir_.path() + "/out/ora_7.xml");
    Result none = ParseFile("ora_7.trc", 0, 0, 3);
    EXPECT_EQ(none.msg, "OK");
    EXPECT_EQ(none.out, "ora_7.xml");
    EXPECT_FALSE(HasDocument("ora_7.xml"));
}

TEST_F(ServiceParse, IncrementalSessionDeliversTwoTwoOne) {
    WriteFile("ora_5.trc", FiveCursorTrace());
    const char* answers[] = {"MORE", "MORE", "OK"};
    // Each call replaces the document, which holds just that call's portion: 5 statements at 2 per
    // call make 2, 2 and 1. The last portion answers OK instead of MORE.
    size_t statements[] = {2, 2, 1};
    for (int call = 0; call < 3; ++call) {
        Result r = ParseFileEx("ora_5.trc", 2, 0);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.msg, answers[call]) << call;
        EXPECT_EQ(r.out, "ora_5.xml");
        EXPECT_EQ(Count(Document("ora_5.xml"), "<STATEMENT>"), statements[call]) << call;
    }
    // The session is over: the next call starts again from the beginning.
    Result again = ParseFileEx("ora_5.trc", 0, 0);
    // A count of 0 sets no limit, so a single call delivers all five.
    EXPECT_EQ(again.msg, "OK");
    EXPECT_EQ(Count(Document("ora_5.xml"), "<STATEMENT>"), 5u);
}

TEST_F(ServiceParse, IncrementalFlagsLeaveOutWaitsBindsAndRecursiveStatements) {
    WriteFile("ora_f.trc", FiveCursorTrace());
    // Flag 1 drops waits, 2 drops binds and 4 drops recursive statements. Only the last one
    // changes the number of statements.
    struct Case {
        USHORT flag;
        const char* absent;
        size_t statements;
    } cases[] = {{1, "<WAIT>", 5}, {2, "<BIND>", 5}, {4, "dep=\"1\"", 4}};
    for (const Case& c : cases) {
        // With no limit each call reaches the end of the trace, so no session is left open for the
        // next case.
        ASSERT_EQ(ParseFileEx("ora_f.trc", 0, c.flag).msg, "OK");
        std::string doc = Document("ora_f.xml");
        EXPECT_EQ(Count(doc, c.absent), 0u) << c.flag;
        EXPECT_EQ(Count(doc, "<STATEMENT>"), c.statements) << c.flag;
    }
    // Without flags the waits are back, so a flag applies only to its own run.
    ASSERT_EQ(ParseFileEx("ora_f.trc", 0, 0).msg, "OK");
    EXPECT_GT(Count(Document("ora_f.xml"), "<WAIT>"), 0u);
}

TEST_F(ServiceParse, IncrementalFailureKeepsTheLocalSession) {
    WriteFile("ora_k.trc", FiveCursorTrace());
    ASSERT_EQ(ParseFileEx("ora_k.trc", 2, 0).msg, "MORE");
    // Refused for its mixed-case extension while a session is open. The calls after it show that
    // the session did not lose its place.
    Result bad = ParseFileEx("ora_k.Trc", 2, 0);
    EXPECT_EQ(bad.hr, S_FALSE);
    EXPECT_EQ(bad.msg, "Filename does not contain '.trc' !");
    EXPECT_EQ(ParseFileEx("ora_k.trc", 2, 0).msg, "MORE");  // goes on with statements 3 and 4
    EXPECT_EQ(ParseFileEx("ora_k.trc", 2, 0).msg, "OK");
    // Two calls took four statements, so one is left for the last.
    EXPECT_EQ(Count(Document("ora_k.xml"), "<STATEMENT>"), 1u);
}

TEST_F(ServiceParse, IncrementalOpenFailureUsesItsOwnMessage) {
    Result r = ParseFileEx("absent.trc", 1, 0);
    EXPECT_EQ(r.hr, S_FALSE);
    // Ends in a full stop where the ParseFile message ends in an exclamation mark. Code that
    // compares the text must treat them as two messages.
    EXPECT_EQ(r.msg, "Trace parser failed to open parse file.");
}
