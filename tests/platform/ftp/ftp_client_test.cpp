/*
 * Runs FtpClient over loopback sockets against a server in a child process and checks both sides:
 * the statuses and files the client gives back, and the command log the server kept. A test builds
 * a Served root, then a server on that root, then a session, so destruction runs the other way and
 * the directory outlives its users. Faults come from the options given to the server, which stall
 * it, cut a connection or refuse a command. Statuses are compared exactly unless the way a
 * connection breaks may decide between several.
 */
#include "platform/ftp/ftp_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ftp/ftp_test_server.h"
#include "support/test_support.h"

using platform::ftp::FtpClient;
using platform::ftp::FtpStatus;
using testing_support::FtpTestServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace platform {
namespace ftp {
// gtest finds this by argument-dependent lookup, so it has to stand in the namespace of FtpStatus;
// in the unnamed namespace below, failures would no longer show the status text.
void PrintTo(FtpStatus status, std::ostream* os) { *os << StatusText(status); }
}  // namespace ftp
}  // namespace platform

namespace {

constexpr std::chrono::milliseconds kTestTimeout{2000};

// A served root with the dump directory "udump" in it.
struct Served {
    // The members are built before this body runs, so root exists although it is declared further
    // down. The directory must be made before the first file is written into it.
    Served() {
        std::filesystem::create_directory(root.file("udump"));
        WriteFile(udump("ora_1234.trc"), "line one\nline two\n");
        WriteFile(udump("crlf.trc"), "first\r\nsecond\r\n");
        big.reserve(300000);
        for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + " of a large trace\n";
        WriteFile(udump("big.trc"), big);
    }
    std::string udump(const std::string& name) const { return root.file("udump") + "/" + name; }
    TempDir root;
    std::string big;
};

// Brings a client to the state most tests start from: started, logged on and inside udump. The
// steps use EXPECT because gtest's ASSERT macros cannot be used in a constructor, so after a
// failed step the test body still runs.
class LoggedOn {
public:
    explicit LoggedOn(const FtpTestServer& server) : client(kTestTimeout) {
        EXPECT_EQ(client.Start(), FtpStatus::Ok);
        EXPECT_EQ(client.Logon(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword), FtpStatus::Ok);
        EXPECT_EQ(client.ChangeDirectory("udump"), FtpStatus::Ok);
    }
    FtpClient client;
};

// Reads an open data connection to its end.
FtpStatus ReceiveAll(FtpClient& client, std::string& out) {
    char buf[1000];
    for (;;) {
        // The length goes in as the room in the buffer and comes back as the bytes received, so it
        // must be set again on every turn; otherwise one short read would shrink all later ones.
        uint32_t len = sizeof buf;
        FtpStatus st = client.Receive(buf, len);
        if (st != FtpStatus::Ok) return st;
        out.append(buf, len);
    }
}

// Counts hidden names too, and leaves out only "." and "..", so a leftover temporary file is
// noticed whatever it is called.
size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(FtpClientIntegration, LogsOnChangesDirectoryAndQuits) {
    Served served;
    FtpTestServer server(served.root.path());
    LoggedOn session(server);
    EXPECT_TRUE(session.client.IsConnected());
    // A refused command must not cost the connection: the Quit below still gets its answer.
    EXPECT_EQ(session.client.ChangeDirectory("no-such-dir"), FtpStatus::Refused);
    EXPECT_EQ(session.client.Quit(), FtpStatus::Ok);
    EXPECT_FALSE(session.client.IsConnected());
    EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\nCWD udump\nCWD no-such-dir\nQUIT\n");
    // Quit ended the connection but not what Start set up, so the first Release succeeds and only
    // the second finds nothing to undo.
    EXPECT_EQ(session.client.Release(), FtpStatus::Ok);
    EXPECT_EQ(session.client.Release(), FtpStatus::NotStarted);
}

TEST(FtpClientIntegration, GreetingAfter120IsAccepted) {
    Served served;
    FtpTestServer server(served.root.path(), {"--slow-greeting"});
    // The check is mostly in this constructor: 120 only announces that the service will be ready
    // later, so the client has to wait for a further greeting before it sends USER.
    LoggedOn session(server);
    EXPECT_TRUE(session.client.IsConnected());
}

TEST(FtpClientIntegration, FailedLogonLeavesNoConnection) {
    Served served;
    struct Case {
        std::vector<std::string> options;
        std::string password;
        FtpStatus expected;
    };
    // Each row names the server options, the password and the status Logon must return. With
    // "--drop-after 1" the server answers USER and drops the connection at PASS, which has to show
    // as ConnectionLost and not as a refusal.
    const Case cases[] = {
        {{}, "wrong", FtpStatus::Refused},
        {{"--account", "user"}, FtpTestServer::kPassword, FtpStatus::Refused},
        {{"--account", "pass"}, FtpTestServer::kPassword, FtpStatus::Refused},
        {{"--garbage-greeting"}, FtpTestServer::kPassword, FtpStatus::ProtocolError},
        {{"--stall", "GREETING"}, FtpTestServer::kPassword, FtpStatus::TimedOut},
        {{"--stall", "PASS"}, FtpTestServer::kPassword, FtpStatus::TimedOut},
        {{"--drop-after", "1"}, FtpTestServer::kPassword, FtpStatus::ConnectionLost},
    };
    // One client through all of them: no failure may spoil the next session.
    FtpClient reused(kTestTimeout);
    ASSERT_EQ(reused.Start(), FtpStatus::Ok);
    for (const Case& c : cases) {
        FtpTestServer server(served.root.path(), c.options);
        EXPECT_EQ(reused.Logon(server.host(), FtpTestServer::kUser, c.password), c.expected)
            << (c.options.empty() ? "wrong password" : c.options[0]);
        EXPECT_FALSE(reused.IsConnected());
        // A failed logon must leave nothing half open, so the next command is turned down locally
        // with NotConnected.
        EXPECT_EQ(reused.ChangeDirectory("udump"), FtpStatus::NotConnected);
    }
    FtpTestServer good(served.root.path());
    EXPECT_EQ(reused.Logon(good.host(), FtpTestServer::kUser, FtpTestServer::kPassword), FtpStatus::Ok);

    FtpClient client(kTestTimeout);
    // The missing Start is reported before the address matters. After Start, port 99999 fails as
    // an argument because it exceeds 65535, while port 1 is valid and fails only on connecting.
    EXPECT_EQ(client.Logon("127.0.0.1:1", "u", "p"), FtpStatus::NotStarted);
    ASSERT_EQ(client.Start(), FtpStatus::Ok);
    EXPECT_EQ(client.Logon("127.0.0.1:99999", "u", "p"), FtpStatus::InvalidArgument);
    EXPECT_EQ(client.Logon("127.0.0.1:1", "u", "p"), FtpStatus::ConnectFailed);  // nothing listens there
}

TEST(FtpClientIntegration, RefusesCommandTextWithLineBreaksAndSendsNothing) {
    Served served;
    FtpTestServer server(served.root.path());
    TempDir local;
    {
        FtpClient client(kTestTimeout);
        ASSERT_EQ(client.Start(), FtpStatus::Ok);
        EXPECT_EQ(client.Logon(server.host(), "trace\r\nDELE ora_1234.trc", "x"), FtpStatus::InvalidArgument);
        // The explicit length of 8 keeps the zero byte and the x after it; built from the bare
        // literal, the string would end at "secret" and be acceptable.
        EXPECT_EQ(client.Logon(server.host(), "trace", std::string("secret\0x", 8)), FtpStatus::InvalidArgument);
        EXPECT_FALSE(client.IsConnected());
    }
    // CR LF ends an FTP command, so the user name above would have carried a DELE of its own. The
    // empty log shows that not even the harmless first part was sent.
    EXPECT_EQ(server.Commands(), "");

    LoggedOn session(server);
    FtpClient& client = session.client;
    EXPECT_EQ(client.ChangeDirectory("udump\nRMD udump"), FtpStatus::InvalidArgument);
    EXPECT_EQ(client.ListToFile("*.trc\r\nDELE x", local.file("list.txt"), false), FtpStatus::InvalidArgument);
    EXPECT_EQ(client.RetrieveToFile("a\rb", local.file("a")), FtpStatus::InvalidArgument);
    EXPECT_EQ(client.OpenDataConnection(std::string("ora_1234.trc\0", 13), 0), FtpStatus::InvalidArgument);
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);
    // Same server and same log as in the block above, so this exact text also proves that none of
    // the four rejected calls sent anything, not even a TYPE or PORT ahead of the command.
    EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\nCWD udump\nQUIT\n");
    EXPECT_FALSE(std::filesystem::exists(local.file("list.txt")));
}

TEST(FtpClientIntegration, ListingsAndRetrievalsKeepTheBytesOfTheWire) {
    Served served;
    FtpTestServer server(served.root.path());
    TempDir local;
    LoggedOn session(server);
    FtpClient& client = session.client;

    ASSERT_EQ(client.ListToFile("*1234*.trc", local.file("names.txt"), false), FtpStatus::Ok);
    EXPECT_EQ(ReadFile(local.file("names.txt")), "ora_1234.trc\r\n");
    ASSERT_EQ(client.ListToFile("*.trc", local.file("long.txt"), true), FtpStatus::Ok);
    std::string listing = ReadFile(local.file("long.txt"));
    // The other columns of a long listing vary, so only the end of the line is compared: a space,
    // the name and the CR LF.
    EXPECT_NE(listing.find(" big.trc\r\n"), std::string::npos);
    EXPECT_NE(listing.find(" crlf.trc\r\n"), std::string::npos);

    // ASCII type: LF lines arrive as CR LF, CR LF lines stay as they are.
    ASSERT_EQ(client.RetrieveToFile("ora_1234.trc", local.file("ora_1234.trc")), FtpStatus::Ok);
    EXPECT_EQ(ReadFile(local.file("ora_1234.trc")), "line one\r\nline two\r\n");
    ASSERT_EQ(client.RetrieveToFile("crlf.trc", local.file("crlf.trc")), FtpStatus::Ok);
    EXPECT_EQ(ReadFile(local.file("crlf.trc")), "first\r\nsecond\r\n");
    EXPECT_EQ(client.RetrieveToFile("missing.trc", local.file("missing.trc")), FtpStatus::Refused);
    EXPECT_FALSE(std::filesystem::exists(local.file("missing.trc")));
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);

    std::string commands = server.Commands();
    // The client listens and tells the server where to connect. The last two numbers of PORT
    // encode a port that changes from run to run, so the match stops after the address.
    EXPECT_NE(commands.find("TYPE A\nPORT 127,0,0,1,"), std::string::npos);
    EXPECT_NE(commands.find("NLST *1234*.trc\n"), std::string::npos);
    EXPECT_NE(commands.find("LIST *.trc\n"), std::string::npos);
}

TEST(FtpClientIntegration, RetrievalReplacesAnOlderFileOnlyWhenItCompletes) {
    Served served;
    TempDir local;
    WriteFile(local.file("big.trc"), "older copy\r\n");
    {
        FtpTestServer server(served.root.path(), {"--drop-data", "5000"});
        LoggedOn session(server);
        // Any failure will do here; what counts is that the older copy survives and the directory
        // still holds one entry.
        EXPECT_NE(session.client.RetrieveToFile("big.trc", local.file("big.trc")), FtpStatus::Ok);
        EXPECT_EQ(ReadFile(local.file("big.trc")), "older copy\r\n");
        EXPECT_EQ(EntriesIn(local.path()), 1u);  // no temporary file left behind
        EXPECT_EQ(session.client.Quit(), FtpStatus::Ok);  // the session survived the broken transfer
    }
    FtpTestServer server(served.root.path());
    LoggedOn session(server);
    ASSERT_EQ(session.client.RetrieveToFile("big.trc", local.file("big.trc")), FtpStatus::Ok);
    std::string expected;
    // The served file has only bare LFs, so each of its 11112 lines grows by one byte and 300026
    // bytes become 311138.
    for (char c : served.big) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadFile(local.file("big.trc")), expected);
    EXPECT_EQ(EntriesIn(local.path()), 1u);
}

// The temporary file of a retrieval must not need a longer name than the file itself: a trace
// file name may take all 255 characters a directory entry allows.
TEST(FtpClientIntegration, RetrievalOfANameOfFullLength) {
    Served served;
    // 251 letters and the 4 of ".trc" make 255, so a temporary name formed by adding even one
    // character would be refused by the file system.
    const std::string name = std::string(251, 'n') + ".trc";
    WriteFile(served.udump(name), "x\n");
    TempDir local;
    FtpTestServer server(served.root.path());
    LoggedOn session(server);
    ASSERT_EQ(session.client.RetrieveToFile(name, local.file(name)), FtpStatus::Ok);
    EXPECT_EQ(ReadFile(local.file(name)), "x\r\n");
    EXPECT_EQ(EntriesIn(local.path()), 1u);
}

TEST(FtpClientIntegration, DataConnectionFromAnOffsetWithRestart) {
    Served served;
    FtpTestServer server(served.root.path());
    LoggedOn session(server);
    FtpClient& client = session.client;

    ASSERT_EQ(client.OpenDataConnection("big.trc", 5000), FtpStatus::Ok);
    // The announced size is that of the whole file, 300026, although only 295026 bytes follow the
    // offset; a caller must not take it for the amount still to come.
    EXPECT_EQ(client.AnnouncedSize(), served.big.size());
    std::string got;
    EXPECT_EQ(ReceiveAll(client, got), FtpStatus::EndOfData);
    EXPECT_EQ(got, served.big.substr(5000));
    uint32_t len = 10;
    char buf[10];
    // The end is sticky: reading again repeats EndOfData until the connection is closed.
    EXPECT_EQ(client.Receive(buf, len), FtpStatus::EndOfData);
    EXPECT_EQ(client.CloseDataConnection(), FtpStatus::Ok);
    EXPECT_EQ(client.CloseDataConnection(), FtpStatus::NotConnected);

    ASSERT_EQ(client.OpenDataConnection("crlf.trc", 0), FtpStatus::Ok);
    got.clear();
    EXPECT_EQ(ReceiveAll(client, got), FtpStatus::EndOfData);
    EXPECT_EQ(got, "first\r\nsecond\r\n");
    EXPECT_EQ(client.CloseDataConnection(), FtpStatus::Ok);
    EXPECT_EQ(client.OpenDataConnection("missing.trc", 0), FtpStatus::Refused);
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);

    std::string commands = server.Commands();
    EXPECT_NE(commands.find("TYPE I\nPORT 127,0,0,1,"), std::string::npos);
    EXPECT_NE(commands.find("REST 5000\nRETR big.trc\n"), std::string::npos);
    // An offset of 0 sends no REST at all, which lets whole files be read from servers that refuse
    // that command.
    EXPECT_EQ(commands.find("REST 0"), std::string::npos);
}

TEST(FtpClientIntegration, RefusedRestartLeavesTheSessionUsable) {
    Served served;
    FtpTestServer server(served.root.path(), {"--no-rest"});
    LoggedOn session(server);
    FtpClient& client = session.client;
    EXPECT_EQ(client.OpenDataConnection("big.trc", 5000), FtpStatus::Refused);
    EXPECT_FALSE(client.HasDataConnection());
    ASSERT_EQ(client.OpenDataConnection("big.trc", 0), FtpStatus::Ok);
    std::string got;
    EXPECT_EQ(ReceiveAll(client, got), FtpStatus::EndOfData);
    EXPECT_EQ(got, served.big);
    EXPECT_EQ(client.CloseDataConnection(), FtpStatus::Ok);
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);
}

TEST(FtpClientIntegration, AnUnreadRetrievalIsEndedSoTheSessionGoesOn) {
    Served served;
    FtpTestServer server(served.root.path());
    TempDir local;
    LoggedOn session(server);
    FtpClient& client = session.client;

    ASSERT_EQ(client.OpenDataConnection("big.trc", 0), FtpStatus::Ok);
    EXPECT_EQ(client.AnnouncedSize(), served.big.size());
    // Nothing has been read yet, so most of the file may still be under way; ending it early
    // counts as Ok and leaves the control connection in step for the next command.
    EXPECT_EQ(client.AbandonDataConnection(), FtpStatus::Ok);
    EXPECT_FALSE(client.HasDataConnection());
    // A command while a retrieval is still open ends it first.
    ASSERT_EQ(client.OpenDataConnection("big.trc", 0), FtpStatus::Ok);
    ASSERT_EQ(client.RetrieveToFile("ora_1234.trc", local.file("ora_1234.trc")), FtpStatus::Ok);
    EXPECT_EQ(ReadFile(local.file("ora_1234.trc")), "line one\r\nline two\r\n");
    ASSERT_EQ(client.OpenDataConnection("crlf.trc", 0), FtpStatus::Ok);
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);
}

TEST(FtpClientIntegration, BrokenDataConnectionIsNotMistakenForACompleteTransfer) {
    Served served;
    FtpTestServer server(served.root.path(), {"--drop-data", "5000"});
    LoggedOn session(server);
    FtpClient& client = session.client;
    ASSERT_EQ(client.OpenDataConnection("big.trc", 0), FtpStatus::Ok);
    std::string got;
    FtpStatus end = ReceiveAll(client, got);
    // A cut connection can look like an orderly end or like an error, so both are allowed.
    // EndOfData alone therefore proves nothing: the Refused from CloseDataConnection below tells
    // that the transfer was incomplete.
    EXPECT_TRUE(end == FtpStatus::EndOfData || end == FtpStatus::ConnectionLost) << platform::ftp::StatusText(end);
    EXPECT_LE(got.size(), 5000u);
    EXPECT_EQ(client.CloseDataConnection(), FtpStatus::Refused);
    EXPECT_EQ(client.Quit(), FtpStatus::Ok);
}

TEST(FtpClientIntegration, SilentOrVanishingServerEndsTheSessionWithoutHanging) {
    Served served;
    TempDir local;
    {
        FtpTestServer server(served.root.path(), {"--stall", "RETR"});
        LoggedOn session(server);
        EXPECT_EQ(session.client.OpenDataConnection("big.trc", 0), FtpStatus::TimedOut);
        // After a timeout the session is given up, since a late reply could be taken for the
        // answer to a later command. Quit then has nobody to talk to, while CloseLocal still
        // succeeds.
        EXPECT_FALSE(session.client.IsConnected());
        EXPECT_EQ(session.client.Quit(), FtpStatus::NotConnected);
        EXPECT_EQ(session.client.CloseLocal(), FtpStatus::Ok);
    }
    {
        // USER, PASS, CWD answered; the connection drops at TYPE.
        FtpTestServer server(served.root.path(), {"--drop-after", "3"});
        LoggedOn session(server);
        EXPECT_EQ(session.client.ListToFile("*.trc", local.file("l.txt"), false), FtpStatus::ConnectionLost);
        EXPECT_FALSE(session.client.IsConnected());
        EXPECT_EQ(session.client.RetrieveToFile("big.trc", local.file("big.trc")), FtpStatus::NotConnected);
    }
}
