// Database-side retrieval: settings, and the manager against the simulated Oracle client over a
// temporary dump directory. The simulated client is loaded by path, as a host hands over its own
// Oracle client module; its server is described by the file named in KORVU_OCISIM_CONFIG.

#include "retrieval/utl_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/db_command.h"
#include "exceptions/exceptions.h"
#include "platform/dynlib/dynlib.h"
#include "support/test_support.h"

namespace {

using exceptions::ExceptionBase;
using exceptions::OracleException;

// A single digit is the mode, and the kind is one more: 2 gives kind 3, mode 2. With two digits
// the tens are the kind and the units the mode, so 81 gives 8 and 1, and 10 gives the same pair as
// 0.
TEST(UtlCallSet, VerGivesKindAndMode) {
    struct Case {
        uint16_t ver, kind, mode;
    };
    const Case cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {10, 1, 0}, {21, 2, 1}, {81, 8, 1}};
    for (const Case& c : cases) {
        const UtlCallSet set = UtlCallSetFromVer(c.ver);
        EXPECT_EQ(set.kind, c.kind) << "ver " << c.ver;
        EXPECT_EQ(set.mode, c.mode) << "ver " << c.ver;
    }
}

// The manager keeps the working directory it was given before the copy, so whoever copies the
// logon has to set that directory separately. The handle 7 is no loaded module; the test only
// reads back stored values.
TEST(UtlConnectInfo, CopyTakesLogonButNotWorkingDir) {
    CUtlConnectInfo info;
    info.SetConnectInfo(7, 8, 1, "scott", "tiger", "PROD");
    info.SetWorkingDir("C:\\work");
    CUtlManager manager;
    manager.SetWorkingDir("D:\\mine");
    manager.CopyConnectInfo(info);
    EXPECT_EQ(manager.GetModuleHandle(), 7u);
    EXPECT_EQ(manager.GetConnectionKind(), 8);
    EXPECT_EQ(manager.GetCallSetMode(), 1);
    EXPECT_EQ(manager.GetUserName(), "scott");
    EXPECT_EQ(manager.GetPassword(), "tiger");
    EXPECT_EQ(manager.GetConnectString(), "PROD");
    EXPECT_EQ(manager.GetWorkingDir(), "D:\\mine");
    // No server was asked in this test, so 4 is what the manager reports before a banner has told
    // it the platform. The searches further down give 0 to 3.
    EXPECT_EQ(manager.OsType(), 4);
}

// ---- the simulated server ----

const char* const kServerDump = "/u01/app/oracle/admin/PROD/udump";
// Goes both into the server description and into the logon, so the two agree unless a test passes
// another password on purpose.
const char* const kPassword = "s3cr3t-pw";
// The platform is read from the wording of this banner: this one leads to code 1, the Linux one to
// code 0.
const char* const kWindowsTns = "TNS for 32-bit Windows: Version 8.1.7.0.0 - Production";
const char* const kLinuxTns = "TNS for Linux: Version 8.1.7.0.0 - Production";

// Loads the simulated client by its full path. A failed load is recorded with EXPECT and returns
// 0, because ASSERT cannot be used in a function that returns a value; SetUp stops the test on
// that 0.
platform::dynlib::ModuleHandle SimModule() {
    const std::string path = std::string(KORVU_BINARY_DIR) + "/tools/oci-sim/libociw32.so";
    platform::dynlib::Error error;
    const platform::dynlib::ModuleHandle module = platform::dynlib::LoadLibrary(path, &error);
    EXPECT_NE(module, 0u) << path << ": " << error.text << " " << error.detail;
    return module;
}

// Wraps a text in double quotes and doubles the quotes inside it, so a"b becomes "a""b". Banners
// and paths with spaces thus stay one field in the server description.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// What the simulated server is made of; each test changes what it needs, then Write()s it.
struct SimServer {
    // An empty text leaves this banner out, so the version query finds no row.
    std::string plsqlBanner = "PL/SQL Release 8.1.7.0.0 - Production";
    // One banner line is written for each entry. The platform query accepts exactly one row, so a
    // test adds a second entry to make it fail.
    std::vector<std::string> tnsBanners{kLinuxTns};
    // The path the server reports and the package is asked for. It need not exist on the test
    // machine, since localDump says where the files really are.
    std::string serverDump = kServerDump;
    std::string localDump;  // the directory the server's dump directory maps to ("" = not admitted)
    // When false the parameter line is missing altogether, which differs from a parameter that is
    // present but has no value.
    bool dumpParameter = true;
    bool package = true;
    std::string host = "dbhost";
    // Written as given, without quoting, so a test spells these lines in the description's own
    // syntax.
    std::vector<std::string> extra;  // further lines (faults, sessions)

    // Builds the description with one entry on each line. The component and the database banner
    // always say 8.1.7.0.0, which is what the Oracle version test expects.
    std::string Text() const {
        std::string s;
        s += "user scott " + Quoted(kPassword) + "\n";
        s += "component " + Quoted("Oracle8i Enterprise Edition") + " 8.1.7.0.0 Production\n";
        s += "banner " + Quoted("Oracle8i Enterprise Edition Release 8.1.7.0.0 - Production") + "\n";
        if (!plsqlBanner.empty()) s += "banner " + Quoted(plsqlBanner) + "\n";
        for (const std::string& b : tnsBanners) s += "banner " + Quoted(b) + "\n";
        if (dumpParameter) s += "parameter user_dump_dest " + Quoted(serverDump) + "\n";
        s += "database PROD\n";
        s += "host " + Quoted(host) + "\n";
        // Ties the server's path to the local one. Without this line the package can read nothing
        // there, even though the files exist.
        if (!localDump.empty()) s += "directory " + Quoted(serverDump) + " " + Quoted(localDump) + "\n";
        s += std::string("package ") + (package ? "present" : "absent") + "\n";
        for (const std::string& line : extra) s += line + "\n";
        return s;
    }
};

// A test first changes server_ and puts files into the dump directory, then calls Attached() or
// Reopened(), which write the description before they start a session. A later change to server_
// reaches the simulated server only after the description is written again, so tests that change
// it halfway build a new manager.
class UtlManagerSim : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = SimModule();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a zero
        // handle.
        ASSERT_NE(module_, 0u);
        dump_ = dir_.path() + "/udump";
        testing_support::WriteFile(dir_.file("udump.keep"), "");
        // The shell command fails the set-up if the directory cannot be made. The single quotes
        // keep a path with spaces together.
        ASSERT_EQ(std::system(("mkdir -p '" + dump_ + "'").c_str()), 0);
        // By default the server admits its dump directory to the package; tests clear this field
        // to take that away.
        server_.localDump = dump_;
    }
    // The variable belongs to the whole process, so it is removed to keep one test's server
    // description from reaching the next test.
    void TearDown() override { unsetenv("KORVU_OCISIM_CONFIG"); }

    // Writes the file first and names it in the environment afterwards. Each call overwrites the
    // same file, so the latest server_ applies.
    void WriteServer() {
        const std::string path = dir_.file("server.conf");
        testing_support::WriteFile(path, server_.Text());
        setenv("KORVU_OCISIM_CONFIG", path.c_str(), 1);
    }

    // A manager attached and logged on as the validation and start-up do it (ver 1: kind 2, mode 1).
    std::unique_ptr<CUtlManager> Attached(uint16_t ver = 1, const std::string& password = kPassword) {
        WriteServer();
        auto manager = std::make_unique<CUtlManager>();
        const UtlCallSet set = UtlCallSetFromVer(ver);
        manager->AttachSession(module_, set.kind, set.mode);
        // A wrong password is not reported here. The logon error comes with the first query, so a
        // test can get a manager back from this helper and then watch the query fail.
        manager->Connect("scott", password, "PROD");
        return manager;
    }

    // A manager set up as the statement trace information request does it.
    std::unique_ptr<CUtlManager> Reopened(uint16_t ver = 1) {
        WriteServer();
        CUtlConnectInfo stored;
        const UtlCallSet set = UtlCallSetFromVer(ver);
        stored.SetConnectInfo(module_, set.kind, set.mode, "scott", kPassword, "PROD");
        auto manager = std::make_unique<CUtlManager>();
        // The copy leaves out the working directory, which is why the next step sets it.
        manager->CopyConnectInfo(stored);
        manager->SetWorkingDir(dir_.path());
        // The session has to be opened from the copied handle, kind and mode before the stored
        // user, password and connect string can be used to log on.
        manager->OpenSession();
        manager->ConnectWithStoredInfo();
        return manager;
    }

    // Writes into the local directory, which the server presents under the path in serverDump.
    void PutDumpFile(const std::string& name, const std::string& content = "trace\n") {
        testing_support::WriteFile(dump_ + "/" + name, content);
    }

    // Every line the manager delivers, until it returns nothing.
    static std::vector<std::string> ReadAll(CUtlManager& manager) {
        // Each line is copied into a string, so the result does not depend on how long the pointer
        // from ReadLine() stays valid.
        std::vector<std::string> lines;
        while (const char* line = manager.ReadLine()) lines.emplace_back(line);
        return lines;
    }

    testing_support::TempDir dir_;
    std::string dump_;
    // Zero means not loaded. The fixture does not unload the client, and the test that passes
    // handle zero relies on it still being in the process.
    platform::dynlib::ModuleHandle module_ = 0;
    SimServer server_;
};

// Runs a call that must throw and returns a copy of the exception. The copy has type E, so a
// caught OracleException returned as ExceptionBase loses its error number; tests that read the
// number have to name OracleException. An exception that is not an E passes through.
template <typename E = ExceptionBase, typename F>
E Raised(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    // With no exception the failure is recorded and an empty E returned, so the caller's further
    // checks still run.
    ADD_FAILURE() << "no exception";
    return E("", "", "", "");
}

// ---- the name search ----

TEST_F(UtlManagerSim, NameSearchFindsEachGeneralRule) {
    struct Platform {
        const char* banner;
        int32_t code;
    };
    const Platform platforms[] = {{kLinuxTns, 0}, {kWindowsTns, 1}, {"TNS for NetWare: Version 8.1.7", 3}};
    // The leading zero keeps the seven names apart. With "1234" on platform 0, rules 2 and 7 would
    // both give PROD_ora_1234.trc; with "01234" rule 7 drops the zero and rule 2 keeps it.
    const std::string pid = "01234", sid = "PROD";
    for (const Platform& p : platforms) {
        std::set<std::string> names;
        for (int32_t n = 1; n <= 7; ++n) names.insert(MakeTraceFileName(n, pid, sid, p.code));
        // A set drops duplicates, so fewer than seven entries means that two rules share a name,
        // and finding a file would no longer show which rule found it.
        ASSERT_EQ(names.size(), 7u) << "the seven candidates must differ for this test";
        for (int32_t n = 1; n <= 7; ++n) {
            const std::string expected = MakeTraceFileName(n, pid, sid, p.code);
            // Leaves only the file for rule n in the directory, so the search has to get past the
            // rules before it.
            std::system(("rm -f '" + dump_ + "'/*").c_str());
            PutDumpFile(expected);
            server_.tnsBanners = {p.banner};
            auto manager = Attached();
            EXPECT_EQ(manager->CreateUtlFileName(kServerDump, pid, sid), expected) << p.banner << " n=" << n;
            // The search also stores what it found and what it was given. These values are read
            // back from the manager, not from the return value.
            EXPECT_EQ(manager->TraceFileName(), expected);
            EXPECT_EQ(manager->OsType(), p.code);
            EXPECT_EQ(manager->UserDumpDest(), kServerDump);
            EXPECT_EQ(manager->InstanceName(), sid);
        }
    }
}

// Only the PID and the instance name are passed in, so the node name at the front of the file name
// has to come from the server's host entry. The banner leads to code 2 and thereby to the four VMS
// rules in place of the general ones.
TEST_F(UtlManagerSim, NameSearchFindsEachVmsRule) {
    server_.tnsBanners = {"TNS for OpenVMS: Version 8.1.7.0.0 - Production"};
    server_.host = "NODE1";
    for (int32_t n = 1; n <= 4; ++n) {
        const std::string expected = MakeVmsTraceFileName(n, "2A1F", "PROD", "NODE1");
        std::system(("rm -f '" + dump_ + "'/*").c_str());
        PutDumpFile(expected);
        auto manager = Attached();
        EXPECT_EQ(manager->CreateUtlFileName(kServerDump, "2A1F", "PROD"), expected) << "n=" << n;
        EXPECT_EQ(manager->OsType(), 2);
    }
}

TEST_F(UtlManagerSim, NameSearchTakesTheFirstCandidateInRuleOrder) {
    // Rules 3 and 5 both exist: 3 is asked for first. A banner naming Windows and VMS is Windows.
    server_.tnsBanners = {"TNS for Windows under VMS emulation: Version 8.1.7"};
    // The file for rule 5, ora_1234_ORCL.trc, is written before the one for rule 3, so the order
    // in which files were made cannot explain the result.
    PutDumpFile(MakeTraceFileName(5, "1234", "orcl", 1));
    PutDumpFile(MakeTraceFileName(3, "1234", "orcl", 1));
    auto manager = Attached();
    EXPECT_EQ(manager->CreateUtlFileName(kServerDump, "1234", "orcl"), "ora_orcl_1234.trc");
    EXPECT_EQ(manager->OsType(), 1);
}

TEST_F(UtlManagerSim, NameSearchWithoutACandidateFails) {
    // Another process's trace is present, so the directory can be read and the failure comes from
    // the names alone.
    PutDumpFile("ora_9999.trc");
    auto manager = Attached();
    const ExceptionBase e = Raised([&] { manager->CreateUtlFileName(kServerDump, "1234", "PROD"); });
    EXPECT_EQ(e.GetMessage(),
              "UTL did not find trace file for the session! Check if user_dump_dest is in utl_file_dir.");
    EXPECT_EQ(e.GetModule(), "UtlManager");
    EXPECT_EQ(e.GetClass(), "CUtlManager");
    EXPECT_EQ(e.GetMethod(), "CreateUtlFileName");
}

// The file fits rule 1 and exists, yet an unreadable directory looks the same as a missing file:
// ValidateFile() returns false without throwing, and the search ends with its usual message, which
// points to utl_file_dir.
TEST_F(UtlManagerSim, DumpDirectoryThePackageMayNotReadFindsNothing) {
    PutDumpFile("ora_1234.trc");
    server_.localDump.clear();  // the server does not admit its dump directory to the package
    auto manager = Attached();
    EXPECT_FALSE(manager->ValidateFile(kServerDump, "ora_1234.trc"));
    const ExceptionBase e = Raised([&] { manager->CreateUtlFileName(kServerDump, "1234", "PROD"); });
    EXPECT_EQ(e.GetMessage(),
              "UTL did not find trace file for the session! Check if user_dump_dest is in utl_file_dir.");
}

// ---- validations ----

TEST_F(UtlManagerSim, PlsqlReleaseCheck) {
    // The rows lie around release 2.3. The first number decides before the second: 8.1 passes
    // although 1 is less than 3, and 1.9 fails although 9 is more than 3.
    struct Case {
        const char* banner;
        bool accepted;
    };
    const Case cases[] = {{"PL/SQL Release 2.2.3.0.0 - Production", false},
                          {"PL/SQL Release 2.3.4.0.0 - Production", true},
                          {"PL/SQL Release 8.1.7.0.0 - Production", true},
                          {"PL/SQL Release 1.9.0.0.0 - Production", false}};
    for (const Case& c : cases) {
        server_.plsqlBanner = c.banner;
        auto manager = Attached();
        if (c.accepted) {
            EXPECT_NO_THROW(manager->ValidatePlsqlVersion()) << c.banner;
        } else {
            const ExceptionBase e = Raised([&] { manager->ValidatePlsqlVersion(); });
            EXPECT_EQ(e.GetMessage(), "UTL is not supported by this version of PL/SQL!") << c.banner;
            EXPECT_EQ(e.GetMethod(), "ValidatePlsqlVersion");
        }
    }
    // All five parts differ from the default banner's ending, which shows that the last two are
    // read too and not filled with zeros.
    server_.plsqlBanner = "PL/SQL Release 8.1.7.4.1 - Production";
    auto manager = Attached();
    manager->GetPlsqlVersion();
    EXPECT_EQ(manager->PlsqlVersion(), (std::array<uint16_t, 5>{8, 1, 7, 4, 1}));
}

TEST_F(UtlManagerSim, PackageProbe) {
    // The probe's file does not exist (a non-zero result): the package answers, which is enough.
    {
        auto manager = Attached();
        EXPECT_NO_THROW(manager->ValidatePackage());
    }
    // The first manager is gone by now. The new one below is attached after the changed
    // description has been written.
    server_.package = false;
    auto manager = Attached();
    const ExceptionBase e = Raised([&] { manager->ValidatePackage(); });
    EXPECT_EQ(e.GetMessage(),
              "UTL did not find a valid Korvu file IO package!  Or the package is not accessible to the user.");
    EXPECT_EQ(e.GetMethod(), "GetOracleProcerssID");
    // Outside the probe a missing package is the server's own error.
    const OracleException o = Raised<OracleException>([&] { manager->ValidateFile(kServerDump, "x.trc"); });
    // The error number is plain 6550; the leading zero belongs only to the ORA-06550 text.
    EXPECT_EQ(o.GetErrorNumber(), 6550);
    EXPECT_NE(o.GetMessage().find("ORA-06550"), std::string::npos) << o.GetMessage();
}

// Attached() succeeds with the wrong password, and the error appears when the version check sends
// the first query.
TEST_F(UtlManagerSim, WrongPasswordSurfacesAtTheFirstQueryWithoutThePassword) {
    const std::string wrong = "not-the-pw";
    auto manager = Attached(1, wrong);
    const OracleException e = Raised<OracleException>([&] { manager->ValidatePlsqlVersion(); });
    EXPECT_EQ(e.GetErrorNumber(), 1017);
    EXPECT_NE(e.GetMessage().find("ORA-01017"), std::string::npos) << e.GetMessage();
    // Looks for both the attempted and the real password in each text the exception carries, since
    // any of them may end up in a log or a message box.
    for (const std::string& text : {e.GetModule(), e.GetClass(), e.GetMethod(), e.GetMessage()}) {
        EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    }
}

// ---- server queries ----

TEST_F(UtlManagerSim, ServerQueriesNeedExactlyOneRow) {
    // The first two numbers identify the session and the third is its process ID, so asking for 12
    // and 345 returns "4711".
    server_.extra = {"session 12 345 4711"};
    {
        auto manager = Attached();
        manager->GetOracleVersion();
        EXPECT_EQ(manager->OracleVersion(), (std::array<uint16_t, 5>{8, 1, 7, 0, 0}));
        manager->GetInstanceName();
        // The description says PROD; the manager stores the name in lower case.
        EXPECT_EQ(manager->InstanceName(), "prod");
        manager->GetSessionProcessId(12, 345);
        EXPECT_EQ(manager->SessionProcessId(), "4711");
        EXPECT_EQ(manager->GetHostName(), "dbhost");
        // No session has the second number 346, so the query finds no row and throws. The ID
        // stored by the call before does not hide that.
        const ExceptionBase none = Raised([&] { manager->GetSessionProcessId(12, 346); });
        EXPECT_EQ(none.GetMessage(), "UTL did not retrieve session process ID!");
        EXPECT_EQ(none.GetMethod(), "GetOracleProcerssID");
    }
    // Two platform banners give two rows, while the missing parameter and the missing PL/SQL
    // banner give none. Both ways of not having exactly one row are thus covered.
    server_.tnsBanners = {kLinuxTns, kWindowsTns};
    server_.dumpParameter = false;
    server_.plsqlBanner.clear();
    auto manager = Attached();
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { manager->GetOsType(); }, "UTL did not retrieve Oracle OS type!"},
        {[&] { manager->GetUserDumpDest(); }, "UTL did not retrieve user_dump_dest!"},
        {[&] { manager->GetPlsqlVersion(); }, "UTL did not retrieve Oracle PL/SQL version!"},
    };
    for (const Case& c : cases) {
        const ExceptionBase e = Raised(c.call);
        EXPECT_EQ(e.GetMessage(), c.message);
        // These queries report the same method name, so the message is what tells one failure from
        // another.
        EXPECT_EQ(e.GetMethod(), "GetOracleProcerssID");
        EXPECT_EQ(e.GetModule(), "UtlManager");
    }
}

TEST_F(UtlManagerSim, OracleErrorsOfAQueryPassThrough) {
    // Makes the platform query itself fail. A matching file is present, so the error can only come
    // from that query, and it must keep its Oracle number and not turn into the "did not find
    // trace file" message.
    server_.extra = {"fault statement os_type ORA-00942"};
    PutDumpFile("ora_1234.trc");
    auto manager = Attached();
    const OracleException e =
        Raised<OracleException>([&] { manager->CreateUtlFileName(kServerDump, "1234", "PROD"); });
    EXPECT_EQ(e.GetErrorNumber(), 942);
}

// ---- the line source ----

class UtlStreamSim : public UtlManagerSim, public ::testing::WithParamInterface<uint16_t> {};

// Runs once for each call set, and the delivered lines must agree except for where an overlong
// line is split.
TEST_P(UtlStreamSim, ReadsTheLinesAfterTheMarker) {
    const std::string longLine(1500, 'x');
    // The marker occurs twice, and reading starts after the last one, so "old line" must not
    // appear. The data also holds a carriage return to be dropped, an empty line to be kept and a
    // last line without a newline, which gets one on delivery.
    PutDumpFile("ora_1234.trc",
                "before the start-up\nMARK-1 old\nold line\nMARK-1 start\n"
                "PARSING IN CURSOR #1\r\n\nselect 1 from dual\n" +
                    longLine + "\nEND OF STMT");
    auto manager = Reopened(GetParam());  // knows no dump directory: reads it from the server
    manager->OpenDataStream("ora_1234.trc", "MARK-1");
    EXPECT_EQ(manager->UserDumpDest(), kServerDump);
    // A line longer than the package's buffer arrives in pieces of at most 1024 characters (OCI 7
    // binds it as a terminated string, so one less there).
    const size_t piece = GetParam() == 0 ? 1023 : 1024;
    // The 1500 characters arrive as 1024 and 476, or as 1023 and 477 with the OCI 7 calls. Each
    // piece ends in a newline, so a reader cannot tell a split line from two lines.
    const std::vector<std::string> expected = {"PARSING IN CURSOR #1\n",
                                               "\n",
                                               "select 1 from dual\n",
                                               std::string(piece, 'x') + "\n",
                                               std::string(longLine.size() - piece, 'x') + "\n",
                                               "END OF STMT\n"};
    EXPECT_EQ(ReadAll(*manager), expected);
    // Asking again after the end keeps returning null and does not start over or throw.
    EXPECT_EQ(manager->ReadLine(), nullptr);
    // While the stream holds the session's one connection, another call fails instead of waiting.
    EXPECT_THROW(manager->ValidateFile(kServerDump, "ora_1234.trc"), ExceptionBase);
    // Reaching the end of the data does not free the connection, as the failing call above shows;
    // only closing the stream does.
    manager->CloseDataStream();
    // The connection is back in the pool: the manager can ask the server again.
    EXPECT_TRUE(manager->ValidateFile(kServerDump, "ora_1234.trc"));
}

// ver 0: OCI 7 calls; 1: OCI 8; 2: OCI 8 with OCIEnvCreate.
INSTANTIATE_TEST_SUITE_P(CallSets, UtlStreamSim, ::testing::Values(0, 1, 2));

TEST_F(UtlManagerSim, StreamOfARealTraceFromItsStart) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    const std::string name = "gitpan-oracle-trace_test-9201.trc";
    // The server path stays the same and only its local target changes, so the trace is read where
    // it lies and no copy is made.
    server_.localDump = testing_support::RealTracesDir();  // read in place
    auto manager = Reopened();
    manager->OpenDataStream(name, "");  // an empty marker reads the whole file
    std::string got;
    for (const std::string& line : ReadAll(*manager)) got += line;
    // Builds the expected text by the stream's own rules: carriage returns go and a missing final
    // newline is added. This holds only for a trace whose lines fit the 1024-character buffer, as
    // a longer line would gain extra newlines.
    std::string want;
    for (char c : testing_support::ReadFile(testing_support::RealTracesDir() + "/" + name))
        if (c != '\r') want += c;
    if (!want.empty() && want.back() != '\n') want += '\n';
    EXPECT_EQ(got, want);
}

// The missing marker is reported when the stream is opened, so a caller learns of it before
// reading any line.
TEST_F(UtlManagerSim, MarkerNotFound) {
    PutDumpFile("ora_1234.trc", "line one\nline two\n");
    auto manager = Reopened();
    const ExceptionBase e = Raised([&] { manager->OpenDataStream("ora_1234.trc", "MARK-2"); });
    EXPECT_EQ(e.GetMessage(), "UTL did not find the unique TRACE ID!");
    EXPECT_EQ(e.GetMethod(), "OpenDataStream");
}

TEST_F(UtlManagerSim, UserDumpDestWithoutValueIsNone) {
    // The parameter has no value: NVL gives NONE, which is then the directory.
    server_.serverDump = "NONE";
    // Leaves out the usual parameter line so that the entry without a value is the only one. With
    // serverDump set to NONE, the description still maps a directory of that name to the local
    // files.
    server_.dumpParameter = false;
    server_.extra = {"parameter user_dump_dest NULL"};
    PutDumpFile("ora_1234.trc", "MARK\nafter\n");
    auto manager = Reopened();
    manager->OpenDataStream("ora_1234.trc", "MARK");
    EXPECT_EQ(manager->UserDumpDest(), "NONE");
    EXPECT_EQ(ReadAll(*manager), std::vector<std::string>{"after\n"});
}

// A missing marker throws on opening, but an unreadable directory does not: the stream opens and
// has no lines.
TEST_F(UtlManagerSim, StreamFromADirectoryThePackageMayNotReadIsEmpty) {
    PutDumpFile("ora_1234.trc", "MARK\nafter\n");
    server_.localDump.clear();
    auto manager = Reopened();
    manager->OpenDataStream("ora_1234.trc", "MARK");  // a result other than 20014 is not a failure
    EXPECT_EQ(manager->ReadLine(), nullptr);
}

TEST_F(UtlManagerSim, ReadLineFailingAfterSomeLines) {
    PutDumpFile("ora_1234.trc", "MARK\none\ntwo\nthree\nfour\n");
    {
        // The fault strikes after two lines have been delivered, so the third call throws. Lines
        // already handed out stay valid results.
        server_.extra = {"fault read_line 2 ORA-29284"};
        auto manager = Reopened();
        manager->OpenDataStream("ora_1234.trc", "MARK");
        EXPECT_STREQ(manager->ReadLine(), "one\n");
        EXPECT_STREQ(manager->ReadLine(), "two\n");
        const OracleException e = Raised<OracleException>([&] { manager->ReadLine(); });
        EXPECT_EQ(e.GetErrorNumber(), 29284);
    }
    // Here the package returns a result code after one line and raises no Oracle error. That ends
    // the stream quietly, so the caller sees a shorter trace and no exception.
    server_.extra = {"fault read_line 1 result 20099"};
    auto manager = Reopened();
    manager->OpenDataStream("ora_1234.trc", "MARK");
    EXPECT_EQ(ReadAll(*manager), std::vector<std::string>{"one\n"});  // a non-zero result ends the data
}

TEST_F(UtlManagerSim, QuotesReachThePackageUnchanged) {
    // Directory, instance name (hence file name) and marker all hold single quotes; one marker
    // would end the literal and append a statement if it were not quoted.
    server_.serverDump = "/u01/o'neil/udump";
    // Rule 2 puts this name into the file name as well, giving PR'OD_ora_1234.trc, so the quote
    // travels both as part of a file name and on its own.
    const std::string sid = "PR'OD";
    const std::string marker = "id'); :result := 20014; END; END; --";
    const std::string name = MakeTraceFileName(2, "1234", sid, 0);
    PutDumpFile(name, "x\n" + marker + "\nafter ' quote\n");
    {
        auto manager = Attached();
        EXPECT_EQ(manager->CreateUtlFileName(server_.serverDump, "1234", sid), name);
    }
    // The second manager is given no directory and reads it from the server, so the quote in the
    // path also has to survive the way from the query result back into a call.
    auto manager = Reopened();
    manager->OpenDataStream(name, marker);
    EXPECT_EQ(manager->UserDumpDest(), "/u01/o'neil/udump");
    EXPECT_EQ(ReadAll(*manager), std::vector<std::string>{"after ' quote\n"});
}

TEST_F(UtlManagerSim, LongValuesAreNotCutShort) {
    // A block text beyond 1024 bytes is sent whole: the marker is found only if all of it arrives.
    const std::string marker = "MARK-" + std::string(1500, 'm') + "-END";
    // The marker line has 5 + 1500 + 4 = 1509 characters, and its distinct ending would be lost if
    // the text were cut at 1024.
    PutDumpFile("ora_1234.trc", "x\n" + marker + "\nafter\n");
    auto manager = Reopened();
    manager->OpenDataStream("ora_1234.trc", marker);
    EXPECT_EQ(ReadAll(*manager), std::vector<std::string>{"after\n"});
}

TEST_F(UtlManagerSim, ModuleHandleZeroLoadsTheClientByName) {
    // The simulated client is already in the process (SetUp), so "ociw32.dll" resolves to it; the
    // session then works with the OCI 7 calls only, whatever mode is asked for.
    WriteServer();
    CUtlManager manager;
    manager.AttachSession(0, 3, 2);
    manager.Connect("scott", kPassword, "PROD");
    // The logon is proved only by a query, so the two validations are what show that the client
    // found by name works.
    EXPECT_NO_THROW(manager.ValidatePlsqlVersion());
    EXPECT_NO_THROW(manager.ValidatePackage());
}

TEST_F(UtlManagerSim, MissingEntryPointFailsTheSession) {
    // This build of the simulated client lacks OCIEnvCreate, which mode 2 needs.
    const std::string path = std::string(KORVU_BINARY_DIR) + "/tools/oci-sim/libociw32_noenvcreate.so";
    const platform::dynlib::ModuleHandle module = platform::dynlib::LoadLibrary(path);
    ASSERT_NE(module, 0u) << path;
    CUtlManager manager;
    const ExceptionBase e = Raised([&] { manager.AttachSession(module, 3, 2); });
    const std::string tail = "Could not load Oracle OCI function: OCIEnvCreate";
    // Without this check a shorter message would make the subtraction wrap round, and substr()
    // would throw in place of a readable failure. Only the end is compared, so the message may
    // begin with other text.
    ASSERT_GE(e.GetMessage().size(), tail.size());
    EXPECT_EQ(e.GetMessage().substr(e.GetMessage().size() - tail.size()), tail);
    // The same manager is used again, which shows that a failed attach leaves it able to attach
    // with another mode.
    EXPECT_NO_THROW(manager.AttachSession(module, 2, 1));  // mode 1 does not need it
}

// The package reports a line length beyond the line buffer: the stream ends with an error and
// nothing is read past the buffer.
class LyingReadCommand : public db::DBCommand {
public:
    LyingReadCommand(db::DBSession& session, int32_t lie) : db::DBCommand(session), lie_(lie) {}
    // Notes the address of the variable bound to ":len" and still passes the binding on, so the
    // real call runs as usual.
    void BindInt(const char* name, int* variable) override {
        if (std::string(name) == ":len") length_ = variable;
        db::DBCommand::BindInt(name, variable);
    }
    // The real call has to run first, because it writes the true length into the variable; the
    // false one then replaces it before the manager looks.
    bool Execute() override {
        const bool ok = db::DBCommand::Execute();
        // Commands that bind no ":len" leave the pointer null and behave as normal ones.
        if (length_) *length_ = lie_;
        return ok;
    }

private:
    int32_t lie_;
    // Points at the variable of whoever bound it and does not own it, so that variable has to
    // outlive the command's last Execute().
    int* length_ = nullptr;
};

// Replaces the manager's command factory, so the false length gets in without any change to the
// reading code under test.
class LyingManager : public CUtlManager {
public:
    explicit LyingManager(int32_t lie) : lie_(lie) {}

protected:
    std::unique_ptr<db::DBCommand> NewCommand(db::DBSession& session) override {
        return std::make_unique<LyingReadCommand>(session, lie_);
    }

private:
    int32_t lie_;
};

TEST_F(UtlManagerSim, LineLengthOutsideTheBufferEndsTheStream) {
    PutDumpFile("ora_1234.trc", "MARK\none\ntwo\n");
    // 1025 is the first length past the buffer, 100000 is far past it, and -1 would turn into a
    // huge number if it were taken as unsigned. Each value gets a new manager, since the error
    // ends the stream.
    for (int32_t lie : {1025, -1, 100000}) {
        WriteServer();
        LyingManager manager(lie);
        manager.AttachSession(module_, 2, 1);
        manager.Connect("scott", kPassword, "PROD");
        // Opening succeeds despite the false length; the check takes place in ReadLine().
        manager.OpenDataStream("ora_1234.trc", "MARK");
        const ExceptionBase e = Raised([&] { manager.ReadLine(); });
        EXPECT_EQ(e.GetMethod(), "ReadLine") << lie;
        EXPECT_NE(e.GetMessage().find("line length"), std::string::npos) << e.GetMessage();
        // After the error the stream behaves like one that has run out, so a caller that goes on
        // reading gets null and not another line.
        EXPECT_EQ(manager.ReadLine(), nullptr);  // the stream is over
    }
    LyingManager exact(1024);  // a full buffer is a valid line
    WriteServer();
    exact.AttachSession(module_, 2, 1);
    exact.Connect("scott", kPassword, "PROD");
    exact.OpenDataStream("ora_1234.trc", "MARK");
    const char* line = exact.ReadLine();
    ASSERT_NE(line, nullptr);
    // With a length of 1024 the newline goes to index 1024 and the terminator to 1025, so the
    // buffer needs room for 1026 characters. The text before them is not compared, since the real
    // line is only "one".
    EXPECT_EQ(line[1024], '\n');
    EXPECT_EQ(line[1025], '\0');
}

}  // namespace
