// The access library against the simulated Oracle client (tools/oci-sim), in all three call-set modes.
#ifdef KORVU_HAVE_OCISIM

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "db/db_command.h"
#include "db/db_session.h"
#include "db/oci_base.h"
#include "db/oracle_connection.h"
#include "db/query.h"
#include "db/statement_handle.h"
#include "exceptions/exceptions.h"
#include "platform/dynlib/dynlib.h"
#include "support/test_support.h"

using namespace db;

namespace {

// Must equal the value that BaseConfig() writes as "0123456789"*2500 for the table longs: 2500
// times 10 characters, 25000 in all.
const std::string kLongValue = [] {
    std::string s;
    for (int i = 0; i < 2500; ++i) s += "0123456789";
    return s;
}();

// The scripted server as text, one entry per line. Column and row lines belong to the query or
// table line above them, so whatever a test appends at the end starts with an entry of its own.
// The role and privilege lines name scott but not plain, and the test of dictionary access relies
// on that difference.
std::string BaseConfig() {
    std::ostringstream c;
    c << "user scott tiger ORCL\n"
         "role scott SELECT_CATALOG_ROLE\n"
         "privilege scott \"SELECT ANY DICTIONARY\"\n"
         "user plain secret ORCL\n"
         "component \"Oracle9i Enterprise Edition\" 9.2.0.1.0 Production\n"
         "component \"PL/SQL\" 9.2.0.1.0 Production\n"
         "banner \"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\"\n"
         "banner \"PL/SQL Release 9.2.0.1.0 - Production\"\n"
         "banner \"TNS for Linux: Version 9.2.0.1.0 - Production\"\n"
         "parameter user_dump_dest /u01/udump\n"
         "parameter db_domain world.example\n"
         "database ORCL\n"
         "host dbhost01\n"
         "session 9 17 4242\n"
         "directory /u01/udump udump\n"
         "query sixty \"select /* mirel */ n, t, d from sixty\"\n"
         "column N NUMBER\n"
         "column T VARCHAR2 20\n"
         "column D DATE\n";
    // Row i carries the number i, the text "r" plus i, and a time i seconds after 10:30:00; i
    // stays below 60, so the seconds do not run into the minutes. Rows 7, 27 and 47 are NULL in
    // all three columns.
    for (int i = 0; i < 60; ++i) {
        if (i % 20 == 7)
            c << "row NULL NULL NULL\n";
        else
            c << "row " << i << " \"r" << i << "\" \"2004-03-15 10:30:" << (i < 10 ? "0" : "") << i << "\"\n";
    }
    c << "query examples \"select /* mirel */ a, b, c, d from examples\"\n"
         "column A NUMBER\ncolumn B NUMBER\ncolumn C NUMBER\ncolumn D DATE\n"
         "row 1 -1 101 \"2004-03-15 10:30:00\"\n"
         "query nothing \"select /* mirel */ x from nothing\"\n"
         "column X VARCHAR2 10\n"
         "table longs\n"
         "column L LONG\n"
         "column K NUMBER\n"
         "row \"0123456789\"*2500 1\n"
         "row NULL 2\n"
         "row \"short\" 3\n"
         "table kinds\n"
         "column R ROWID\n"
         "row AAAAAAAAAAAAAAAAAA\n";
    return c.str();
}

// What a session is asked for: a connection kind and a call-set mode. The two may disagree, and
// ExpectedKind() tells which kind must come out.
struct Mode {
    int32_t kind;
    int32_t mode;
};

// Runs each test once for every Mode listed in the instantiation below. SetUp() writes the
// standard script first; a test that needs another one calls WriteConfig() before it makes its
// session, and the script lies in a temporary folder of the fixture.
class SimTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { WriteConfig(BaseConfig()); }

    void WriteConfig(const std::string& text) {
        testing_support::WriteFile(dir_.file("server.cfg"), text);
        setenv("KORVU_OCISIM_CONFIG", dir_.file("server.cfg").c_str(), 1);
    }

    std::unique_ptr<DBSession> Session(const char* user = "scott", const char* password = "tiger",
                                       uint32_t module = platform::dynlib::LoadLibrary(OCISIM_LIBRARY)) {
        auto session = std::make_unique<DBSession>(1, GetParam().kind, module, GetParam().mode, true);
        // With one connection, a second lease requested in the same thread while the first is held
        // would wait forever. The tests therefore let a Query end, often by an extra block, before
        // the same session is used again. Connect does not log on; the logon and its errors come
        // with the first lease.
        session->SetPoolLimit(1);
        session->Connect(user, password, "ORCL");
        return session;
    }

    // The single-value pattern: column 0 of every row as text.
    static std::vector<std::string> Column0(DBSession& session, const std::string& sql) {
        Query query(session, 0, 25);
        query.SetSQL(sql);
        query.Execute(1, false);
        std::vector<std::string> values;
        while (!query.IsEOF()) {
            values.push_back(query.FieldByIndex(0).AnyToString());
            query.Next();
        }
        return values;
    }

    // The lower of the two requests wins. Kind 1 or mode 0 gives 1, even for kind 1 with mode 2.
    // Otherwise kind 2 or mode 1 gives 2, so kind 8 with mode 1 also ends as 2; the rest is 3.
    static int32_t ExpectedKind() {
        const Mode m = GetParam();
        if (m.kind == 1 || m.mode == 0) return 1;
        return m.kind == 2 || m.mode == 1 ? 2 : 3;
    }
    static bool Oci7() { return ExpectedKind() == 1; }

    testing_support::TempDir dir_;
};

}  // namespace

TEST_P(SimTest, LogsOnReadsVersionAndPrivileges) {
    auto session = Session();
    EXPECT_EQ(0u, session->PoolSize()) << "no logon before the first lease";
    EXPECT_EQ(std::vector<std::string>{"/u01/udump"},
              Column0(*session, "select /* mirel */ NVL(value,'NONE') from sys.v_$parameter where name='user_dump_dest'"));
    ASSERT_NE(nullptr, session->ServerVersion());
    EXPECT_EQ((std::vector<int32_t>{9, 2, 0, 1}), session->ServerVersion()->Numbers());

    OracleConnection& connection = session->RequestConnection();
    EXPECT_EQ(ExpectedKind(), connection.ConnectionKind());
    EXPECT_TRUE(connection.HasRoleAccess());
    EXPECT_TRUE(connection.HasPrivilegeAccess());
    EXPECT_TRUE(connection.HasDictionaryAccess());
    EXPECT_EQ("WORLD.EXAMPLE", connection.DatabaseDomain());
    EXPECT_EQ("SCOTT", connection.CurrentSchema());
    EXPECT_TRUE(connection.VersionAtLeast(9, 2, 0, 0));
    // Asks for the handle of the call set that is not in use. An empty return would mean that
    // nothing was thrown, and the comparison below would fail.
    auto wrongSet = [&] {
        try {
            if (Oci7())
                connection.getSVCHandle();
            else
                connection.getLDAHandle();
        } catch (const exceptions::ExceptionBase& e) {
            return e.GetMessage();
        }
        return std::string();
    };
    EXPECT_EQ("Invalid oracle version for this function", wrongSet());
    EXPECT_NE(nullptr, Oci7() ? connection.getLDAHandle() : connection.getSVCHandle());
    connection.release();

    auto plain = Session("plain", "secret");
    OracleConnection& other = plain->RequestConnection();
    // This user logs on to the same server without role or privilege, so dictionary access is
    // denied and the domain stays empty, although the script sets db_domain.
    EXPECT_FALSE(other.HasDictionaryAccess());
    EXPECT_EQ("", other.DatabaseDomain());
    other.release();
}

TEST_P(SimTest, RefusedLogonCarriesTheOracleErrorAndNotThePassword) {
    auto session = Session("scott", "wrongpassword");
    try {
        Query query(*session, 0, 25);
        FAIL() << "the logon must be refused";
    } catch (const exceptions::OracleException& e) {
        EXPECT_EQ(1017, e.GetErrorNumber());
        EXPECT_NE(std::string::npos, e.GetMessage().find("ORA-01017")) << e.GetMessage();
        EXPECT_EQ(std::string::npos, e.GetMessage().find("wrongpassword"));
        EXPECT_EQ(Oci7() ? "ConnectUsingOCI7" : "connectUsingOCI8",
                  e.GetMethod());
    }
    EXPECT_EQ(0u, session->PoolSize()) << "a refused connection is not pooled";
    session->Connect("scott", "tiger", "ORCL");
    // The statement yields no rows, so 0 + 1 equals 1. What counts is that Column0 returns at all,
    // which takes a successful logon after the refused one.
    EXPECT_EQ(1u, Column0(*session, "select /* mirel */ x from nothing").size() + 1);
}

TEST_P(SimTest, SixtyRowsInBatchesWithNulls) {
    auto session = Session();
    Query query(*session, 0, 25);
    query.SetSQL("select /* mirel */ n, t, d from sixty");
    query.Execute(1, false);
    ASSERT_EQ(3u, query.Fields().size());
    EXPECT_EQ("N", query.Fields()[0].Name());
    int row = 0;
    while (!query.IsEOF()) {
        SCOPED_TRACE(row);
        vtype n = query.FieldByIndex(0), t = query.FieldByIndex(1), d = query.FieldByIndex(2);
        // A database NULL is not an empty variant. It arrives as Int 0, an empty text or a null
        // date, so the kind is what sets a NULL number apart from a stored 0: row 0 holds a real 0
        // and must be a Double.
        EXPECT_TRUE(n.HasValue() && t.HasValue() && d.HasValue());
        if (row % 20 == 7) {
            EXPECT_EQ(vtype::Int, n.GetKind());
            EXPECT_EQ(0, n.AnyToInt());
            EXPECT_EQ("", t.AnyToString());
            EXPECT_TRUE(d.AnyToDate().IsNull());
        } else {
            EXPECT_EQ(vtype::Double, n.GetKind());
            EXPECT_EQ(row, n.AnyToDouble());
            EXPECT_EQ("r" + std::to_string(row), t.AnyToString());
            EXPECT_EQ(1079346600 + row, d.AnyToDate().ToSeconds());
        }
        ++row;
        query.Next();
    }
    EXPECT_EQ(60, row);
    EXPECT_EQ(60u, query.RowsFetched());
}

TEST_P(SimTest, NumberAndDateExamplesAndEmptyResults) {
    auto session = Session();
    Query query(*session, 0, 25);
    query.SetSQL("select /* mirel */ a, b, c, d from examples");
    query.Execute(1, false);
    ASSERT_FALSE(query.IsEOF());
    EXPECT_EQ(1.0, query.FieldByIndex(0).AnyToDouble());
    EXPECT_EQ(-1.0, query.FieldByIndex(1).AnyToDouble());
    EXPECT_EQ(101.0, query.FieldByIndex(2).AnyToDouble());
    EXPECT_EQ("101", query.FieldByIndex(2).AnyToString());
    vdate date = query.FieldByIndex(3).AnyToDate();
    EXPECT_EQ(2004u, date.FullYear());
    EXPECT_EQ(10u, date.Hour());
    EXPECT_EQ(30u, date.Minute());
    query.Next();
    EXPECT_TRUE(query.IsEOF());

    query.SetSQL("select /* mirel */ x from nothing");
    EXPECT_TRUE(query.Fields().empty()) << "a new text empties the fields";
    query.Execute(1, false);
    EXPECT_TRUE(query.IsEOF());
    EXPECT_EQ(1u, query.Fields().size());
}

TEST_P(SimTest, ExecutingAgainDescribesTheColumnsAfresh) {
    auto session = Session();
    Query query(*session, 0, 25);
    query.SetSQL("select /* mirel */ a, b, c, d from examples");
    query.Execute(1, false);
    query.Next();
    ASSERT_TRUE(query.IsEOF());
    // The second run needs no new SetSQL. The fields have to be rebuilt and not added to: 4
    // columns and not 8, and 1 cached value and not 2.
    query.Execute(1, false);
    ASSERT_EQ(4u, query.Fields().size()) << "the same columns, once";
    ASSERT_FALSE(query.IsEOF());
    EXPECT_EQ(-1.0, query.FieldByIndex(1).AnyToDouble());
    EXPECT_EQ(1u, query.Fields()[0].Values().size()) << "the earlier run's values are gone";
    query.Next();
    EXPECT_TRUE(query.IsEOF());
}

TEST_P(SimTest, LongColumnsArriveInPieces) {
    auto session = Session();
    Query query(*session, 0, 25);
    query.SetSQL("select * from longs");
    query.Execute(1, false);
    std::vector<std::string> longs;
    std::vector<double> keys;
    while (!query.IsEOF()) {
        longs.push_back(query.FieldByIndex(0).AnyToString());
        // The key beside each LONG shows that the pieces were put into the right row: values of
        // 25000, 0 and 5 characters must go with keys 1, 2 and 3.
        keys.push_back(query.FieldByIndex(1).AnyToDouble());
        query.Next();
    }
    ASSERT_EQ(3u, longs.size());
    EXPECT_EQ(kLongValue.size(), longs[0].size());
    EXPECT_EQ(kLongValue, longs[0]);
    EXPECT_EQ("", longs[1]);
    EXPECT_EQ("short", longs[2]);
    EXPECT_EQ((std::vector<double>{1, 2, 3}), keys);
}

TEST_P(SimTest, LongValueBeyondTheLargestSizeFailsWithoutHarm) {
    auto session = Session();
    {
        Query query(*session, 0, 25);
        // The limit has to be set before Execute, because Execute already fetches the first rows.
        // The first value of 25000 bytes exceeds it, so the error comes from there and not from a
        // later Next.
        query.SetLargestLong(1000);
        query.SetSQL("select * from longs");
        try {
            query.Execute(1, false);
            FAIL() << "a LONG of 25000 bytes exceeds 1000";
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_EQ("Could not re-allocate memory block", e.GetMessage());
        }
    }
    EXPECT_EQ(1u, Column0(*session, "select /* mirel */ a, b, c, d from examples").size());
}

TEST_P(SimTest, FailingStatementLeavesTheHandleReady) {
    auto session = Session();
    {
        Query query(*session, 0, 25);
        query.SetSQL("select /* mirel */ * from no_such_view");
        try {
            query.Execute(1, false);
            FAIL();
        } catch (const exceptions::OracleException& e) {
            EXPECT_EQ(942, e.GetErrorNumber());
            EXPECT_NE(std::string::npos, e.GetMessage().find("ORA-00942")) << e.GetMessage();
        }
        // The failed statement no longer counts as parsed, and the same Query takes a new text
        // without any clean-up by the caller.
        EXPECT_FALSE(query.Connection().Statement().IsParsed());
        query.SetSQL("select /* mirel */ a, b, c, d from examples");
        query.Execute(1, false);
        EXPECT_FALSE(query.IsEOF());
    }
    {
        Query rowid(*session, 0, 25);
        rowid.SetSQL("select * from kinds");
        try {
            // Execute converts the rows it fetches, so the refusal to convert a ROWID surfaces
            // here and not on reading a field.
            rowid.Execute(1, false);
            FAIL();
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_EQ("ROWID not implemented", e.GetMessage());
        }
    }
    EXPECT_EQ(1u, Column0(*session, "select /* mirel */ a, b, c, d from examples").size());
}

TEST_P(SimTest, CommandRunsPackageBlocksWithBinds) {
    // The script maps the server directory /u01/udump to the folder udump beside server.cfg, so
    // the file written here is the one the package calls open.
    std::string udump = dir_.file("udump");
    std::string mkdir = "mkdir -p '" + udump + "'";
    ASSERT_EQ(0, std::system(mkdir.c_str()));
    testing_support::WriteFile(udump + "/orcl_ora_4242.trc", "before\nMARK one\n\nlast line\r\n");
    auto session = Session();

    int result = -1;
    DBCommand command(*session);
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( '/u01/udump', 'orcl_ora_4242.trc'); END; END;");
    command.Parse();
    EXPECT_EQ(Oci7() ? -1 : OCI_STMT_BEGIN, command.Connection().Statement().Kind()) << "a PL/SQL block";
    // Parse comes before the binds, and the binds before Execute. The bind keeps the address of
    // result, so the variable must live until the execution, which writes the function's value
    // into it. The blocks below bind again after each new text.
    command.BindInt(":result", &result);
    EXPECT_TRUE(command.Execute());
    EXPECT_EQ(0, result);

    // The last argument is a search text, and reading begins after the line that contains it. Of
    // the lines "before", "MARK one", "" and "last line" the first two are passed over.
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/udump', 'orcl_ora_4242.trc', 'R', 'MARK'); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    command.Execute();
    EXPECT_EQ(0, result);

    char buffer[1026] = {};
    int length = 0;
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    command.BindInt(":len", &length);
    command.BindText(":buf", buffer, 1024);
    std::vector<std::string> lines;
    // One parse and one set of binds serve all the executions. The variables are cleared each time
    // so that values of the previous line cannot pass for new ones. A non-zero result ends the
    // reading; the guard of 10 bounds the loop if that result does not come.
    for (int guard = 0; guard < 10; ++guard) {
        buffer[0] = 0;
        length = 0;
        result = 0;
        command.Execute();
        if (result != 0) break;
        ASSERT_GE(length, 0);
        ASSERT_LE(length, 1024);
        // The length, not a terminator, bounds the text, so the blank line arrives as an empty
        // string. The "\r\n" after the last line is not part of the value, as the expected list
        // shows.
        lines.emplace_back(buffer, length);
    }
    EXPECT_EQ((std::vector<std::string>{"", "last line"}), lines);

    // A failing block raises and leaves the command ready for the next text.
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.no_such_function(1); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    EXPECT_THROW(command.Execute(), exceptions::OracleException);
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( '/u01/udump', 'missing.trc'); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    command.Execute();
    // A missing file is reported through the result and not by an exception, unlike the unknown
    // function above.
    EXPECT_NE(0, result);
}

TEST_P(SimTest, PackageErrorsArriveAsOracleExceptions) {
    std::string udump = dir_.file("udump");
    std::string mkdir = "mkdir -p '" + udump + "'";
    ASSERT_EQ(0, std::system(mkdir.c_str()));
    testing_support::WriteFile(udump + "/t.trc", "MARK\none\ntwo\nthree\n");
    // The 1 lets one read_line call succeed; the next one fails with error 1578. The first call
    // returns "one" because opening the file has already passed the "MARK" line.
    WriteConfig(BaseConfig() + "fault read_line 1 1578\n");
    auto session = Session();
    int result = -1, length = 0;
    char buffer[1026] = {};
    DBCommand command(*session);
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/udump', 't.trc', 'R', 'MARK'); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    command.Execute();
    ASSERT_EQ(0, result);
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    command.BindInt(":len", &length);
    command.BindText(":buf", buffer, 1024);
    command.Execute();
    EXPECT_EQ(0, result);
    EXPECT_EQ("one", std::string(buffer, length));
    try {
        command.Execute();
        FAIL() << "the second line fails";
    } catch (const exceptions::OracleException& e) {
        EXPECT_EQ(1578, e.GetErrorNumber());
    }
    EXPECT_FALSE(command.Connection().Statement().IsParsed()) << "the failed statement was closed";
}

TEST_P(SimTest, TextBindsByValueStayValidUntilExecution) {
    std::string udump = dir_.file("udump");
    std::string mkdir = "mkdir -p '" + udump + "'";
    ASSERT_EQ(0, std::system(mkdir.c_str()));
    testing_support::WriteFile(udump + "/a.trc", "x\n");
    auto session = Session();
    int result = -1;
    DBCommand command(*session);
    command.SetText("BEGIN BEGIN :result := korvu_trace_file_io.validate_file(:dir, :name); END; END;");
    command.Parse();
    command.BindInt(":result", &result);
    {
        // Neither text lives until Execute: dir is overwritten in place and then destroyed with
        // this block, and the string for :name dies at the end of its statement. Had the handle
        // kept their addresses, the execution would read X's or freed memory and the result would
        // not be 0.
        std::string dir = "/u01/udump";
        command.BindText(":dir", &dir[0], -1);
        dir.assign(dir.size(), 'X');  // the handle keeps its own copy of an input text
        command.Connection().Statement().Obndrv(":name", std::string("a.trc"));  // a temporary text object
    }
    command.Execute();
    EXPECT_EQ(0, result);
}

TEST_P(SimTest, SameCredentialsKeepThePoolOthersCloseIt) {
    auto session = Session();
    Column0(*session, "select /* mirel */ x from nothing");
    EXPECT_EQ(1u, session->PoolSize());
    // The same user, password and database leave the pooled connection in place, while another
    // user empties the pool at once, before the next lease. The Column0 calls are there to make
    // the connection that the sizes count.
    session->Connect("scott", "tiger", "ORCL");
    EXPECT_EQ(1u, session->PoolSize());
    session->Connect("plain", "secret", "ORCL");
    EXPECT_EQ(0u, session->PoolSize());
    Column0(*session, "select /* mirel */ x from nothing");
    EXPECT_EQ(1u, session->PoolSize());
}

TEST_P(SimTest, DescribesTablesViewsAndSynonyms) {
    WriteConfig(BaseConfig() + "view v_longs\ncolumn L LONG\nsynonym s_longs\n");
    auto session = Session();
    OracleConnection& connection = session->RequestConnection();
    StatementHandle& handle = connection.Statement();
    DataSet table(0, 25), view(0, 25), synonym(0, 25), missing(0, 25);
    EXPECT_TRUE(handle.Odescr("longs", table));
    ASSERT_EQ(2u, table.Fields().size());
    EXPECT_EQ("L", table.Fields()[0].Name());
    EXPECT_EQ(8, table.Fields()[0].ExternalType());
    EXPECT_EQ("K", table.Fields()[1].Name());
    EXPECT_EQ(2, table.Fields()[1].ExternalType());
    EXPECT_TRUE(handle.Odescr("v_longs", view));
    EXPECT_EQ(1u, view.Fields().size());
    // The synonym is not checked for OCI 7. With the other call sets Odescr reports success but
    // adds no fields, as it does not follow the synonym to a table.
    if (!Oci7()) {
        EXPECT_TRUE(handle.Odescr("s_longs", synonym));
        EXPECT_TRUE(synonym.Fields().empty()) << "a synonym ends the description";
    }
    // An unknown object gives a false return and not an exception, and the data set stays without
    // fields. The piecewise fetch then finds no LONG column to work on and throws.
    EXPECT_FALSE(handle.Odescr("no_such_table", missing));
    EXPECT_TRUE(missing.Fields().empty());
    EXPECT_THROW(handle.OpiecewiseFetch(missing), exceptions::ExceptionBase) << "Long column not found";
    connection.release();
}

TEST_P(SimTest, LogonFollowUpsFailCleanly) {
    // Four ways for a connection to fail: a component list without the database product, a version
    // that is not supported, an error on logon, and an error on the version statement. Server
    // errors appear with the number padded to five digits, so 1031 becomes ORA-01031. In none of
    // the cases may a half-made connection stay in the pool.
    struct Case {
        std::string config;
        std::string message;
    } cases[] = {
        {"user scott tiger ORCL\ncomponent NLSRTL 9.2.0.1.0 Production\n", "Could not retrieve Oracle version information."},
        {"user scott tiger ORCL\ncomponent \"Oracle Database 11g\" 11.2.0.1.0 Production\n", "Unsupported Oracle version found"},
        {BaseConfig() + "fault logon scott 28000\n", "ORA-28000"},
        {BaseConfig() + "fault statement version 1031\n", "ORA-01031"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteConfig(c.config);
        auto session = Session();
        try {
            Query query(*session, 0, 25);
            ADD_FAILURE() << "the connection must fail";
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_NE(std::string::npos, e.GetMessage().find(c.message)) << e.GetMessage();
        }
        EXPECT_EQ(0u, session->PoolSize());
    }
}

TEST_P(SimTest, QuotedUserKeepsItsCaseAsSchema) {
    auto session = Session("\"Scott\"", "tiger");
    OracleConnection& connection = session->RequestConnection();
    // The quotes are removed and the case is kept, whereas the unquoted scott of the other tests
    // becomes SCOTT.
    EXPECT_EQ("Scott", connection.CurrentSchema());
    connection.release();
    EXPECT_EQ(Oci7(), session->EnvironmentHandle() == nullptr) << "OCI 7 sessions make no OCI 8 handles";
}

// In the first three pairs kind and mode agree; {1, 2} and {8, 1} do not, and they test the
// fallback described by ExpectedKind(). The name function yields names such as kind8_mode1, since
// test names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, SimTest,
                         ::testing::Values(Mode{1, 0}, Mode{2, 1}, Mode{3, 2}, Mode{1, 2}, Mode{8, 1}),
                         [](const ::testing::TestParamInfo<Mode>& param) {
                             return "kind" + std::to_string(param.param.kind) + "_mode" +
                                    std::to_string(param.param.mode);
                         });

TEST(SimBindingTest, MissingEntryPointsAreNamed) {
    const uint32_t noEnvCreate = platform::dynlib::LoadLibrary(OCISIM_LIBRARY_NOENVCREATE);
    const uint32_t noOgetpi = platform::dynlib::LoadLibrary(OCISIM_LIBRARY_NOOGETPI);
    ASSERT_NE(0u, noEnvCreate);
    ASSERT_NE(0u, noOgetpi);
    // Entry points are looked up in the constructor, so building and dropping an OCIBase is
    // enough. An empty return means that the binding succeeded.
    auto failure = [](uint32_t module, int32_t mode) -> std::string {
        try {
            OCIBase base(module, mode);
        } catch (const exceptions::RuntimeException& e) {
            return e.GetMessage();
        }
        return "";
    };
    const std::string tail = "\n\nCould not load Oracle OCI function: ";
    EXPECT_EQ("The specified procedure could not be found." + tail + "OCIEnvCreate", failure(noEnvCreate, 2));
    EXPECT_EQ("", failure(noEnvCreate, 1));
    EXPECT_EQ("", failure(noEnvCreate, 0));
    // ogetpi is needed in all three modes, so the OCI 8 modes bind entries of the OCI 7 set too.
    // OCIEnvCreate, in contrast, is required by mode 2 and not by 0 or 1.
    for (int32_t mode : {0, 1, 2}) EXPECT_EQ("The specified procedure could not be found." + tail + "ogetpi", failure(noOgetpi, mode));

    OCIBase full(platform::dynlib::LoadLibrary(OCISIM_LIBRARY), 2);
    EXPECT_EQ(2, full.Mode());
    EXPECT_NE(nullptr, full.OCIEnvCreate);
    OCIBase one(full.Module(), 1);
    EXPECT_EQ(nullptr, one.OCIEnvCreate) << "entries outside the mode stay empty";
    EXPECT_NE(nullptr, one.OCIStmtExecute);
    // Mode 7 is not one of the three sets and falls back to 0.
    OCIBase seven(full.Module(), 7);
    EXPECT_EQ(0, seven.Mode());
    EXPECT_EQ(nullptr, seven.OCIStmtExecute);
}

TEST(SimBindingTest, ZeroHandleLoadsTheClientByNameInOci7Mode) {
    // Without a module handle the requested mode 2 is not honoured: the client is loaded by name
    // and bound with mode 0.
    OCIBase base(0, 2);
    EXPECT_EQ(0, base.Mode());
    EXPECT_NE(0u, base.Module());
    EXPECT_NE(nullptr, base.ogetpi);
    EXPECT_EQ(nullptr, base.OCILogon);
    EXPECT_EQ(base.Module(), platform::dynlib::LoadLibrary(OCISIM_LIBRARY)) << "the same module, still loaded";
}

TEST(SimSessionTest, OracleErrorsWithoutEnvironment) {
    DBSession eight(1, 2, platform::dynlib::LoadLibrary(OCISIM_LIBRARY), 1, false);
    try {
        // Connect was not called, so there is no environment from which an error text could be
        // read. The status passed in, -1, becomes the error number.
        eight.throwOracleError(-1, "M", "C", "m");
    } catch (const exceptions::OracleException& e) {
        EXPECT_EQ("Error creating Oracle environmental handle", e.GetMessage());
        EXPECT_EQ(-1, e.GetErrorNumber());
    }
    DBSession seven(1, 1, platform::dynlib::LoadLibrary(OCISIM_LIBRARY), 1, false);
    try {
        seven.throwOracleError(-1, "M", "C", "m");
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ("This function should not be called when connected to an Oracle 7 database.", e.GetMessage());
    }
    try {
        Query query(seven, 0, 25);
        FAIL();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ("The user information has not been set", e.GetMessage());
    }
}

TEST(SimConnectionTest, StatusWithoutErrorRecordKeepsItsNumber) {
    // Handles adopted from a caller that has no service context: the execution fails with
    // OCI_INVALID_HANDLE, which leaves no error record to read a number from.
    OCIBase api(platform::dynlib::LoadLibrary(OCISIM_LIBRARY), 1);
    OCIEnv* env = nullptr;
    ASSERT_EQ(OCI_SUCCESS, api.OCIEnvInit(&env, OCI_DEFAULT, 0, nullptr));
    void* err = nullptr;
    ASSERT_EQ(OCI_SUCCESS, api.OCIHandleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr));
    AttachHandles handles;
    handles.environment = env;
    handles.error = err;
    UserInfo user("", "", "");
    user.SetAttachReference(&handles);
    try {
        OracleConnection connection(2, 1, user, nullptr, nullptr, api);
        ADD_FAILURE() << "the version query cannot run without a service context";
    } catch (const exceptions::OracleException& e) {
        EXPECT_EQ(OCI_INVALID_HANDLE, e.GetErrorNumber()) << "a failure never reads as number 0";
    }
    // Freeing the environment also frees the error handle allocated from it. The test made these
    // handles, so it gives them back itself.
    api.OCIHandleFree(env, OCI_HTYPE_ENV);
}

TEST(SimOci7Test, PiecewiseFetchWithoutPendingPieceIsAnOracleError) {
    // This test runs without the fixture, so it writes the script and sets the variable itself.
    // The temporary folder is declared first and therefore outlives the session.
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.file("server.cfg"), BaseConfig());
    setenv("KORVU_OCISIM_CONFIG", dir.file("server.cfg").c_str(), 1);
    DBSession session(1, 1, platform::dynlib::LoadLibrary(OCISIM_LIBRARY), 0, true);
    session.Connect("scott", "tiger", "ORCL");
    OracleConnection& connection = session.RequestConnection();
    DataSet longs(0, 25);
    ASSERT_TRUE(connection.Statement().Odescr("longs", longs));
    // The fetch needs a prepared LONG define to get as far as the client. As no statement was
    // executed, the client then answers with error 1002.
    longs.PrepareDefines(longs);
    try {
        connection.Statement().OpiecewiseFetch(longs);
        ADD_FAILURE() << "no piece is pending";
    } catch (const exceptions::OracleException& e) {
        EXPECT_EQ(1002, e.GetErrorNumber()) << e.GetMessage();
    } catch (const exceptions::ExceptionBase& e) {
        ADD_FAILURE() << e.GetMessage();
    }
    connection.release();
}

TEST(SimBindingTest, SessionOverMissingModulePassesTheBindingFailure) {
    try {
        // A session binds its entry points while it is constructed, so no Connect is needed to see
        // the failure. Mode 2 requires the absent OCIEnvCreate, and the error must arrive as the
        // RuntimeException that the binding raised.
        DBSession session(1, 3, platform::dynlib::LoadLibrary(OCISIM_LIBRARY_NOENVCREATE), 2, true);
        FAIL();
    } catch (const exceptions::RuntimeException& e) {
        EXPECT_NE(std::string::npos, e.GetMessage().find("Could not load Oracle OCI function: OCIEnvCreate"));
    }
}

#endif  // KORVU_HAVE_OCISIM
