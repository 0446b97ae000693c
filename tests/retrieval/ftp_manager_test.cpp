/*
 * Drives CFtpManager against a test FTP server whose options make it refuse, stall, drip or break
 * off, and checks returned values, exception texts, local files and the commands the server
 * logged. Dump lays out the served root and has to exist before the server, which is given its
 * path; Session then puts the settings into a manager. The order of calls is Init, then a listing,
 * lookup, stream or retrieval, then Close, with a data stream closed before the next one is
 * opened. MessageOf turns a failing step into a string, so success and failure are compared in the
 * same way.
 */
#include "retrieval/ftp_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exceptions/exceptions.h"
#include "platform/ftp/ftp_test_server.h"
#include "retrieval/trace_naming.h"
#include "support/test_support.h"
#include "trace/trace_parser.h"

using exceptions::ExceptionBase;
using testing_support::FtpTestServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Handed to the managers as their time-out. A test in which the server stalls has to wait it out,
// so a larger value lengthens the run.
constexpr std::chrono::milliseconds kTestTimeout{2000};

// Runs f and returns the message of the ExceptionBase it throws ("" when it throws none).
std::string MessageOf(const std::function<void()>& f) {
    // Only ExceptionBase is caught; an exception of another type passes through and fails the
    // test. No exception and an exception with an empty message look the same to the caller.
    try {
        f();
    } catch (const ExceptionBase& e) {
        return e.GetMessage();
    }
    return "";
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

// A served root whose dump directory "udump" holds the given files.
struct Dump {
    // The files go below "udump" and not into the root, so a session has to change to that
    // directory before their bare names work.
    explicit Dump(const Files& files = {}) {
        std::filesystem::create_directory(root.file("udump"));
        for (const auto& f : files) WriteFile(root.file("udump") + "/" + f.first, f.second);
    }
    TempDir root;
};

// A manager set up as the service sets it up, working directory `local` (given without the
// trailing separator), logged on to the server's "udump".
struct Session {
    // Only stores the settings; nothing is sent until the test calls Init, which lets a test
    // examine a failing Init by itself. The working directory is set separately because
    // CopyConnectInfo does not carry it over.
    Session(const FtpTestServer& server, const TempDir& local, const std::string& traceDir = "udump")
        : manager(kTestTimeout) {
        CFtpConnectInfo settings;
        settings.SetConnectInfo(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword, traceDir);
        manager.CopyConnectInfo(settings);
        manager.SetWorkingDir(local.path());
    }
    CFtpManager manager;
};

// Reads until ReadLine returns null and copies each line at once, so the result does not depend on
// how long the returned pointer stays valid. The lines keep their line ends. An exception from
// ReadLine leaves this function and the lines read so far are lost.
std::vector<std::string> StreamLines(CFtpManager& manager) {
    std::vector<std::string> lines;
    while (const char* line = manager.ReadLine()) lines.emplace_back(line);
    return lines;
}

// The lines a reader of the bytes from `offset` on expects: each ending in "\n", a last piece
// without one left out.
std::vector<std::string> ExpectedLines(const std::string& bytes, size_t offset) {
    std::vector<std::string> lines;
    size_t at = offset;
    // Each round takes the text up to and including the next line feed. For "a\nbc\nd" from offset
    // 3 the result is the one line "c\n": a start inside a line gives the rest of that line, and
    // the final "d" is dropped because no line feed follows it.
    for (size_t nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(bytes.substr(at, nl + 1 - at));
    }
    return lines;
}

// A trace's kind of text, `lines` lines of varying length, some ending in CR LF, the last piece
// without a line end.
std::string TraceLikeBytes(int lines) {
    std::string bytes = "Dump file /u01/udump/ora_1234.trc\n";
    for (int i = 0; i < lines; ++i) {
        bytes += "WAIT #" + std::to_string(i % 7) + ": nam='db file sequential read' ela= " + std::to_string(i * 37) +
                 " p1=" + std::to_string(i) + " p2=" + std::to_string(i * i) + (i % 5 == 0 ? " p3=1\r\n" : " p3=1\n");
    }
    return bytes + "*** 2003-04-01 12:00:00.000";
}

}  // namespace

TEST(FtpManager, SettingsFlagsAndArgumentChecks) {
    CFtpManager manager(kTestTimeout);
    EXPECT_EQ(manager.GetReceiveLength(), 4096u);
    EXPECT_FALSE(manager.IsLoggedOn());
    EXPECT_FALSE(manager.IsInTraceDirectory());
    manager.SetInTraceDirectory(true);
    EXPECT_TRUE(manager.IsInTraceDirectory());
    manager.SetInTraceDirectory(false);

    // A separator is appended to a path that lacks one, so file names can be added directly behind
    // it.
    manager.SetWorkingDir("C:\\work");
    EXPECT_EQ(manager.GetWorkingDir(), "C:\\work\\");

    try {
        manager.SetConnectInfo("host", nullptr, "pw", "udump");
        FAIL() << "a null argument was accepted";
    } catch (const ExceptionBase& e) {
        EXPECT_EQ(e.GetModule(), "FtpManager");
        EXPECT_EQ(e.GetClass(), "CFtpManager");
        EXPECT_EQ(e.GetMethod(), "SetConnectInfo");
        EXPECT_EQ(e.GetMessage(), "Invalid FTP connection information!");
    }
    // An empty password is accepted here and refused at the logon, before anything is sent.
    manager.SetConnectInfo("127.0.0.1:1", "trace", "", "udump");
    // The expected text is the one for an empty field and not the one for a failed logon, which
    // shows that the settings are checked before a connection is tried.
    EXPECT_EQ(MessageOf([&] { manager.Init(); }), "hostname/username/password/udump, one of them is empty!");
    EXPECT_FALSE(manager.IsLoggedOn());

    CFtpConnectInfo settings;
    settings.SetConnectInfo("h", "u", "p", "d");
    // This directory must not reach the manager: CopyConnectInfo takes over the connection
    // settings and leaves the working directory set above in place.
    settings.SetWorkingDir("elsewhere");
    manager.CopyConnectInfo(settings);
    EXPECT_EQ(manager.GetWorkingDir(), "C:\\work\\");
    EXPECT_EQ(MessageOf([&] { manager.Close(); }), "");  // nothing open: nothing to fail
}

TEST(FtpManager, FailedReleaseIsReportedByUnInitAndSurvivedByTheDestructor) {
    auto manager = std::make_unique<CFtpManager>(kTestTimeout);
    // The first release succeeds and uses up what there was to release, so the next call has to
    // fail.
    manager->UnInit();
    try {
        manager->UnInit();
        FAIL() << "a second release succeeded";
    } catch (const ExceptionBase& e) {
        // Class and method texts are compared letter for letter, spelling included, so a change of
        // wording in the manager has to be made here too.
        EXPECT_EQ(e.GetClass(), "FtpManger::UnInit");
        EXPECT_EQ(e.GetMethod(), "FtpRelease");
        EXPECT_EQ(e.GetMessage(), "FTP failed to release!");
    }
    manager.reset();  // releases again, fails, and must not end the process
}

TEST(FtpManagerIntegration, LogonAndDirectoryFailuresLeaveNoConnection) {
    Dump dump;
    TempDir local;
    {
        // The inner blocks end each session and its server before the next server starts on the
        // same dump, so each log holds one session only.
        FtpTestServer server(dump.root.path());
        Session s(server, local);
        s.manager.Init();
        EXPECT_TRUE(s.manager.IsLoggedOn());
        EXPECT_TRUE(s.manager.IsInTraceDirectory());
        s.manager.Close();
        EXPECT_FALSE(s.manager.IsLoggedOn());
        EXPECT_FALSE(s.manager.IsInTraceDirectory());
        // The whole log is compared, so one additional command anywhere fails the test. The
        // password appears masked in it.
        EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\nCWD udump\nQUIT\n");
    }
    // Two ways for the server to turn the logon down. Both must end in the same message, and the
    // caller sees no difference between them.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--password", "other"}, std::vector<std::string>{"--account", "pass"}}) {
        FtpTestServer server(dump.root.path(), options);
        Session s(server, local);
        try {
            s.manager.Init();
            FAIL() << "logged on with " << options[0];
        } catch (const ExceptionBase& e) {
            EXPECT_EQ(e.GetClass(), "FtpManger");
            EXPECT_EQ(e.GetMethod(), "Init");
            EXPECT_EQ(e.GetMessage(),
                      "FTP failed to logon with the given info! Check ftp hostname/username/password.");
        }
        EXPECT_FALSE(s.manager.IsLoggedOn());
        // Close after a failed Init must be harmless, as a caller may clean up without knowing how
        // far Init came.
        s.manager.Close();
        // No QUIT: the failed logon closed the connection already.
        EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\n");
    }
    {
        FtpTestServer server(dump.root.path());
        Session s(server, local, "no/such/dir");
        EXPECT_EQ(MessageOf([&] { s.manager.Init(); }),
                  "FTP failed to change to trace directory! Check FTP qualified trace path.");
        // Unlike a refused logon, a failed directory change keeps the connection: IsLoggedOn stays
        // true, and it is Close that sends QUIT. A caller that drops the manager's state here
        // without closing would leave the session open.
        EXPECT_TRUE(s.manager.IsLoggedOn());
        EXPECT_FALSE(s.manager.IsInTraceDirectory());
        s.manager.Close();
        EXPECT_FALSE(s.manager.IsLoggedOn());
        EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\nCWD no/such/dir\nQUIT\n");
    }
}

TEST(FtpManagerIntegration, ListingStyles) {
    Dump dump({{"ora_1234.trc", "a\n"}, {"ora_77.trc", "bb\n"}, {"notes.txt", "x\n"}});
    TempDir local;
    FtpTestServer server(dump.root.path());
    Session s(server, local);
    s.manager.Init();
    const std::string listing = local.file(kFtpListingFileName);

    // Style 2 is accepted without an error but does nothing, so no listing file may appear. This
    // has to run first, since the later calls create the file.
    s.manager.GetFileList(2, "*.trc");
    EXPECT_FALSE(std::filesystem::exists(listing));
    s.manager.GetFileList(0, "*.trc");
    // Style 0 gives bare names, one a line, with CR LF ends in the local file. The text file is
    // filtered out by the pattern.
    EXPECT_EQ(ReadFile(listing), "ora_1234.trc\r\nora_77.trc\r\n");
    s.manager.GetFileList(1, "*1234.trc");
    std::string lines = ReadFile(listing);
    // Style 1 gives the server's long lines, whose owner and date columns vary, so only fixed
    // parts are checked: the regular-file mark at the start, the size 2 of "a\n", and the name at
    // the end.
    EXPECT_EQ(lines.rfind("-r", 0), 0u) << lines;
    EXPECT_NE(lines.find(" 2 "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" ora_1234.trc\r\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("ora_77"), std::string::npos);
    // Sent as it stands, this pattern would reach the server as two commands, the second one a
    // deletion. It has to be refused as a whole, and the log below must not contain DELE.
    EXPECT_EQ(MessageOf([&] { s.manager.GetFileList(0, "*.trc\r\nDELE ora_1234.trc"); }),
              "FTP failed to get remote file listing!");
    s.manager.Close();

    // The log is searched in pieces because the PORT arguments differ from run to run. The 10 in
    // the last check is the length of "CWD udump" with its line end, so TYPE A has to follow the
    // directory change directly.
    std::string commands = server.Commands();
    EXPECT_NE(commands.find("NLST *.trc\n"), std::string::npos);
    EXPECT_NE(commands.find("LIST *1234.trc\n"), std::string::npos);
    EXPECT_EQ(commands.find("DELE"), std::string::npos);
    // Style 2 sent nothing: the first listing command is the NLST.
    EXPECT_EQ(commands.find("TYPE A\nPORT"), commands.find("CWD udump\n") + 10);
}

TEST(FtpManagerIntegration, TraceFileOfAPid) {
    // One row of the table: the files on the server, the PID asked for, the server's options and
    // the outcome. Exactly one of name and message is filled in, and an empty message marks a row
    // that must succeed.
    struct Case {
        const char* what;
        Files files;
        std::string pid;
        std::vector<std::string> options;
        std::string name;  // expected choice, or "" when the message below is expected
        uint32_t size;
        std::string message;
        std::string sent = "";  // commands the server must have received, in this order
    };
    const std::string sizeUnknown = kFtpPidSelectionTexts.sizeUnknown;
    const std::string tooLarge = kFtpPidSelectionTexts.tooLarge;
    const std::vector<std::string> unreadable = {"--announce", ""};  // "( bytes)"
    // One string holds both commands, so they have to be adjacent. The size a server reports can
    // depend on the transfer type, so binary has to be set before SIZE is sent.
    const std::string sizeAsked = "TYPE I\nSIZE ora_1234.trc\n";
    // The rows follow the choice step by step. Names that are not bare or hold the PID inside a
    // longer number drop out first. A single remaining candidate is taken as it is. Among several,
    // the one with the PID padded to five digits wins, so 1234 picks ora01234.trc; no such name
    // and two such names are separate errors. The rows with 3000000000 show that a size which
    // would fit the uint32_t result is still refused, because a signed 32-bit offset ends at
    // 2147483647.
    const Case cases[] = {
        {"one candidate, taken as it is", {{"ora_1234_x.trc", "12345"}, {"ora_99.trc", "1"}}, "1234", {},
         "ora_1234_x.trc", 5, ""},
        {"two, one with the padded pid", {{"ora01234.trc", "123"}, {"ora11234.trc", "1234567"}}, "1234", {},
         "ora01234.trc", 3, ""},
        {"two, none padded", {{"ora_1234.trc", "1"}, {"ora_1234_2.trc", "2"}}, "1234", {}, "", 0,
         "FTP did not find a marched trace file for the session!"},
        {"two padded", {{"a01234.trc", "1"}, {"b01234.trc", "2"}}, "1234", {}, "", 0,
         "FTP did not find a unique converted trace file for the session!"},
        {"none", {{"ora_99.trc", "1"}}, "1234", {}, "", 0, "FTP did not find a trace file for the session!"},
        {"only bare names count", {{"ora_1234.trc", "abcdef"}}, "1234",
         {"--nlst-extra", "../ora_1234.trc,udump/ora_1234.trc,x\\1234.trc,.."}, "ora_1234.trc", 6, ""},
        {"two and a six-digit pid", {{"a123456.trc", "1"}, {"b123456.trc", "2"}}, "123456", {}, "", 0,
         "The digits of PID is more than 5, which is not supported by this version!"},
        // A name that would split a command is passed over like any other unsafe name.
        {"a name with a carriage return", {{"ora_01234.trc", "abc"}}, "1234", {"--nlst-extra", "ora_1234.trc\rDELE x"},
         "ora_01234.trc", 3, ""},
        // The PID inside a longer number is another process's.
        {"pid inside a longer number", {{"ora_101234.trc", "1"}, {"ora_1234.trc", "22"}}, "1234", {}, "ora_1234.trc", 2,
         ""},
        {"pid only inside a longer number", {{"test01_ora_2105441.trc", "1"}}, "441", {}, "", 0,
         "FTP did not find a trace file for the session!"},
        // Sizes: an announcement without a readable number asks SIZE; what does not fit an offset fails.
        {"no number announced", {{"ora_1234.trc", "abcdef"}}, "1234", unreadable, "ora_1234.trc", 6, "",
         sizeAsked},
        {"no number announced", {{"ora_1234.trc", "abcdef"}}, "1234", {"--announce", "12abc"}, "ora_1234.trc", 6, "",
         sizeAsked},
        {"no number anywhere", {{"ora_1234.trc", "abcdef"}}, "1234", {"--announce", "", "--size-reply", "refuse"}, "", 0,
         sizeUnknown, sizeAsked},
        {"no number anywhere", {{"ora_1234.trc", "abcdef"}}, "1234", {"--announce", "12abc", "--size-reply", "12abc"},
         "", 0, sizeUnknown, sizeAsked},
        {"announced beyond an offset", {{"ora_1234.trc", "abcdef"}}, "1234", {"--announce", "3000000000"}, "", 0,
         tooLarge},
        {"SIZE beyond an offset", {{"ora_1234.trc", "abcdef"}}, "1234", {"--announce", "", "--size-reply", "3000000000"},
         "", 0, tooLarge, sizeAsked},
    };
    // Each row gets its own dump, working directory, server and session, so neither a listing file
    // nor a log entry of one row can satisfy the checks of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dump dump(c.files);
        TempDir local;
        FtpTestServer server(dump.root.path(), c.options);
        Session s(server, local);
        s.manager.Init();
        std::string name = "before";
        uint32_t size = 0;
        std::string message = MessageOf([&] { size = s.manager.GetTraceFileNameFromPID(c.pid, name); });
        EXPECT_EQ(message, c.message);
        // Name and size count only after a success. What a failed lookup leaves in name is not
        // checked here, so callers should not build on it.
        if (c.message.empty()) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(size, c.size);
        }
        // The listing is written before a candidate is chosen, so the file exists in the failing
        // rows too.
        EXPECT_TRUE(std::filesystem::exists(local.file(kFtpPidListingFileName)));
        s.manager.Close();  // the size queries left the session usable
        std::string commands = server.Commands();
        EXPECT_NE(commands.find("NLST *" + c.pid + "*.trc\n"), std::string::npos);
        // An empty text is found at position 0, so this passes by itself for rows that expect no
        // size query; the check after it makes sure that those rows really sent no SIZE.
        EXPECT_NE(commands.find(c.sent), std::string::npos) << commands;
        if (c.sent.empty()) {
            EXPECT_EQ(commands.find("SIZE"), std::string::npos) << commands;
        }
        // The pattern for the listing has no dots in a row, so ".." in the log could only come
        // from a listed name that was used in a command.
        EXPECT_EQ(commands.find(".."), std::string::npos);
        EXPECT_EQ(commands.find("DELE"), std::string::npos);
        // The last five characters are the four letters of QUIT and its line end.
        EXPECT_EQ(commands.substr(commands.size() - 5), "QUIT\n");
    }
}

TEST(FtpManagerIntegration, PidTextThatWouldSplitACommandIsRefused) {
    Dump dump(Files{{"ora_1234.trc", "x"}});
    TempDir local;
    FtpTestServer server(dump.root.path());
    Session s(server, local);
    s.manager.Init();
    std::string name;
    EXPECT_EQ(MessageOf([&] { s.manager.GetTraceFileNameFromPID("1234*.trc\r\nDELE ora_1234", name); }),
              "FTP failed to get trace file for the session!");
    EXPECT_EQ(MessageOf([&] { s.manager.OpenDataStream("ora_1234.trc\nDELE x", 0); }),
              "FTP failed to open data stream connection!");
    // The length 13 covers the twelve characters of the name and the NUL behind them. Without it
    // the string would end before the NUL and be an ordinary name.
    EXPECT_EQ(MessageOf([&] { s.manager.RetrieveFile(std::string("ora_1234.trc\0", 13)); }),
              "FTP failed to retrieve file.");
    s.manager.Close();
    // None of the three refused calls left a trace in the log, and the session still closes in the
    // normal way.
    EXPECT_EQ(server.Commands(), "USER trace\nPASS ****\nCWD udump\nQUIT\n");

    // Settings with a line break or NUL: the logon fails before anything is sent.
    FtpTestServer second(dump.root.path());
    // The length 8 keeps the NUL and the letter behind it in the second password: six letters,
    // NUL, x.
    for (const std::string& password : {std::string("secret\r\nDELE ora_1234.trc"), std::string("secret\0x", 8)}) {
        CFtpManager manager(kTestTimeout);
        manager.SetConnectInfo(second.host(), std::string(FtpTestServer::kUser), password, std::string("udump"));
        EXPECT_EQ(MessageOf([&] { manager.Init(); }),
                  "FTP failed to logon with the given info! Check ftp hostname/username/password.");
    }
    // Not even USER was logged, though the user name itself was in order: the settings are checked
    // together before the first command.
    EXPECT_EQ(second.Commands(), "");
}

TEST(FtpManagerIntegration, StreamFromAnOffsetWithAndWithoutRestart) {
    const std::string traceName = "ora_1234.trc";
    const std::string bytes = TraceLikeBytes(150);
    // The offset 5000 needs at least another 1000 bytes behind it. It is also larger than the
    // receive length of 4096, so a server without REST makes the manager skip more than one such
    // length.
    ASSERT_GT(bytes.size(), 6000u);
    const std::vector<std::string> expected = ExpectedLines(bytes, 5000);
    ASSERT_NE(bytes[4999], '\n') << "the offset falls inside a line";
    Dump dump({{traceName, bytes}});
    TempDir local;
    // Both servers must give the same lines. With REST the server starts at byte 5000; without it
    // the manager fetches the file from the beginning and throws the first 5000 bytes away.
    for (bool refuseRestart : {false, true}) {
        SCOPED_TRACE(refuseRestart ? "server refuses REST" : "server restarts");
        // Here the server's root is the dump directory itself, which is why the session changes to
        // "/" and not to "udump".
        FtpTestServer server(dump.root.path() + "/udump", refuseRestart ? std::vector<std::string>{"--no-rest"}
                                                                         : std::vector<std::string>{});
        Session s(server, local, "/");
        s.manager.Init();
        s.manager.OpenDataStream(traceName, 5000);
        // The size is that of the whole file, not of the part behind the offset, and asking for it
        // must not disturb the lines read next.
        EXPECT_EQ(s.manager.GetRemoteFileSize(traceName), bytes.size());  // the open stream's size
        EXPECT_EQ(StreamLines(s.manager), expected);
        s.manager.CloseDataStream();
        // A second stream in the same session starts at 0. It needs no restart, and the log must
        // show no REST 0.
        s.manager.OpenDataStream(traceName, 0);
        EXPECT_EQ(StreamLines(s.manager), ExpectedLines(bytes, 0));
        s.manager.CloseDataStream();
        s.manager.Close();
        std::string commands = server.Commands();
        EXPECT_NE(commands.find("TYPE I\n"), std::string::npos);
        EXPECT_EQ(commands.find("REST 0"), std::string::npos);
        // Accepted: the retrieval follows; refused: the file is asked for again from its start.
        EXPECT_EQ(commands.find("REST 5000\nRETR " + traceName + "\n") != std::string::npos, !refuseRestart);
        EXPECT_EQ(commands.find("REST 5000\nTYPE I\nPORT ") != std::string::npos, refuseRestart);
    }
}

TEST(FtpManagerIntegration, StreamLinesKeepTheirCarriageReturnsAndSurviveNulBytes) {
    // The length 9 is needed because the text has a NUL in the middle; a plain literal would stop
    // after "ab".
    std::string withNul = std::string("ab\0cd\nef\n", 9);
    std::string longLine(CFtpManager::kMaxStreamLine + 10, 'x');
    Dump dump({{"crlf.trc", "first\r\nsecond\r\nno line end"}, {"nul.trc", withNul}, {"long.trc", longLine + "\nend\n"}});
    TempDir local;
    FtpTestServer server(dump.root.path());
    Session s(server, local);
    s.manager.Init();
    s.manager.OpenDataStream("crlf.trc", 0);
    // The CR stays in the line, and "no line end" is not delivered, because a trace still being
    // written may end in half a line.
    EXPECT_EQ(StreamLines(s.manager), (std::vector<std::string>{"first\r\n", "second\r\n"}));
    s.manager.CloseDataStream();
    s.manager.OpenDataStream("nul.trc", 0);
    // The NUL is left out and the bytes around it are joined. Kept in the C string that ReadLine
    // returns, it would hide "cd" from the caller.
    EXPECT_EQ(StreamLines(s.manager), (std::vector<std::string>{"abcd\n", "ef\n"}));
    s.manager.CloseDataStream();
    // A line beyond the bound arrives in pieces.
    s.manager.OpenDataStream("long.trc", 0);
    // Each piece of the cut line gets a line end of its own, so one line of kMaxStreamLine + 10
    // characters arrives as two lines and is followed by "end". A caller cannot tell such a piece
    // from a complete line.
    EXPECT_EQ(StreamLines(s.manager), (std::vector<std::string>{longLine.substr(0, CFtpManager::kMaxStreamLine) + "\n",
                                                                std::string(10, 'x') + "\n", "end\n"}));
    s.manager.CloseDataStream();
    EXPECT_EQ(MessageOf([&] { s.manager.OpenDataStream("missing.trc", 0); }),
              "FTP failed to open data stream connection!");
    // After a failed open there is no stream, and ReadLine answers null as it does at the end of
    // one.
    EXPECT_EQ(s.manager.ReadLine(), nullptr);
    s.manager.Close();
}

TEST(FtpManagerIntegration, SizeQueryThenTransferThenClose) {
    std::string big;
    for (int i = 0; big.size() < 200000; ++i) big += "WAIT #1: nam='db file sequential read' ela= " + std::to_string(i) + "\n";
    Dump dump(Files{{"ora_1234.trc", big}});
    TempDir local;
    FtpTestServer server(dump.root.path());
    Session s(server, local);
    s.manager.Init();
    // The size is asked twice and a transfer follows in the same session. A query that left a
    // reply unread or a data connection open would show in the next step.
    EXPECT_EQ(s.manager.GetRemoteFileSize("ora_1234.trc"), big.size());
    EXPECT_EQ(s.manager.GetRemoteFileSize("ora_1234.trc"), big.size());
    s.manager.RetrieveFile("ora_1234.trc");
    std::string crlf;
    // A retrieved file is stored with CR LF line ends, so the expected text gets a CR before each
    // LF. This simple rule holds because the source text has no CR of its own.
    for (char c : big) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadFile(local.file("ora_1234.trc")), crlf);
    s.manager.OpenDataStream("ora_1234.trc", 0);
    // The stream gives the same file with its bare LF ends. Offsets count bytes on the server, so
    // they must not be applied to the longer local copy.
    EXPECT_EQ(StreamLines(s.manager), ExpectedLines(big, 0));
    s.manager.CloseDataStream();
    EXPECT_EQ(MessageOf([&] { s.manager.Close(); }), "");
    EXPECT_EQ(server.Commands().substr(server.Commands().size() - 5), "QUIT\n");
}

TEST(FtpManagerIntegration, WholeFileRetrievalReplacesAnOlderCopyOnlyWhenComplete) {
    std::string trace;
    for (int i = 0; trace.size() < 50000; ++i) trace += "EXEC #" + std::to_string(i) + ":c=0,e=1\n";
    Dump dump(Files{{"ora_1234.trc", trace}});
    TempDir local;
    WriteFile(local.file("ora_1234.trc"), "older copy\r\n");
    {
        // The server breaks the data connection after 10000 of about 50000 bytes, so the transfer
        // starts well and fails midway.
        FtpTestServer server(dump.root.path(), {"--drop-data", "10000"});
        Session s(server, local);
        s.manager.Init();
        EXPECT_EQ(MessageOf([&] { s.manager.RetrieveFile("ora_1234.trc"); }), "FTP failed to retrieve file.");
        // The old copy is intact although part of the new file had arrived: a retrieval may
        // replace the local file only after the last byte.
        EXPECT_EQ(ReadFile(local.file("ora_1234.trc")), "older copy\r\n");
        EXPECT_EQ(MessageOf([&] { s.manager.RetrieveFile("../ora_1234.trc"); }), "FTP failed to retrieve file.");
        s.manager.Close();
    }
    // Counts what the failed attempts left behind. One entry, the older copy, means that no
    // partial or temporary file remains. The cast to void only keeps the compiler from warning
    // about the unused variable.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(local.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);

    FtpTestServer server(dump.root.path());
    Session s(server, local);
    s.manager.Init();
    s.manager.RetrieveFile("ora_1234.trc");
    std::string crlf;
    for (char c : trace) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadFile(local.file("ora_1234.trc")), crlf);
    s.manager.Close();
}

TEST(FtpManagerIntegration, MisbehavingServersEndInTheStepsMessages) {
    std::string trace;
    for (int i = 0; trace.size() < 50000; ++i) trace += "PARSE #" + std::to_string(i) + ":c=0\n";
    Dump dump(Files{{"ora_1234.trc", trace}});
    TempDir local;
    {
        // The data connection breaks after 10000 bytes: the lines end early and the close fails.
        FtpTestServer server(dump.root.path(), {"--drop-data", "10000"});
        Session s(server, local);
        s.manager.Init();
        s.manager.OpenDataStream("ora_1234.trc", 0);
        std::vector<std::string> lines = StreamLines(s.manager);
        // A broken connection ends the lines with null, just like the normal end of the file. Only
        // CloseDataStream reports the break, so a reader that ignores its failure would take a cut
        // trace for a complete one.
        EXPECT_LT(lines.size(), ExpectedLines(trace, 0).size());
        EXPECT_EQ(MessageOf([&] { s.manager.CloseDataStream(); }), "FTP failed to close Data connection");
        s.manager.Close();
    }
    {
        FtpTestServer server(dump.root.path(), {"--stall", "RETR"});
        Session s(server, local);
        s.manager.Init();
        // The server does not answer RETR, so this call returns only when the time-out has passed.
        EXPECT_EQ(MessageOf([&] { s.manager.OpenDataStream("ora_1234.trc", 100); }),
                  "FTP failed to open data stream connection!");
        // Close must not throw after a failed step, even if the server no longer answers or the
        // connection is gone.
        EXPECT_EQ(MessageOf([&] { s.manager.Close(); }), "");
    }
    {
        // USER, PASS, CWD answered; the connection drops at the listing.
        FtpTestServer server(dump.root.path(), {"--drop-after", "3"});
        Session s(server, local);
        s.manager.Init();
        std::string name;
        EXPECT_EQ(MessageOf([&] { s.manager.GetTraceFileNameFromPID("1234", name); }),
                  "FTP failed to get trace file for the session!");
        EXPECT_EQ(MessageOf([&] { s.manager.Close(); }), "");
    }
}

// A transfer whose data come slower than 1 KiB/s over one time-out window, or stop, ends after
// that window with the step's message; a stream that ends so fails the parse. The bounds are
// generous: without the floor these transfers would take minutes.
TEST(FtpManagerIntegration, SlowAndStalledTransfersEndAfterOneTimeOut) {
    constexpr std::chrono::milliseconds kTimeout{1000};
    // About 4 KB: 20 s at the 200 bytes a second of the dripping server, whose pauses are shorter
    // than the time-out.
    const std::string trace = TraceLikeBytes(60);
    // At 20 bytes every 100 ms a time limit on each single read would not trip, since some data
    // come in time for each. Only a floor on the rate ends such a transfer.
    Dump dump(Files{{"ora_1234.trc", trace}});
    TempDir local;
    const auto seconds = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    const std::string streamEnded = "FTP data stream ended: the server sent less than 1 KiB/s or stopped sending!";
    // Both servers also refuse REST, which the block with the offset needs: otherwise the manager
    // would not have to read up to the offset itself.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--drip", "20,100", "--no-rest"},
          std::vector<std::string>{"--stall-data", "1000", "--no-rest"}}) {
        SCOPED_TRACE(options[0]);
        FtpTestServer server(dump.root.path(), options);
        {
            // Each block takes a new manager, because a transfer that ends this way also ends its
            // session.
            CFtpManager manager(kTimeout);
            manager.SetConnectInfo(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword, "udump");
            manager.SetWorkingDir(local.path());
            manager.Init();
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(MessageOf([&] { manager.RetrieveFile("ora_1234.trc"); }), "FTP failed to retrieve file.");
            EXPECT_LT(seconds(start), 10.0);
            // No earlier copy exists here, so a file of this name could only be a partial one.
            EXPECT_FALSE(std::filesystem::exists(local.file("ora_1234.trc")));
        }
        {
            CFtpManager manager(kTimeout);
            manager.SetConnectInfo(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword, "udump");
            manager.Init();
            manager.OpenDataStream("ora_1234.trc", 0);
            auto start = std::chrono::steady_clock::now();
            // Here ReadLine throws instead of returning null. The caller thus learns of the slow
            // server while reading, unlike with the broken connection in the test before.
            EXPECT_EQ(MessageOf([&] { StreamLines(manager); }), streamEnded);
            EXPECT_LT(seconds(start), 10.0);
            // The session was closed with the transfer: nothing waits for the server a second time.
            start = std::chrono::steady_clock::now();
            EXPECT_EQ(MessageOf([&] { manager.CloseDataStream(); }), "FTP failed to close Data connection");
            // Half a second is below the time-out of one second, so a second wait in the close
            // would be seen.
            EXPECT_LT(seconds(start), 0.5);
        }
        {
            // Without REST the bytes before the offset are read and skipped: the same floor applies.
            CFtpManager manager(kTimeout);
            manager.SetConnectInfo(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword, "udump");
            manager.Init();
            // The stalling server stops short of offset 3000, and the dripping one would need 15
            // seconds to get there, so both have to fail while skipping and before the first line.
            EXPECT_EQ(MessageOf([&] { manager.OpenDataStream("ora_1234.trc", 3000); }),
                      "FTP failed to open data stream connection!");
        }
        {
            // The parse of such a stream fails with that message instead of answering with what came.
            CFtpManager manager(kTimeout);
            manager.SetConnectInfo(server.host(), FtpTestServer::kUser, FtpTestServer::kPassword, "udump");
            manager.Init();
            CTraceParser parser(nullptr, false);
            parser.SetWorkingDir(local.path());
            // Parse is handed the manager without an open stream, so opening the stream is part of
            // the call under test.
            EXPECT_EQ(MessageOf([&] { parser.Parse(manager, "ora_1234.trc", 0); }), streamEnded);
        }
    }
}
