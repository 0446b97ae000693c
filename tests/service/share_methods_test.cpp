// The file-share way end to end: settings, listings, fetching by name and by PID, start-up and
// the statement round trip, on a temporary dump directory.

#include <gtest/gtest.h>

#include <filesystem>

#include "service/korvu_trace.h"
#include "service_fixture.h"
#include "support/test_support.h"

using namespace service_testing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const char* const kSessionHeader = SessionHeader();

// What the traced work appends: the marked statement, plus an unrelated one.
const std::string kTracedWork = MarkedStatement("stmt-77", "db file sequential read", "30000") +
                                "=====================\n"
                                "PARSING IN CURSOR #3 len=10 dep=0 uid=5 oct=44 lid=5 tim=3000 hv=3 ad='c3'\n"
                                "commit\nEND OF STMT\n"
                                "EXEC #3:c=0,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=3001\n";

class ShareMethods : public ::testing::Test {
protected:
    void SetUp() override {
        udump_ = dump_.path();
        work_ = work_dir_.path();
        Arg wd(work_.c_str());
        CollectMsg([&](BSTR* msg) { return trace_.SetWorkingDir(wd, msg); });
    }

    Result StartUp(const Text& udump, const Text& pid) {
        Arg u(udump), p(pid);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.MirelNfsTrcStartUp(u, p, out, msg); });
    }
    Result TraceInfo(const char* id, const char* version) {
        Arg i(id), v(version);
        return CollectMsg([&](BSTR* msg) { return trace_.MirelGetTraceInfo(i, v, msg); });
    }
    Result FilePID(const char* pid, USHORT contents) {
        Arg p(pid);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsGetTraceFilePID(p, contents, out, msg); });
    }
    void SetShare(const std::string& path) {
        Arg u(path.c_str());
        ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.NfsSetConnectInfo(u, msg); }).msg, "OK");
    }

    TempDir dump_, work_dir_;
    std::string udump_, work_;
    CKorvuTrace trace_;
};

}  // namespace

TEST_F(ShareMethods, StatementRoundTripReadsOnlyWhatFollowsTheStartUp) {
    // An earlier run of the same statement before the start-up must not count.
    WriteFile(dump_.file("demo_ora_01234.trc"), std::string(kSessionHeader) + kTracedWork);
    Result start = StartUp(udump_, "1234");
    ASSERT_EQ(start.msg, "OK");
    EXPECT_EQ(start.out, "demo_ora_01234.xml");

    std::string traced = ReadFile(dump_.file("demo_ora_01234.trc")) + kTracedWork;
    WriteFile(dump_.file("demo_ora_01234.trc"), traced);
    Result info = TraceInfo("stmt-77", "9.2.0.1.0");
    EXPECT_EQ(info.hr, S_OK);
    ASSERT_EQ(info.msg, "OK");
    // One statement: the earlier run of the same text, before the start-up, is not read (it would
    // make the id ambiguous), and neither is the commit after it, which lacks the id.
    std::string doc = ReadFile(work_dir_.file("demo_ora_01234.xml"));
    EXPECT_EQ(Count(doc, "<STATEMENT>"), 1u) << doc;
    EXPECT_NE(doc.find("<TOTAL count=\"3\" cpu=\"0.00\" elapsed=\"0.01\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("<WAITDATA name=\"IO\" elapsed=\"0.03\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("operation=\"TABLE ACCESS\" option=\"FULL\""), std::string::npos) << doc;

    // The release given picks the unit: before 9 the same numbers are centiseconds.
    ASSERT_EQ(TraceInfo("stmt-77", "8.1.7.4.0").msg, "OK");
    doc = ReadFile(work_dir_.file("demo_ora_01234.xml"));
    EXPECT_NE(doc.find("<TOTAL count=\"3\" cpu=\"30.00\" elapsed=\"51.00\""), std::string::npos) << doc;
}

TEST_F(ShareMethods, StatementIdFoundTwiceOrNowhere) {
    WriteFile(dump_.file("ora_555.trc"), kSessionHeader);
    ASSERT_EQ(StartUp(udump_, "555").msg, "OK");
    WriteFile(dump_.file("ora_555.trc"), std::string(kSessionHeader) + kTracedWork + kTracedWork);
    Result twice = TraceInfo("stmt-77", "9.2.0.1.0");
    EXPECT_EQ(twice.hr, S_FALSE);
    EXPECT_EQ(twice.msg, "Trace parser did not find a unique SQL with the statement id!");
    EXPECT_TRUE(std::filesystem::exists(work_dir_.file("ora_555.xml")));  // written before the failure

    EXPECT_EQ(TraceInfo("no-such-id", "9.2.0.1.0").hr, S_FALSE);
    EXPECT_EQ(TraceInfo("", "9.2.0.1.0").msg,
              "Trace parser did not find a SQL with given statement id! Please check if the trace file has "
              "reached max_dump_file_size.");
}

TEST_F(ShareMethods, StartUpAndValidationRefuseMissingArguments) {
    EXPECT_EQ(StartUp(std::nullopt, "1").msg, "udump/PID can not be empty! Check registry setting.");
    EXPECT_EQ(StartUp(udump_, std::nullopt).msg, "udump/PID can not be empty! Check registry setting.");
    Arg u(udump_.c_str());
    Arg none(Text{});
    Result r = CollectMsg([&](BSTR* msg) { return trace_.NfsValidation(u, none, msg); });
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_EQ(r.msg, "PID is empty or NULL!");
    r = CollectMsg([&](BSTR* msg) { return trace_.NfsValidation(none, none, msg); });
    EXPECT_EQ(r.msg, "udump can not be empty or NULL! Check registry setting.");
    // No candidate file for the PID.
    Arg pid("999");
    r = CollectMsg([&](BSTR* msg) { return trace_.NfsValidation(u, pid, msg); });
    EXPECT_EQ(r.msg, "NFS failed to open trace file for the session!");
}

TEST_F(ShareMethods, ModelessObjectAnswersOkAndReadsNothing) {
    Result r = TraceInfo("stmt-77", "9.2.0.1.0");
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.msg, "OK");
}

TEST_F(ShareMethods, FetchByPidLocatesAndCopiesOnRequest) {
    WriteFile(dump_.file("ora_1234.trc"), "12345");
    SetShare(udump_);
    Result located = FilePID("1234", 0);
    ASSERT_EQ(located.msg, "OK");
    EXPECT_EQ(located.out, "ora_1234.trc");
    EXPECT_FALSE(std::filesystem::exists(work_dir_.file("ora_1234.trc")));

    ASSERT_EQ(FilePID("1234", 1).msg, "OK");
    EXPECT_EQ(ReadFile(work_dir_.file("ora_1234.trc")), "12345");
}

TEST_F(ShareMethods, FailedCopyIsReportedAndKeepsAnOlderCopy) {
    SetShare(udump_);
    WriteFile(work_dir_.file("gone.trc"), "older copy");
    Arg name("gone.trc");
    Result r = CollectMsg([&](BSTR* msg) { return trace_.NfsGetTraceFile(name, msg); });
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_EQ(r.msg, "NFS failed to copy trace file!");
    EXPECT_EQ(ReadFile(work_dir_.file("gone.trc")), "older copy");

    WriteFile(dump_.file("gone.trc"), "fresh");
    r = CollectMsg([&](BSTR* msg) { return trace_.NfsGetTraceFile(name, msg); });
    EXPECT_EQ(r.msg, "OK");
    EXPECT_EQ(ReadFile(work_dir_.file("gone.trc")), "fresh");
}

TEST_F(ShareMethods, ListingsGoToTheWorkingDirectory) {
    WriteFile(dump_.file("ora_1234.trc"), "x");
    WriteFile(dump_.file("ora_1234_2.trc"), "x");
    SetShare(udump_);
    Arg pid("1234");
    ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.NfsGetTraceFileListPID(pid, msg); }).msg, "OK");
    std::string listing = ReadFile(work_dir_.file("NfsTraceFileList.txt"));
    EXPECT_NE(listing.find("ora_1234.trc\r\n"), std::string::npos);
    EXPECT_EQ(listing.find("ora_1234_2.trc"), std::string::npos);

    ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.NfsGetTraceFileList(0, msg); }).msg, "OK");
    EXPECT_EQ(ReadFile(work_dir_.file("NfsTraceFileList.txt")), "ora_1234.trc\r\nora_1234_2.trc\r\n");
}

TEST_F(ShareMethods, NfsParseFileReadsTheShareAndWritesToTheWorkingDirectory) {
    WriteFile(dump_.file("ora_9.trc"), std::string(kSessionHeader) + kTracedWork);
    SetShare(udump_);
    Arg name("ora_9.trc");
    Result r = Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFile(name, 0, 0, 0, out, msg); });
    ASSERT_EQ(r.msg, "OK");
    EXPECT_EQ(r.out, "ora_9.xml");
    EXPECT_NE(ReadFile(work_dir_.file("ora_9.xml")).find("stmt-77"), std::string::npos);

    // An incremental share session, then one more call after it ended starts again.
    for (const char* expected : {"MORE", "MORE", "OK"}) {
        r = Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFileEx(name, 1, 0, out, msg); });
        EXPECT_EQ(r.msg, expected);
    }
}

// A name joined to the trace path must be a bare file name: one that reaches outside the dump
// directory is refused with the method's open message, even when the file it names exists.
TEST_F(ShareMethods, ParseRefusesNamesReachingOutsideTheDumpDirectory) {
    TempDir outside;
    WriteFile(outside.file("x.trc"), std::string(kSessionHeader) + kTracedWork);
    const std::string sibling = std::filesystem::path(outside.path()).filename().string();
    SetShare(udump_);
    for (const std::string& name : {"../" + sibling + "/x.trc", "..\\" + sibling + "\\x.trc", outside.file("x.trc")}) {
        SCOPED_TRACE(name);
        Arg arg(name.c_str());
        EXPECT_EQ(Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFile(arg, 0, 0, 0, out, msg); }).msg,
                  "Trace parser failed to open parse file!");
        EXPECT_EQ(Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFileEx(arg, 1, 0, out, msg); }).msg,
                  "Trace parser failed to open parse file.");
    }
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        ADD_FAILURE() << "written: " << entry.path();
    }
}

// A directory named like the session's trace is no trace: the start-up and the validation find no
// candidate, and parsing it fails to open it instead of reporting an empty trace as OK.
TEST_F(ShareMethods, ADirectoryNamedLikeATraceIsNoTrace) {
    std::filesystem::create_directory(dump_.file("ora_4321.trc"));
    EXPECT_EQ(StartUp(udump_, "4321").msg, "NFS did not find a trace file for the session!");
    Arg u(udump_.c_str()), pid("4321");
    EXPECT_EQ(CollectMsg([&](BSTR* msg) { return trace_.NfsValidation(u, pid, msg); }).msg,
              "NFS did not find a trace file for the session!");
    SetShare(udump_);
    Arg name("ora_4321.trc");
    Result parsed = Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFile(name, 0, 0, 0, out, msg); });
    EXPECT_EQ(parsed.hr, S_FALSE);
    EXPECT_EQ(parsed.msg, "Trace parser failed to open parse file!");
    Arg local(dump_.file("ora_4321.trc").c_str());
    EXPECT_EQ(Collect([&](BSTR* out, BSTR* msg) { return trace_.ParseFile(local, 0, 0, 0, out, msg); }).msg,
              "Trace parser failed to open parse file!");
}
