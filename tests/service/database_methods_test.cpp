// The database way end to end, against the simulated Oracle client loaded as a host would hand it
// in: validation, start-up with a marker, and the statement round trip through the server package.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dynlib/dynlib.h"
#include "service/korvu_trace.h"
#include "service_fixture.h"
#include "support/test_support.h"

using namespace service_testing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Start-up receives this text, and the round-trip test spells the same characters out again inside
// the select it writes to the trace. Change both together, or the marker will not be found.
const char kMarker[] = "KORVU-MARK-17";

// GoogleTest builds a new fixture for each test, so config edits and trace files do not carry
// over. server_ holds the simulated server's config and dump files, while work_ receives what the
// service writes.
class ServiceDatabaseSim : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(server_.file("udump"));
        WriteConfig("present", "9.2.0.1.0");
        // The environment is process-wide, so the path is set before the library is loaded and
        // removed again in TearDown. Otherwise later tests in this process would inherit it.
        setenv("KORVU_OCISIM_CONFIG", server_.file("server.cfg").c_str(), 1);
        module_ = platform::dynlib::LoadLibrary(std::string(KORVU_BINARY_DIR) + "/tools/oci-sim/libociw32.so");
        // A fatal failure here leaves SetUp early, and GoogleTest then skips the test body, so no
        // test runs with a zero handle.
        ASSERT_NE(module_, 0u);
        Arg wd(work_.path().c_str());
        CollectMsg([&](BSTR* msg) { return trace_.SetWorkingDir(wd, msg); });
    }
    void TearDown() override { unsetenv("KORVU_OCISIM_CONFIG"); }

    // Rewrites the whole file with only the package state and the PL/SQL version varying. Tests
    // call it again after the library is loaded and expect the next validation to see the new
    // content.
    void WriteConfig(const std::string& package, const std::string& plsql) {
        WriteFile(server_.file("server.cfg"),
                  "user scott tiger\n"
                  "component \"Oracle9i Enterprise Edition\" 9.2.0.1.0 Production\n"
                  "banner \"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\"\n"
                  "banner \"PL/SQL Release " + plsql + " - Production\"\n"
                  "banner \"TNS for Linux: Version 9.2.0.1.0 - Production\"\n"
                  "parameter user_dump_dest /u01/udump\n"
                  "database DEMO\nhost dbhost\n"
                  "directory /u01/udump udump\n"
                  "package " + package + "\n");
    }
    std::string DumpFile(const char* name) { return server_.file(std::string("udump/") + name); }

    // The pid 1234 matches the file name ora_1234.trc used by the tests, and /u01/udump is the
    // directory the config maps to udump under server_.
    Result StartUp(const Text& marker, const char* password = "tiger") {
        Arg u("scott"), p(password), dsn("demo"), udump("/u01/udump"), sid("demo"), pid("1234"), m(marker);
        return Collect([&](BSTR* out, BSTR* msg) {
            return trace_.MirelUtlTrcStartUp(module_, 1, u, p, dsn, udump, sid, pid, m, out, msg);
        });
    }
    Result Validate(USHORT ver, const char* password = "tiger") {
        Arg u("scott"), p(password), dsn("demo"), udump("/u01/udump"), sid("demo"), pid("1234");
        return CollectMsg(
            [&](BSTR* msg) { return trace_.UtlValidation(module_, ver, u, p, dsn, udump, sid, pid, msg); });
    }
    // Takes no module handle, login or marker, so it depends on what an earlier StartUp left in
    // trace_.
    Result TraceInfo(const char* id) {
        Arg i(id), v("9.2.0.1.0");
        return CollectMsg([&](BSTR* msg) { return trace_.MirelGetTraceInfo(i, v, msg); });
    }

    // Members are destroyed in reverse order, so trace_ goes before the directories it was given.
    TempDir server_, work_;
    platform::dynlib::ModuleHandle module_ = 0;
    CKorvuTrace trace_;
};

}  // namespace

TEST_F(ServiceDatabaseSim, StatementRoundTripReadsAfterTheMarker) {
    // The same statement id is used before and after the marker, so the single STATEMENT asserted
    // later shows that the earlier block was not reported as well.
    std::string before = std::string(SessionHeader()) + MarkedStatement("stmt-99", "db file sequential read", "7000");
    WriteFile(DumpFile("ora_1234.trc"), before);
    for (USHORT ver : {0, 1, 2, 11, 22}) {
        EXPECT_EQ(Validate(ver).msg, "OK") << ver;
    }
    // Start-up runs while the trace has no marker yet. The rewrite below keeps the old text as a
    // prefix, as a growing trace file would.
    Result start = StartUp(kMarker);
    ASSERT_EQ(start.msg, "OK");
    // The result takes the trace's base name with a new extension, and the file itself is read
    // from work_ after TraceInfo.
    EXPECT_EQ(start.out, "ora_1234.xml");

    // The traced session runs a statement holding the marker, then the statement with the id.
    WriteFile(DumpFile("ora_1234.trc"),
              before +
                  "=====================\n"
                  "PARSING IN CURSOR #4 len=30 dep=0 uid=5 oct=3 lid=5 tim=4000 hv=4 ad='d4'\n"
                  "select 'KORVU-MARK-17' from dual\nEND OF STMT\n" +
                  MarkedStatement("stmt-99", "db file sequential read", "7000"));
    Result info = TraceInfo("stmt-99");
    ASSERT_EQ(info.msg, "OK");
    std::string doc = ReadFile(work_.file("ora_1234.xml"));
    EXPECT_EQ(Count(doc, "<STATEMENT>"), 1u) << doc;
    EXPECT_NE(doc.find("<TOTAL count=\"3\" cpu=\"0.00\" elapsed=\"0.01\""), std::string::npos) << doc;
    // The wait is reported under the group name IO, not under the event name given to
    // MarkedStatement.
    EXPECT_NE(doc.find("<WAITDATA name=\"IO\" elapsed=\"0.01\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("operation=\"TABLE ACCESS\""), std::string::npos) << doc;

    // A marker that never reached the trace.
    ASSERT_EQ(StartUp(std::string("never-written")).msg, "OK");
    // The trace still holds the first marker and stmt-99, so this failure shows that the second
    // start-up replaced the marker being searched for.
    EXPECT_EQ(TraceInfo("stmt-99").msg, "UTL did not find the unique TRACE ID!");
}

TEST_F(ServiceDatabaseSim, ValidationFailuresSayWhy) {
    WriteFile(DumpFile("ora_1234.trc"), SessionHeader());
    // rfind with position 0 is a starts-with test, so only the error code is pinned and not the
    // text after it.
    EXPECT_EQ(Validate(1, "wrong").msg.rfind("ORA-01017", 0), 0u);

    WriteConfig("absent", "9.2.0.1.0");
    Result r = Validate(1);
    // The refusal comes back as S_FALSE, which is a success code to SUCCEEDED(), so callers have
    // to look at the message.
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_EQ(r.msg, "UTL did not find a valid Korvu file IO package!  Or the package is not accessible to the user.");

    // The package is present again, which leaves the PL/SQL version as the only fault. Each step
    // here breaks one thing at a time.
    WriteConfig("present", "2.2.0.0.0");
    EXPECT_EQ(Validate(1).msg, "UTL is not supported by this version of PL/SQL!");

    WriteConfig("present", "9.2.0.1.0");
    std::filesystem::remove(DumpFile("ora_1234.trc"));
    EXPECT_EQ(Validate(1).msg, "UTL did not find trace file for the session! Check if user_dump_dest is in utl_file_dir.");
}

TEST_F(ServiceDatabaseSim, ArgumentChecksComeFirst) {
    // The x values match nothing in the config, so getting an argument message shows that the
    // check ran ahead of any use of the server.
    Arg u("scott"), p("tiger"), s("x"), none(Text{});
    Result r = CollectMsg([&](BSTR* msg) { return trace_.UtlValidation(module_, 1, u, p, s, s, none, s, msg); });
    EXPECT_EQ(r.msg, "username/pwd/tns/udump/sid is empty or NULL!");
    r = CollectMsg([&](BSTR* msg) { return trace_.UtlValidation(module_, 1, u, p, s, s, s, none, msg); });
    EXPECT_EQ(r.msg, "PID is empty or NULL!");
    r = Collect([&](BSTR* out, BSTR* msg) {
        return trace_.MirelUtlTrcStartUp(module_, 1, u, none, s, s, s, s, s, out, msg);
    });
    EXPECT_EQ(r.msg, "username/password/udump can not be empty! Check registry setting.");
}
