// The FTP way end to end against a real FTP server on loopback: start-up and the statement round
// trip, fetching by PID, incremental sessions and how they end.

#include <gtest/gtest.h>

#include <filesystem>

#include "../platform/ftp/ftp_test_server.h"
#include "service/korvu_trace.h"
#include "service_fixture.h"
#include "support/test_support.h"

using namespace service_testing;
using testing_support::FtpTestServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The session header holds a statement of its own, the one the tests recognise by "sql_trace". A
// trace of kHeader plus one kWork therefore has two statements, and counts below 2 show that the
// header was skipped.
const char* const kHeader = SessionHeader();
const std::string kWork = MarkedStatement("stmt-88", "SQL*Net message from client", "1234567");

// Each test gets its own server, directories and trace_ object, so connect data, offsets and open
// sessions do not carry over. Traces are written to dump_, which the server serves, and fetched
// files and documents land in work_.
class ServiceFtpIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        Arg wd(work_.path().c_str());
        CollectMsg([&](BSTR* msg) { return trace_.SetWorkingDir(wd, msg); });
    }

    // Only the logon can go wrong when a test passes another password, since the remaining
    // arguments stay those of the running server.
    Result StartUp(const char* pid, const char* password = FtpTestServer::kPassword) {
        Arg h(server_.host().c_str()), u(FtpTestServer::kUser), p(password), d("/"), id(pid);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.MirelFtpTrcStartUp(h, u, p, d, id, out, msg); });
    }
    // Stores the connect data in trace_ for the calls that take only a name or a PID. The ASSERT
    // leaves this helper alone, so after a failure the test itself still runs on.
    void SetFtp() {
        Arg h(server_.host().c_str()), u(FtpTestServer::kUser), p(FtpTestServer::kPassword), d("/");
        ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.FtpSetConnectInfo(h, u, p, d, msg); }).msg, "OK");
    }
    // count limits the statements taken per call: the message is "MORE" while some are left and
    // "OK" once the last is done. With 0 the rest is parsed in one call.
    Result FtpParseFileEx(const char* name, USHORT count) {
        Arg n(name);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.FtpParseFileEx(n, count, 0, out, msg); });
    }
    Result NfsParseFileEx(const char* name, USHORT count) {
        Arg n(name);
        return Collect([&](BSTR* out, BSTR* msg) { return trace_.NfsParseFileEx(n, count, 0, out, msg); });
    }
    std::string Document(const char* name) { return ReadFile(work_.file(name)); }

    // dump_ has to stand before server_, whose initialiser uses its path. Members are destroyed in
    // reverse order, so the server goes before the directory it serves.
    TempDir dump_, work_;
    FtpTestServer server_{dump_.path()};
    CKorvuTrace trace_;
};

}  // namespace

// Start-up remembers how long the trace is at that moment, and the later call parses only what was
// appended after it.
TEST_F(ServiceFtpIntegration, StatementRoundTripStreamsFromTheStartUpOffset) {
    WriteFile(dump_.file("ora_01234.trc"), std::string(kHeader) + kWork);
    Result start = StartUp("1234");
    ASSERT_EQ(start.msg, "OK");
    EXPECT_EQ(start.out, "ora_01234.xml");

    // The file is rewritten whole, but its first part must stay byte for byte the same: the stored
    // offset then falls exactly on the second kWork.
    WriteFile(dump_.file("ora_01234.trc"), std::string(kHeader) + kWork + kWork);
    Arg id("stmt-88"), ver("9.2.0.1.0");
    Result info = CollectMsg([&](BSTR* msg) { return trace_.MirelGetTraceInfo(id, ver, msg); });
    ASSERT_EQ(info.msg, "OK");
    std::string doc = Document("ora_01234.xml");
    // The file now holds three statements, the header's and two copies of stmt-88. A count of 1
    // shows that reading began at the offset.
    EXPECT_EQ(Count(doc, "<STATEMENT>"), 1u) << doc;
    // The wait was written as 1234567 in units of a millionth of a second, so 1234567 / 1000000 =
    // 1.234567, shown as 1.23.
    EXPECT_NE(doc.find("<WAITDATA name=\"Network\" elapsed=\"1.23\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("operation=\"TABLE ACCESS\""), std::string::npos) << doc;
}

TEST_F(ServiceFtpIntegration, StartUpChecksArgumentsAndLogon) {
    Arg h(server_.host().c_str()), u(FtpTestServer::kUser), p(FtpTestServer::kPassword), d("/"), id("1"), empty("");
    // An absent text is a different case from "": the two give different messages below.
    Arg none(Text{});
    Result r = Collect([&](BSTR* out, BSTR* msg) { return trace_.MirelFtpTrcStartUp(none, u, p, d, id, out, msg); });
    EXPECT_EQ(r.msg, "Hostname/username/password/udump can not be empty! Check registry setting.");
    r = Collect([&](BSTR* out, BSTR* msg) { return trace_.MirelFtpTrcStartUp(empty, u, p, d, id, out, msg); });
    EXPECT_EQ(r.msg, "hostname/username/password/udump, one of them is empty!");
    EXPECT_EQ(StartUp("1", "wrong").msg,
              "FTP failed to logon with the given info! Check ftp hostname/username/password.");
    // With the other four arguments filled, the missing PID gets its own message. The next call
    // lacks the host as well and gets the general one, so the connect data is checked before the
    // PID.
    r = CollectMsg([&](BSTR* msg) { return trace_.FtpValidation(h, u, p, d, none, msg); });
    EXPECT_EQ(r.msg, "PID is empty or NULL!");
    r = CollectMsg([&](BSTR* msg) { return trace_.FtpValidation(none, u, p, d, none, msg); });
    EXPECT_EQ(r.msg, "hostname/username/password/udump/pid can not be empty or NULL! Check registry setting.");
}

TEST_F(ServiceFtpIntegration, FetchByPidAndListings) {
    WriteFile(dump_.file("ora_1234.trc"), "line one\r\nline two\r\n");
    SetFtp();
    Arg pid("1234");
    // 0 only looks up the name and leaves the working directory alone; 1, further down, also
    // fetches the file.
    Result located = Collect([&](BSTR* out, BSTR* msg) { return trace_.FtpGetTraceFilePID(pid, 0, out, msg); });
    ASSERT_EQ(located.msg, "OK");
    EXPECT_EQ(located.out, "ora_1234.trc");
    EXPECT_FALSE(std::filesystem::exists(work_.file("ora_1234.trc")));
    ASSERT_EQ(Collect([&](BSTR* out, BSTR* msg) { return trace_.FtpGetTraceFilePID(pid, 1, out, msg); }).msg, "OK");
    // The CR LF pairs must survive the transfer unchanged.
    EXPECT_EQ(ReadFile(work_.file("ora_1234.trc")), "line one\r\nline two\r\n");

    // Two names with the unpadded PID cannot be told apart; the listing for the PID shows one.
    WriteFile(dump_.file("ora_1234_2.trc"), "other\r\n");
    EXPECT_EQ(Collect([&](BSTR* out, BSTR* msg) { return trace_.FtpGetTraceFilePID(pid, 0, out, msg); }).msg,
              "FTP did not find a marched trace file for the session!");
    // This call answers OK without leaving a list file, so the listing read below can only come
    // from the call for the PID.
    ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.FtpGetTraceFileList(2, msg); }).msg, "OK");
    EXPECT_FALSE(std::filesystem::exists(work_.file("FtpTraceFileList.txt")));
    ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.FtpGetTraceFileListPID(pid, msg); }).msg, "OK");
    std::string listing = ReadFile(work_.file("FtpTraceFileList.txt"));
    EXPECT_NE(listing.find("ora_1234.trc"), std::string::npos);
    EXPECT_EQ(listing.find("ora_1234_2.trc"), std::string::npos);
}

TEST_F(ServiceFtpIntegration, IncrementalSessionsEndEachOther) {
    // Three statements; cursor 1 is reused, so the first closes as soon as the second is parsed.
    std::string trace = std::string(kHeader) + kWork +
                        "=====================\n"
                        "PARSING IN CURSOR #1 len=10 dep=0 uid=5 oct=44 lid=5 tim=3000 hv=3 ad='c3'\n"
                        "commit\nEND OF STMT\n";
    WriteFile(dump_.file("ora_3.trc"), trace);
    SetFtp();
    // The share is the server's own directory, so both ways read the same ora_3.trc and write the
    // same ora_3.xml. Each document must be read before the next call replaces it.
    Arg share(dump_.path().c_str());
    ASSERT_EQ(CollectMsg([&](BSTR* msg) { return trace_.NfsSetConnectInfo(share, msg); }).msg, "OK");

    EXPECT_EQ(FtpParseFileEx("ora_3.trc", 1).msg, "MORE");
    EXPECT_NE(Document("ora_3.xml").find("sql_trace"), std::string::npos);
    // A share session ends the FTP one and starts from the beginning of its own file.
    EXPECT_EQ(NfsParseFileEx("ora_3.trc", 1).msg, "MORE");
    EXPECT_NE(Document("ora_3.xml").find("sql_trace"), std::string::npos);
    // And the other way round.
    EXPECT_EQ(FtpParseFileEx("ora_3.trc", 1).msg, "MORE");
    EXPECT_NE(Document("ora_3.xml").find("sql_trace"), std::string::npos);
    // No other call came between, so this one continues the session and reaches the second
    // statement instead of the header's again.
    EXPECT_EQ(FtpParseFileEx("ora_3.trc", 1).msg, "MORE");
    EXPECT_NE(Document("ora_3.xml").find("stmt-88"), std::string::npos);
    // The third statement is the last, which turns "MORE" into "OK".
    EXPECT_EQ(FtpParseFileEx("ora_3.trc", 1).msg, "OK");
    EXPECT_NE(Document("ora_3.xml").find("commit"), std::string::npos);
}

TEST_F(ServiceFtpIntegration, FailedIncrementalCallLeavesNoSession) {
    WriteFile(dump_.file("ora_4.trc"), std::string(kHeader) + kWork);
    SetFtp();
    Result missing = FtpParseFileEx("absent.trc", 1);
    EXPECT_EQ(missing.hr, S_FALSE);
    EXPECT_EQ(missing.msg, "FTP failed to open data stream connection!");
    // A fresh session from offset 0.
    EXPECT_EQ(FtpParseFileEx("ora_4.trc", 0).msg, "OK");
    EXPECT_EQ(Count(Document("ora_4.xml"), "<STATEMENT>"), 2u);

    // A failure in the middle of a session ends it too.
    EXPECT_EQ(FtpParseFileEx("ora_4.trc", 1).msg, "MORE");
    // The name differs only in the case of its extension, so the check is case-sensitive, and
    // failing it is enough to end the session.
    EXPECT_EQ(FtpParseFileEx("ora_4.Trc", 1).msg, "Filename does not contain '.trc' !");
    // Had the session survived, this call would have taken the second and last of two statements
    // and answered "OK". "MORE" means it began again at the first.
    EXPECT_EQ(FtpParseFileEx("ora_4.trc", 1).msg, "MORE");
    EXPECT_NE(Document("ora_4.xml").find("sql_trace"), std::string::npos);  // started over
}

TEST_F(ServiceFtpIntegration, FtpParseFileReadsFromTheStoredOffset) {
    WriteFile(dump_.file("ora_01234.trc"), kHeader);
    // Start-up comes while the file holds just the header, so the stored offset is the header's
    // length. It also leaves the connect data behind, which is why SetFtp is not needed here.
    ASSERT_EQ(StartUp("1234").msg, "OK");
    WriteFile(dump_.file("ora_01234.trc"), std::string(kHeader) + kWork);
    Arg n("ora_01234.trc");
    Result r = Collect([&](BSTR* out, BSTR* msg) { return trace_.FtpParseFile(n, 0, 0, 0, out, msg); });
    ASSERT_EQ(r.msg, "OK");
    std::string doc = Document("ora_01234.xml");
    // Two statements are in the file, but the header's lies before the offset.
    EXPECT_EQ(Count(doc, "<STATEMENT>"), 1u) << doc;
    EXPECT_NE(doc.find("stmt-88"), std::string::npos);
}
