// The simulated client as the access library meets it: loaded by path, entry points looked up by name,
// called through both call sets against a server described in a scratch directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "db/oci_api.h"
#include "support/test_support.h"

namespace {

// Function pointers for the client library, one per name in KORVU_OCI_ENTRY_POINTS. The macro list
// is expanded twice, once to declare the members and once to fill them, so an entry point added to
// the list needs no other change here.
struct Oci {
#define OCISIM_ENTRY(name) name##_fn name = nullptr;
    KORVU_OCI_ENTRY_POINTS(OCISIM_ENTRY)
#undef OCISIM_ENTRY
    void* module = nullptr;

    // Each member has the name of the symbol it is looked up by. A failed load leaves module and
    // every pointer null, and a symbol the library does not export leaves just its own pointer
    // null, so callers test module first and then the pointer. RTLD_LOCAL keeps each library's
    // symbols to itself, which lets several builds with the same entry points be loaded side by
    // side.
    explicit Oci(const char* path) {
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
#define OCISIM_ENTRY(name) name = reinterpret_cast<name##_fn>(dlsym(module, #name));
        KORVU_OCI_ENTRY_POINTS(OCISIM_ENTRY)
#undef OCISIM_ENTRY
    }
    // After this the function pointers point into unloaded code, so nothing may call through them
    // once the object is gone.
    ~Oci() {
        if (module) dlclose(module);
    }
};

// The tests depend on the details of this text: the marker MARK-1 stands on two lines, one line
// holds a quote, some lines end in CR LF and others in LF, and one line is empty. Changing a line
// changes the expected results of the package tests in both call sets.
const char* kTrace =
    "Dump file /u01/admin/udump/ora_04242.trc\n"
    "*** MARK-1 first\n"
    "PARSING IN CURSOR #1 it's quoted\n"
    "*** MARK-1 again\r\n"
    "line one\r\n"
    "\n"
    "line three\n";

// Loads the client and gives it a server to talk to. The library member is declared first and
// therefore destroyed last, after the scratch directory.
class OciSimTest : public ::testing::Test {
protected:
    // Builds the whole configuration anew on each call. A test that needs more of the server sets
    // extra_ and calls this a second time before it opens the client, which replaces the file
    // written by the first call.
    void SetUp() override {
        ASSERT_NE(oci.module, nullptr) << dlerror();
        std::string rows;
        // Sixty rows such as: row 7 "name 7". The count is not a multiple of 25, so fetching in
        // batches of 25 gives 25, 25 and 10 and exercises a partly filled last batch.
        for (int i = 1; i <= 60; ++i) rows += "row " + std::to_string(i) + " \"name " + std::to_string(i) + "\"\n";
        // Column and row lines describe the query or table named above them, so their order
        // matters. The empty std::string in front makes the first + a string concatenation, since
        // two literals cannot be added.
        config_ = std::string() +
                  "user scott tiger ORCL\n"
                  "role scott SELECT_CATALOG_ROLE\n"
                  "privilege scott \"SELECT ANY DICTIONARY\"\n"
                  "component \"Oracle9i Enterprise Edition\" 9.2.0.1.0 Production\n"
                  "component \"PL/SQL\" 9.2.0.1.0 Production\n"
                  "banner \"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\"\n"
                  "banner \"PL/SQL Release 9.2.0.1.0 - Production\"\n"
                  "banner \"TNS for Linux: Version 9.2.0.1.0 - Production\"\n"
                  "parameter user_dump_dest /u01/admin/udump\n"
                  "parameter db_domain\n"
                  "database ORCL\n"
                  "host dbhost\n"
                  "session 9 17 4242\n"
                  "directory /u01/admin/udump udump\n"
                  "query sixty \"select n, name from sixty\"\n"
                  "column N NUMBER\n"
                  "column NAME VARCHAR2 20\n" +
                  rows +
                  "query mixed \"select n, d, t from mixed\"\n"
                  "column N NUMBER\ncolumn D DATE\ncolumn T VARCHAR2 10\n"
                  "row -1 \"2004-03-15 10:30:00\" abc\n"
                  "row NULL NULL NULL\n"
                  "table longs\n"
                  "column ID NUMBER\ncolumn TXT LONG\n"
                  "row 1 \"0123456789\"*2500\n"
                  "row 2 NULL\n"
                  "row 3 short\n" +
                  extra_;
        testing_support::WriteFile(dir_.file("server.cfg"), config_);
        std::string udump = dir_.file("udump");
        // The -p also makes this succeed when the directory already exists, as it does when a test
        // runs SetUp twice.
        ASSERT_EQ(system(("mkdir -p " + udump).c_str()), 0);
        testing_support::WriteFile(udump + "/ora_04242.trc", kTrace);
        // The client finds its configuration through this variable. The final 1 overwrites the
        // value left by an earlier test, whose directory was a different one.
        setenv("KORVU_OCISIM_CONFIG", dir_.file("server.cfg").c_str(), 1);
    }

    Oci oci{OCISIM_LIBRARY};
    testing_support::TempDir dir_;
    std::string config_;
    // Configuration lines appended after the common ones; it has an effect only if SetUp runs
    // after it is set.
    std::string extra_;
};

// ---- OCI 8 -------------------------------------------------------------------------------------------

class Oci8 : public OciSimTest {
protected:
    // Creates the environment and the error handle that the other helpers need, either with the
    // single call or with the older pair OCIInitialize and OCIEnvInit. An ASSERT that fails in
    // here leaves only this function, not the test that called it.
    void Open(bool viaEnvCreate = true) {
        if (viaEnvCreate) {
            ASSERT_EQ(oci.OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr), OCI_SUCCESS);
        } else {
            ASSERT_EQ(oci.OCIInitialize(OCI_THREADED, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
            ASSERT_EQ(oci.OCIEnvInit(&env, OCI_DEFAULT, 0, nullptr), OCI_SUCCESS);
        }
        ASSERT_EQ(oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&err), OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
    }

    // Follows the OCI 8 order: attach a server, put it in a service context, set the user and
    // password on a session, begin the session, then put the session in the service context. It
    // returns the first failing status of the attach, the begin or the final attribute. The
    // handles stay in the members after a failure, so a test that tries again has to clear them.
    sword Logon(const std::string& user, const std::string& password, const std::string& connect) {
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&server), OCI_HTYPE_SERVER, 0, nullptr);
        sword status = oci.OCIServerAttach(server, err, reinterpret_cast<const OraText*>(connect.c_str()),
                                           static_cast<sb4>(connect.size()), OCI_DEFAULT);
        // At this point the service context and the session have not been touched, so they keep
        // whatever an earlier attempt left in them.
        if (status) return status;
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
        oci.OCIAttrSet(svc, OCI_HTYPE_SVCCTX, server, 0, OCI_ATTR_SERVER, err);
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&session), OCI_HTYPE_SESSION, 0, nullptr);
        oci.OCIAttrSet(session, OCI_HTYPE_SESSION, const_cast<char*>(user.c_str()), static_cast<ub4>(user.size()),
                       OCI_ATTR_USERNAME, err);
        oci.OCIAttrSet(session, OCI_HTYPE_SESSION, const_cast<char*>(password.c_str()),
                       static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD, err);
        status = oci.OCISessionBegin(svc, err, session, OCI_CRED_RDBMS, OCI_DEFAULT);
        // The session member is set here although the session never began. A test that expects
        // this failure sets it back to null so that TearDown does not end it.
        if (status) return status;
        return oci.OCIAttrSet(svc, OCI_HTYPE_SVCCTX, session, 0, OCI_ATTR_SESSION, err);
    }

    // Takes things down in the reverse order of logging on: statements, session, server,
    // environment. Null members are skipped, which lets a test stop at any stage. The other
    // handles are not freed one by one, because freeing the environment frees the handles
    // allocated from it.
    void TearDown() override {
        for (OCIStmt* s : stmts) oci.OCIHandleFree(s, OCI_HTYPE_STMT);
        if (session && svc) oci.OCISessionEnd(svc, err, session, OCI_DEFAULT);
        if (server) oci.OCIServerDetach(server, err, OCI_DEFAULT);
        if (env) {
            EXPECT_EQ(oci.OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
        }
    }

    // Reads the first record from the shared error handle, so it has to be called before another
    // failing call replaces the text. The returned message keeps its trailing newline, which the
    // expected strings include.
    std::string ErrorText(sb4* code = nullptr) {
        text buf[1000];
        sb4 number = 0;
        EXPECT_EQ(oci.OCIErrorGet(err, 1, nullptr, &number, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_SUCCESS);
        if (code) *code = number;
        return reinterpret_cast<char*>(buf);
    }

    OCIStmt* Prepare(const std::string& sql) {
        OCIStmt* stmt = nullptr;
        EXPECT_EQ(oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&stmt), OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
        // Recorded so that TearDown frees it; tests never free what they get from here.
        stmts.push_back(stmt);
        EXPECT_EQ(oci.OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText*>(sql.c_str()),
                                     static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
                  OCI_SUCCESS);
        return stmt;
    }

    // Runs a one-column query and returns its rows as text.
    std::vector<std::string> Column0(const std::string& sql) {
        OCIStmt* stmt = Prepare(sql);
        std::vector<std::string> out;
        // Zero iterations execute a query without fetching, because no output buffer is defined
        // yet. A failure is returned as a single row starting with "error: ", so callers can
        // compare rows and failures in the same way.
        if (oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
            out.push_back("error: " + ErrorText());
            return out;
        }
        char buf[600];
        sb2 ind = 0;
        OCIDefine* def = nullptr;
        EXPECT_EQ(oci.OCIDefineByPos(stmt, &def, err, 1, buf, sizeof buf, SQLT_STR, &ind, nullptr, nullptr, 0), 0);
        // One row is asked for at a time, so the status that ends the loop never comes with a row
        // that would be lost. A null column is told from an empty one by the indicator, not by the
        // buffer.
        while (oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT) == OCI_SUCCESS)
            out.push_back(ind == -1 ? "<null>" : buf);
        return out;
    }

    // Runs a PL/SQL block whose text must contain :result, and also :buf and :len when line is
    // given. In that case line must have room for 1024 bytes and len must not be null. The text in
    // line is not terminated, because it is bound as SQLT_CHR, so callers take its length from
    // len.
    sword Block(const std::string& sql, sb4* result, char* line = nullptr, sb4* len = nullptr) {
        OCIStmt* stmt = Prepare(sql);
        OCIBind* b = nullptr;
        EXPECT_EQ(oci.OCIBindByName(stmt, &b, err, reinterpret_cast<const OraText*>(":result"), -1, result, 4,
                                    SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                  OCI_SUCCESS);
        if (line) {
            oci.OCIBindByName(stmt, &b, err, reinterpret_cast<const OraText*>(":buf"), -1, line, 1024, SQLT_CHR,
                              nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
            oci.OCIBindByName(stmt, &b, err, reinterpret_cast<const OraText*>(":len"), -1, len, 4, SQLT_INT, nullptr,
                              nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
        }
        ub2 type = 0;
        oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err);
        EXPECT_EQ(type, OCI_STMT_BEGIN);
        // A block needs an iteration count of 1 to run once, unlike the queries, which are
        // executed with 0 and fetched later.
        return oci.OCIStmtExecute(svc, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    }

    // TearDown decides by these pointers what to undo, so a handle must be null whenever there is
    // nothing to end or detach.
    OCIEnv* env = nullptr;
    OCIError* err = nullptr;
    OCIServer* server = nullptr;
    OCISvcCtx* svc = nullptr;
    OCISession* session = nullptr;
    std::vector<OCIStmt*> stmts;
};

// Takes the two ways a logon can fail in turn: a wrong password, which fails after the server is
// attached, and an unknown service name, which fails in the attach itself. It also covers the
// older way of creating the environment.
TEST_F(Oci8, LogonIsRefusedWithTheServersErrors) {
    Open(false);
    sb4 code = 0;
    EXPECT_EQ(Logon("scott", "wrong", "ORCL"), OCI_ERROR);
    EXPECT_EQ(ErrorText(&code), "ORA-01017: invalid username/password; logon denied\n");
    EXPECT_EQ(code, 1017);
    // The next Logon overwrites the server member, so the handle of the refused attempt is freed
    // first.
    oci.OCIHandleFree(server, OCI_HTYPE_SERVER);
    session = nullptr;
    server = nullptr;
    EXPECT_EQ(Logon("scott", "tiger", "NOWHERE"), OCI_ERROR);
    EXPECT_EQ(ErrorText(&code), "ORA-12154: TNS:could not resolve service name\n");
    // The attach failed, so TearDown has nothing to detach; the handle itself goes with the
    // environment.
    server = nullptr;
}

// The user, password and service name are given in the opposite case to the configuration and
// still have to match.
TEST_F(Oci8, AnswersTheSystemsQueries) {
    Open();
    ASSERT_EQ(Logon("SCOTT", "TIGER", "orcl"), OCI_SUCCESS) << ErrorText();
    using Rows = std::vector<std::string>;
    EXPECT_EQ(Column0("select /* mirel */ NVL(value,'NONE') from sys.v_$parameter where name='user_dump_dest'"),
              Rows{"/u01/admin/udump"});
    EXPECT_EQ(Column0("select /* mirel */ upper(banner) from sys.v_$version where upper(banner) like 'TNS%'"),
              Rows{"TNS FOR LINUX: VERSION 9.2.0.1.0 - PRODUCTION"});
    // The doubled percent sign matches like a single one: the banner needs PL/SQL and a dot
    // somewhere after it, which the dots in 9.2.0.1.0 supply.
    EXPECT_EQ(Column0("select /* mirel */ banner from sys.v_$version where upper(banner) like '%PL/SQL%%.%'"),
              Rows{"PL/SQL Release 9.2.0.1.0 - Production"});
    EXPECT_EQ(Column0("select /* mirel */ version from SYS.PRODUCT_COMPONENT_VERSION where upper(product) like "
                      "'%ORACLE%'"),
              Rows{"9.2.0.1.0"});
    EXPECT_EQ(Column0("select /* mirel */ p.spid from sys.v_$process p, sys.v_$session s where p.addr=s.paddr and "
                      "s.SID = 9 and s.SERIAL# = 17"),
              Rows{"4242"});
    EXPECT_EQ(Column0("select /* mirel */ 'YES' from sys.session_roles where role = 'SELECT_CATALOG_ROLE'"),
              Rows{"YES"});
    // A role the user lacks gives no row at all, while the next query gives one row holding a
    // null, since db_domain is configured without a value. The two outcomes must stay distinct.
    EXPECT_EQ(Column0("select /* mirel */ 'YES' from sys.session_roles where role = 'DBA'"), Rows{});
    EXPECT_EQ(Column0("select /* mirel */ UPPER(value) from sys.v_$parameter where UPPER(name) = 'DB_DOMAIN'"),
              Rows{"<null>"});
    EXPECT_EQ(Column0("select /* mirel */ NVL(LOWER(name),'NONE') from sys.v_$database"), Rows{"orcl"});
    EXPECT_EQ(Column0("select host_name from v$instance"), Rows{"dbhost"});
    EXPECT_EQ(Column0("select * from nowhere"), Rows{"error: ORA-00942: table or view does not exist\n"});
    EXPECT_EQ(Column0("frobnicate"), Rows{"error: ORA-00900: invalid SQL statement\n"});
}

// Describes the columns after an execute that fetches nothing, then reads sixty rows into arrays
// of 25 and checks the statuses and row counts of the three batches.
TEST_F(Oci8, DescribesAndFetchesInBatches) {
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    OCIStmt* stmt = Prepare("select n, name from sixty");
    ASSERT_EQ(oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    ub4 count = 0;
    oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err);
    ASSERT_EQ(count, 2u);
    OCIParam* p = nullptr;
    // Column positions start at 1, so 2 is NAME.
    ASSERT_EQ(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, err, reinterpret_cast<dvoid**>(&p), 2), OCI_SUCCESS);
    text* name = nullptr;
    ub4 nameLen = 0;
    ub2 type = 0, size = 0;
    oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &nameLen, OCI_ATTR_NAME, err);
    oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err);
    oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, err);
    // The name comes back as a pointer and a length, so the string is built from both and no
    // terminator is expected.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), nameLen), "NAME");
    EXPECT_EQ(type, SQLT_CHR);
    EXPECT_EQ(size, 20);

    unsigned char numbers[25][21];
    char names[25][21];
    // Indexed by column first and row second, so each column hands over one contiguous row of the
    // array.
    sb2 ind[2][25];
    ub2 len[2][25], rc[2][25];
    OCIDefine* d1 = nullptr;
    OCIDefine* d2 = nullptr;
    oci.OCIDefineByPos(stmt, &d1, err, 1, numbers, 21, SQLT_NUM, ind[0], len[0], rc[0], OCI_DEFAULT);
    // The skips are the byte distances from one row to the next: 21 for the value, then 2 each for
    // the indicator, the length and the return code. They have to match the element sizes of the
    // arrays above.
    oci.OCIDefineArrayOfStruct(d1, err, 21, 2, 2, 2);
    oci.OCIDefineByPos(stmt, &d2, err, 2, names, 21, SQLT_CHR, ind[1], len[1], rc[1], OCI_DEFAULT);
    oci.OCIDefineArrayOfStruct(d2, err, 21, 2, 2, 2);
    std::vector<sword> statuses;
    std::vector<ub4> fetched;
    int total = 0;
    while (true) {
        sword status = oci.OCIStmtFetch(stmt, err, 25, OCI_FETCH_NEXT, OCI_DEFAULT);
        ub4 rows = 0;
        // The value read here is the number of rows this one fetch delivered, not a running total,
        // as the expected 25, 25, 10 shows.
        oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &rows, nullptr, 197, err);
        statuses.push_back(status);
        fetched.push_back(rows);
        // Looks at the last row of the batch. In the second batch total is 25 and rows is 25, so
        // index 49 - 25 = 24 must hold "name 50".
        if (rows > 0) {
            EXPECT_EQ(std::string(names[rows - 1], len[1][rows - 1]), "name " + std::to_string(total + rows));
            EXPECT_EQ(ind[0][rows - 1], 0);
        }
        total += static_cast<int>(rows);
        // Tested after the rows are counted, because the last ten rows arrive together with
        // OCI_NO_DATA. Leaving the loop earlier would lose them.
        if (status != OCI_SUCCESS) break;
    }
    EXPECT_EQ(statuses, (std::vector<sword>{OCI_SUCCESS, OCI_SUCCESS, OCI_NO_DATA}));
    EXPECT_EQ(fetched, (std::vector<ub4>{25, 25, 10}));
    // In the NUMBER format the first byte gives the power of 100 and each digit byte is a base-100
    // digit plus 1: C1 stands for 100 to the power 0, and 3D is 61, so the digit is 60. Two bytes
    // are used, which is the length checked below.
    EXPECT_EQ(numbers[9][0], 0xC1);  // row 60 of the last batch: NUMBER 60 = C1 3D
    EXPECT_EQ(numbers[9][1], 0x3D);
    EXPECT_EQ(len[0][9], 2);
}

// Checks the external byte formats of a negative number and a date, then how nulls are reported
// with and without an indicator.
TEST_F(Oci8, DeliversNumberDateAndNulls) {
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    OCIStmt* stmt = Prepare("select n, d, t from mixed");
    ASSERT_EQ(oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    unsigned char number[2][21], date[2][7];
    char textValue[2][11];
    sb2 ind[3][2];
    ub2 len[3][2];
    OCIDefine* d = nullptr;
    oci.OCIDefineByPos(stmt, &d, err, 1, number, 21, SQLT_NUM, ind[0], len[0], nullptr, OCI_DEFAULT);
    oci.OCIDefineByPos(stmt, &d, err, 2, date, 7, SQLT_DAT, ind[1], len[1], nullptr, OCI_DEFAULT);
    oci.OCIDefineByPos(stmt, &d, err, 3, textValue, 11, SQLT_STR, ind[2], len[2], nullptr, OCI_DEFAULT);
    // Five rows are asked for but the arrays hold two, exactly what the query mixed has. A row
    // added to that query needs larger arrays here.
    EXPECT_EQ(oci.OCIStmtFetch(stmt, err, 5, OCI_FETCH_NEXT, OCI_DEFAULT), OCI_NO_DATA);
    // Negative numbers store complemented digits: 3E is the complemented exponent byte, 64 is 100,
    // that is 101 - 1 for the digit 1, and 66 is the terminator 102.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(number[0]), len[0][0]), "\x3E\x64\x66");
    // Century and year are stored plus 100, and hour, minute and second plus 1. So 78 68 is 120
    // and 104 for 2004, 03 0F is 15 March, and 0B 1F 01 is 11, 31 and 1 for 10:30:00.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(date[0]), 7), std::string("\x78\x68\x03\x0F\x0B\x1F\x01", 7));
    EXPECT_STREQ(textValue[0], "abc");
    EXPECT_EQ(ind[0][1], -1);
    EXPECT_EQ(ind[1][1], -1);
    EXPECT_EQ(ind[2][1], -1);

    // a NULL without an indicator is an error
    stmt = Prepare("select n, d, t from mixed");
    ASSERT_EQ(oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    sb4 n = 0;
    oci.OCIDefineByPos(stmt, &d, err, 1, &n, 4, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(n, -1);
    // The first row was fetched without trouble above, so the missing indicator matters only once
    // a null actually arrives.
    EXPECT_EQ(oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(ErrorText(), "ORA-01405: fetched column value is NULL\n");
}

// State shared between LongCallback and the test across the pieces of one fetch. The single buffer
// holds the most recent piece until the next callback collects it, and length is the capacity on
// the way in and the number of bytes delivered on the way out.
struct LongPieces {
    std::vector<std::string> rows{std::string()};
    char piece[10240];
    ub4 length = 0;
    sb2 ind = 0;
    ub2 rcode = 0;
    ub4 row = 0;
    int calls = 0;
};

// The client calls this to get a buffer before it fills one, so each call first saves the piece
// written since the previous call and then hands the buffer out again. The last piece is therefore
// still in the buffer when the fetch returns, and the caller has to append it.
sb4 LongCallback(dvoid* ctx, OCIDefine*, ub4 iter, dvoid** bufpp, ub4** alenp, ub1*, dvoid** indp, ub2** rcodep) {
    LongPieces* p = static_cast<LongPieces*>(ctx);
    // The first call has no earlier piece to save. The append must come before row changes,
    // because the saved piece belongs to the row of the previous call, which may differ from iter.
    if (p->calls++ > 0 && p->length > 0) p->rows[p->row].append(p->piece, p->length);
    while (p->rows.size() <= iter) p->rows.emplace_back();
    p->row = iter;
    // Restores the full capacity; otherwise a short piece would limit the size of the next one.
    p->length = sizeof p->piece;
    *bufpp = p->piece;
    *alenp = &p->length;
    *indp = &p->ind;
    *rcodep = &p->rcode;
    return OCI_CONTINUE;
}

// Reads the same LONG column by the two piecewise methods of OCI 8. The first value is 10
// characters repeated 2500 times, 25000 bytes, which does not fit in one buffer of 10240.
TEST_F(Oci8, DeliversLongColumnsInPieces) {
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    const std::string expected = [] {
        std::string s;
        for (int i = 0; i < 2500; ++i) s += "0123456789";
        return s;
    }();
    {  // through a dynamic define's callback, three rows in one fetch
        OCIStmt* stmt = Prepare("select * from longs");
        ASSERT_EQ(oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        OCIDefine* d = nullptr;
        LongPieces pieces;
        // No buffer is given, because OCI_DYNAMIC_FETCH means it is supplied during the fetch.
        // Column 1 is left undefined, so its values are not delivered.
        ASSERT_EQ(oci.OCIDefineByPos(stmt, &d, err, 2, nullptr, 5242880, SQLT_LNG, nullptr, nullptr, nullptr,
                                     OCI_DYNAMIC_FETCH),
                  OCI_SUCCESS);
        oci.OCIDefineDynamic(d, err, &pieces, LongCallback);
        EXPECT_EQ(oci.OCIStmtFetch(stmt, err, 25, OCI_FETCH_NEXT, OCI_DEFAULT), OCI_NO_DATA);
        pieces.rows[pieces.row].append(pieces.piece, pieces.length);  // the last piece
        ASSERT_EQ(pieces.rows.size(), 3u);
        EXPECT_EQ(pieces.rows[0], expected);
        EXPECT_EQ(pieces.rows[1], "");
        EXPECT_EQ(pieces.rows[2], "short");
        EXPECT_EQ(pieces.calls, 5);  // 10240 + 10240 + 4520 bytes, the NULL, the short one
    }
    {  // through piece information
        OCIStmt* stmt = Prepare("select * from longs");
        ASSERT_EQ(oci.OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        OCIDefine* d = nullptr;
        // The define is the same as above but no callback is registered, so the fetch returns
        // OCI_NEED_DATA whenever it wants a buffer.
        oci.OCIDefineByPos(stmt, &d, err, 2, nullptr, 5242880, SQLT_LNG, nullptr, nullptr, nullptr, OCI_DYNAMIC_FETCH);
        std::string value;
        sword status = oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
        std::vector<ub1> pieceKinds;
        // Each pass asks which piece is wanted, supplies a buffer for it and fetches again to have
        // it filled.
        while (status == OCI_NEED_DATA) {
            dvoid* handle = nullptr;
            ub4 type = 0, iter = 0, idx = 0;
            ub1 inout = 0, piece = 0;
            ASSERT_EQ(oci.OCIStmtGetPieceInfo(stmt, err, &handle, &type, &inout, &iter, &idx, &piece), OCI_SUCCESS);
            EXPECT_EQ(handle, static_cast<dvoid*>(d));
            pieceKinds.push_back(piece);
            char buf[10240];
            ub4 length = sizeof buf;
            sb2 ind = 0;
            ASSERT_EQ(oci.OCIStmtSetPieceInfo(handle, type, err, buf, &length, piece, &ind, nullptr), OCI_SUCCESS);
            status = oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
            // Only after the fetch does length hold the size of the piece, so the append cannot
            // move above it.
            value.append(buf, length);
        }
        EXPECT_EQ(status, OCI_SUCCESS);
        EXPECT_EQ(value, expected);
        // The final 4520 bytes are also announced as OCI_NEXT_PIECE. The end of the value is
        // recognised by the status, not by the kind of piece.
        EXPECT_EQ(pieceKinds, (std::vector<ub1>{OCI_FIRST_PIECE, OCI_NEXT_PIECE, OCI_NEXT_PIECE}));
    }
}

// Runs the trace file package through separate blocks on one session. The file opened by one block
// stays open for the read_line blocks that follow, so their order matters.
TEST_F(Oci8, RunsThePackageOverTheDirectory) {
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    sb4 result = -1;
    ASSERT_EQ(Block("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( '/u01/admin/udump', "
                    "'ora_04242.trc'); END; END;",
                    &result),
              OCI_SUCCESS)
        << ErrorText();
    EXPECT_EQ(result, 0);
    Block("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( '/u01/admin/udump', 'ora_1.trc'); END; END;",
          &result);
    EXPECT_NE(result, 0);
    Block("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( 'test', '*'); END; END;", &result);
    EXPECT_NE(result, 0);
    // The file exists but the marker is not in it. This is reported through the returned number,
    // not as a failed statement.
    Block("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/admin/udump', 'ora_04242.trc', 'R', "
          "'no such'); END; END;",
          &result);
    EXPECT_EQ(result, 20014);
    // The same directory with a trailing slash must be accepted as well.
    ASSERT_EQ(Block("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/admin/udump/', 'ora_04242.trc', "
                    "'R', 'MARK-1'); END; END;",
                    &result),
              OCI_SUCCESS);
    EXPECT_EQ(result, 0);
    std::vector<std::string> lines;
    // The package signals the end of the file with a nonzero result while the block itself still
    // succeeds. Three lines are expected, so the fourth pass breaks out; the limit of ten only
    // stops a reader that never ends.
    for (int i = 0; i < 10; ++i) {
        char line[1024];
        sb4 len = 0;
        result = 0;
        ASSERT_EQ(Block("BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;", &result, line,
                        &len),
                  OCI_SUCCESS)
            << ErrorText();
        if (result != 0) break;
        lines.emplace_back(line, static_cast<std::size_t>(len));
    }
    // Reading starts after the last line containing the marker, not the first. Carriage returns
    // are removed, and an empty line counts as a line of length 0 rather than as the end.
    EXPECT_EQ(lines, (std::vector<std::string>{"line one", "", "line three"}));
    // a marker with a quote, doubled in the block, reaches the package unchanged
    Block("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/admin/udump', 'ora_04242.trc', 'R', "
          "'#1 it''s'); END; END;",
          &result);
    ASSERT_EQ(result, 0);
    char line[1024];
    sb4 len = 0;
    Block("BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;", &result, line, &len);
    // The marker matched the line with the quote, so the next line is the first one read, here
    // without its carriage return.
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(len)), "*** MARK-1 again");
}

// With the package configured as absent, the block fails as a whole with ORA-06550. The identifier
// in the message is in upper case although the block spells it in lower case.
TEST_F(Oci8, MissingPackageAnswersPlsqlErrors) {
    extra_ = "package absent\n";
    SetUp();
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    sb4 result = 0;
    EXPECT_EQ(Block("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( 'test', '*'); END; END;", &result),
              OCI_ERROR);
    sb4 code = 0;
    std::string message = ErrorText(&code);
    EXPECT_EQ(code, 6550);
    EXPECT_NE(message.find("PLS-00201: identifier 'KORVU_TRACE_FILE_IO.VALIDATE_FILE' must be declared"),
              std::string::npos)
        << message;
}

// Covers faults tied to a fragment of the statement text, to a logon and to read_line. The
// configuration has to be written again before Open for them to take effect.
TEST_F(Oci8, FaultsOnRequest) {
    extra_ = "fault statement user_dump_dest 1031\nfault statement validate_file ORA-06550\nfault read_line 1 29284\n"
             "user locked pw *\nfault logon locked 28000\n";
    SetUp();
    Open();
    EXPECT_EQ(Logon("locked", "pw", "ORCL"), OCI_ERROR);
    EXPECT_EQ(ErrorText(), "ORA-28000: the account is locked\n");
    // The server was attached before the logon was refused, so the members are cleared as in the
    // refusal test before logging on again.
    oci.OCIHandleFree(server, OCI_HTYPE_SERVER);
    session = nullptr;
    server = nullptr;
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    EXPECT_EQ(Column0("select /* mirel */ NVL(value,'NONE') from sys.v_$parameter where name='user_dump_dest'"),
              std::vector<std::string>{"error: ORA-01031: insufficient privileges\n"});
    sb4 result = 0;
    EXPECT_EQ(Block("BEGIN BEGIN :result := korvu_trace_file_io.validate_file( 'test', '*'); END; END;", &result),
              OCI_ERROR);
    EXPECT_EQ(ErrorText(), "ORA-06550: line 1, column 1:\nPLS-00905: object KORVU_TRACE_FILE_IO is invalid\n"
                           "ORA-06550: line 1, column 1:\nPL/SQL: Statement ignored\n");
    // With an empty marker reading starts at the first line of the file. The fault on
    // validate_file does not touch this block, because its text does not contain that name.
    Block("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/admin/udump', 'ora_04242.trc', 'R', ''); "
          "END; END;",
          &result);
    ASSERT_EQ(result, 0);
    char line[1024];
    sb4 len = 0;
    const char* read = "BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;";
    EXPECT_EQ(Block(read, &result, line, &len), OCI_SUCCESS);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(len)), "Dump file /u01/admin/udump/ora_04242.trc");
    // The fault was configured as read_line 1, and the first read above succeeded; the error comes
    // with the second.
    EXPECT_EQ(Block(read, &result, line, &len), OCI_ERROR);
    EXPECT_EQ(ErrorText(), "ORA-29284: file read error\nORA-06512: at line 1\n");
}

// Describes a table, a view and a synonym by name through one describe handle.
TEST_F(Oci8, DescribesObjectsByName) {
    extra_ = "view v1 SCOTT\ncolumn A VARCHAR2 5\nsynonym s1\n";
    SetUp();
    Open();
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), OCI_SUCCESS);
    OCIDescribe* dsc = nullptr;
    oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
    // Each call refills dsc, so parameters taken from it have to be read again after the next
    // describe.
    auto describe = [&](const char* name, ub1 type) {
        return oci.OCIDescribeAny(svc, err, const_cast<char*>(name), static_cast<ub4>(std::strlen(name)),
                                  OCI_OTYPE_NAME, OCI_DEFAULT, type, dsc);
    };
    ASSERT_EQ(describe("longs", OCI_PTYPE_TABLE), OCI_SUCCESS);
    OCIParam* object = nullptr;
    OCIParam* list = nullptr;
    OCIParam* column = nullptr;
    ub2 count = 0, type = 0;
    // The way down to a column is the describe handle, the object, its list of columns, and then a
    // position in that list counted from 1.
    oci.OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &object, nullptr, OCI_ATTR_PARAM, err);
    oci.OCIAttrGet(object, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, err);
    oci.OCIAttrGet(object, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, err);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(oci.OCIParamGet(list, OCI_DTYPE_PARAM, err, reinterpret_cast<dvoid**>(&column), 2), OCI_SUCCESS);
    oci.OCIAttrGet(column, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err);
    EXPECT_EQ(type, SQLT_LNG);
    // The requested type must fit the object: v1 exists, but as a view, so asking for a table
    // finds nothing.
    EXPECT_EQ(describe("v1", OCI_PTYPE_TABLE), OCI_ERROR);
    EXPECT_EQ(ErrorText(), "ORA-04043: object V1 does not exist\n");
    ASSERT_EQ(describe("v1", OCI_PTYPE_VIEW), OCI_SUCCESS);
    text* schema = nullptr;
    ub4 length = 0;
    oci.OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &object, nullptr, OCI_ATTR_PARAM, err);
    oci.OCIAttrGet(object, OCI_DTYPE_PARAM, &schema, &length, OCI_ATTR_OBJ_SCHEMA, err);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(schema), length), "SCOTT");
    EXPECT_EQ(describe("s1", OCI_PTYPE_SYN), OCI_SUCCESS);
}

// Two connections on one environment and one error handle, as the access library's pool has them.
TEST_F(Oci8, ServesTwoThreadsOnOneEnvironment) {
    Open();
    // Each thread has its own server, service context and session, and shares only the environment
    // and the error handle, which Open created with OCI_THREADED. The rows go into a vector owned
    // by the test, so the comparison is made on the main thread.
    auto work = [this](std::vector<std::string>* seen) {
        OCIServer* srv = nullptr;
        OCISvcCtx* ctx = nullptr;
        OCISession* ses = nullptr;
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&ctx), OCI_HTYPE_SVCCTX, 0, nullptr);
        oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&ses), OCI_HTYPE_SESSION, 0, nullptr);
        oci.OCIServerAttach(srv, err, reinterpret_cast<const OraText*>("ORCL"), 4, OCI_DEFAULT);
        oci.OCIAttrSet(ctx, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err);
        oci.OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<char*>("scott"), 5, OCI_ATTR_USERNAME, err);
        oci.OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<char*>("tiger"), 5, OCI_ATTR_PASSWORD, err);
        // Returning early leaves the vector empty, which the comparison with fifty rows turns into
        // a test failure.
        if (oci.OCISessionBegin(ctx, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT) != OCI_SUCCESS) return;
        oci.OCIAttrSet(ctx, OCI_HTYPE_SVCCTX, ses, 0, OCI_ATTR_SESSION, err);
        for (int i = 0; i < 50; ++i) {
            OCIStmt* stmt = nullptr;
            oci.OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&stmt), OCI_HTYPE_STMT, 0, nullptr);
            const char* sql = "select host_name from v$instance";
            oci.OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText*>(sql), static_cast<ub4>(std::strlen(sql)),
                               OCI_NTV_SYNTAX, OCI_DEFAULT);
            char buf[65] = {};
            OCIDefine* d = nullptr;
            if (oci.OCIStmtExecute(ctx, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
                oci.OCIDefineByPos(stmt, &d, err, 1, buf, sizeof buf, SQLT_STR, nullptr, nullptr, nullptr, 0) == 0 &&
                oci.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT) == OCI_SUCCESS)
                seen->push_back(buf);
            // Freed here rather than recorded in stmts, because that vector is not guarded against
            // use from two threads.
            oci.OCIHandleFree(stmt, OCI_HTYPE_STMT);
        }
        oci.OCISessionEnd(ctx, err, ses, OCI_DEFAULT);
        oci.OCIServerDetach(srv, err, OCI_DEFAULT);
        oci.OCIHandleFree(ses, OCI_HTYPE_SESSION);
        oci.OCIHandleFree(ctx, OCI_HTYPE_SVCCTX);
        oci.OCIHandleFree(srv, OCI_HTYPE_SERVER);
    };
    std::vector<std::string> first, second;
    std::thread a(work, &first), b(work, &second);
    // Both threads must be finished before their vectors are read and before TearDown frees the
    // environment.
    a.join();
    b.join();
    EXPECT_EQ(first, std::vector<std::string>(50, "dbhost"));
    EXPECT_EQ(second, std::vector<std::string>(50, "dbhost"));
}

// ---- OCI 7 -------------------------------------------------------------------------------------------

class Oci7 : public OciSimTest {
protected:
    // The cursor depends on the logon, so it is closed first. The flags are needed because the two
    // data areas are plain structures with no null state to test.
    void TearDown() override {
        if (open) oci.oclose(&cda);
        if (logged) {
            EXPECT_EQ(oci.ologof(&lda), 0);
        }
    }
    sword Logon(const char* user, const char* password, const char* connect) {
        // OCI 7 requires the host data area to be zeroed before olog. The lengths of -1 below say
        // that the strings are terminated by a zero byte.
        std::memset(hda, 0, sizeof hda);
        sword status = oci.olog(&lda, hda, reinterpret_cast<text*>(const_cast<char*>(user)), -1,
                                reinterpret_cast<text*>(const_cast<char*>(password)), -1,
                                reinterpret_cast<text*>(const_cast<char*>(connect)), -1, OCI_LM_DEF);
        logged = status == 0;
        return status;
    }
    // Opens the cursor on first use and then reuses it, so one test can parse several statements
    // in turn. The parse is deferred, and an error in the statement, such as an unknown table,
    // shows up at execution.
    void Parse(const std::string& sql) {
        if (!open) {
            ASSERT_EQ(oci.oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
        }
        open = true;
        ASSERT_EQ(oci.oparse(&cda, reinterpret_cast<text*>(const_cast<char*>(sql.c_str())), -1, 1, OCI7_LNG_V7), 0);
    }
    std::string Message(int code) {
        text buf[1000];
        oci.oerhms(&lda, static_cast<sb2>(code), buf, sizeof buf);
        return reinterpret_cast<char*>(buf);
    }

    // The logon and the cursor keep using these areas until they are closed, so they are members
    // of the fixture and not locals of the helpers.
    Lda_Def lda{};
    Cda_Def cda{};
    ub1 hda[OCI7_HDA_SIZE];
    bool logged = false, open = false;
};

TEST_F(Oci7, LogsOnAndRefuses) {
    // Selects the threaded mode, which has to happen before any other OCI 7 call.
    ASSERT_EQ(oci.opinit(OCI_EV_TSF), 0);
    EXPECT_NE(Logon("scott", "bad", "ORCL"), 0);
    EXPECT_EQ(lda.rc, 1017);
    EXPECT_EQ(Message(lda.rc), "ORA-01017: invalid username/password; logon denied\n");
    // The refused logon leaves the same data areas fit for another attempt.
    EXPECT_EQ(Logon("scott", "tiger", "ORCL"), 0);
}

// The OCI 7 counterpart of the batch test: the same sixty rows, described one column at a time and
// fetched in batches of 25.
TEST_F(Oci7, DescribesAndArrayFetches) {
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), 0);
    Parse("select n, name from sixty");
    EXPECT_EQ(cda.ft, 4);
    std::vector<std::string> names;
    // The number of columns is not asked for in advance; the loop goes up from position 1 until
    // the client says there is no such column.
    for (sword pos = 1;; ++pos) {
        // cbufl is the buffer size going in and the length of the name coming out, so it has to be
        // set again for each column.
        sb4 dbsize = 0, cbufl = 100, dsize = 0;
        sb2 dbtype = 0, prec = 0, scale = 0, nullok = 0;
        sb1 cbuf[100];
        sword status = oci.odescr(&cda, pos, &dbsize, &dbtype, cbuf, &cbufl, &dsize, &prec, &scale, &nullok);
        if (status == OCI7_VAR_NOT_IN_SELECT) break;
        ASSERT_EQ(status, 0);
        names.emplace_back(reinterpret_cast<char*>(cbuf), static_cast<std::size_t>(cbufl));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"N", "NAME"}));
    double numbers[25];
    char texts[25][21];
    sb2 ind[2][25];
    ub2 len[2][25];
    ASSERT_EQ(oci.odefin(&cda, 1, reinterpret_cast<ub1*>(numbers), 8, SQLT_FLT, -1, ind[0], nullptr, -1, -1, len[0],
                         nullptr),
              0);
    ASSERT_EQ(oci.odefin(&cda, 2, reinterpret_cast<ub1*>(texts), 21, SQLT_STR, -1, ind[1], nullptr, -1, -1, len[1],
                         nullptr),
              0);
    std::vector<sword> statuses;
    // Executes the statement and fetches the first batch in one call; the later batches come from
    // ofen into the same arrays.
    statuses.push_back(oci.oexfet(&cda, 25, 0, 0));
    EXPECT_EQ(numbers[24], 25.0);
    statuses.push_back(oci.ofen(&cda, 25));
    // The second batch has overwritten the first, so index 0 now holds row 26.
    EXPECT_STREQ(texts[0], "name 26");
    statuses.push_back(oci.ofen(&cda, 25));
    EXPECT_EQ(statuses, (std::vector<sword>{0, 0, OCI7_RETURN_NO_DATA}));
    EXPECT_EQ(cda.rc, OCI7_NO_DATA_FOUND);
    // Here the count is cumulative over all fetches, unlike the count per fetch in the OCI 8 test.
    // The last batch holds rows 51 to 60, so index 9 is 60.
    EXPECT_EQ(cda.rpc, 60u);
    EXPECT_EQ(numbers[9], 60.0);
}

// Fetches the LONG column piece by piece with ogetpi, osetpi and ofetch, for all three rows of the
// table.
TEST_F(Oci7, FetchesLongPieces) {
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), 0);
    Parse("select * from longs");
    int context = 0;
    sb2 ind[3] = {0, 0, 0};
    // In piecewise mode the buffer argument is a context pointer instead of storage; ogetpi hands
    // it back with each piece. The indicators lie 2 bytes apart, one for each row.
    ASSERT_EQ(oci.odefinps(&cda, OCI7_OP_PIECEWISE, 2, reinterpret_cast<ub1*>(&context), 5242880, SQLT_LNG, -1, ind,
                           nullptr, -1, -1, nullptr, nullptr, 0, 2, 0, 0),
              0);
    sword status = oci.oexfet(&cda, 25, 0, 0);
    std::vector<std::string> rows(3);
    // The return code in the cursor tells that another piece is wanted. As in the OCI 8 loop, the
    // fetch fills the buffer and sets length, so the append comes after it.
    while (cda.rc == OCI7_NEXT_PIECE_FETCH) {
        ub1 piece = 0;
        dvoid* ctx = nullptr;
        ub4 iter = 0, index = 0;
        ASSERT_EQ(oci.ogetpi(&cda, &piece, &ctx, &iter, &index), 0);
        EXPECT_EQ(ctx, static_cast<dvoid*>(&context));
        char buf[10240];
        ub4 length = sizeof buf;
        ASSERT_EQ(oci.osetpi(&cda, piece, buf, &length), 0);
        status = oci.ofetch(&cda);
        rows.at(iter).append(buf, length);
    }
    // the call that delivers the last piece succeeds; the end of the rows comes with the next fetch
    EXPECT_EQ(status, 0) << cda.rc;
    EXPECT_EQ(rows[0].size(), 25000u);
    EXPECT_EQ(ind[1], -1);
    EXPECT_EQ(rows[2], "short");
    EXPECT_EQ(oci.ofen(&cda, 25), OCI7_RETURN_NO_DATA);
    EXPECT_EQ(cda.rpc, 3u);
}

// Runs several statements through one cursor: two blocks with binds, a bind that fails, a query
// that fails and one that works.
TEST_F(Oci7, RunsBlocksWithBindsAndReportsErrors) {
    ASSERT_EQ(Logon("scott", "tiger", "ORCL"), 0);
    Parse("BEGIN BEGIN :result := korvu_trace_file_io.open_file( '/u01/admin/udump', 'ora_04242.trc', 'R', "
          "'MARK-1'); END; END;");
    sb4 result = -1;
    ASSERT_EQ(oci.obndrv(&cda, reinterpret_cast<text*>(const_cast<char*>(":result")), -1,
                         reinterpret_cast<ub1*>(&result), 4, SQLT_INT, -1, nullptr, nullptr, -1, -1),
              0);
    ASSERT_EQ(oci.oexec(&cda), 0) << Message(cda.rc);
    EXPECT_EQ(result, 0);
    Parse("BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;");
    char line[1024];
    sb4 len = 0;
    // A new parse drops the binds of the previous statement, so :result has to be bound again.
    oci.obndrv(&cda, reinterpret_cast<text*>(const_cast<char*>(":result")), -1, reinterpret_cast<ub1*>(&result), 4,
               SQLT_INT, -1, nullptr, nullptr, -1, -1);
    // Bound as SQLT_STR, so the line arrives terminated and can be compared as a C string, unlike
    // the SQLT_CHR bind in the OCI 8 helper.
    oci.obndrv(&cda, reinterpret_cast<text*>(const_cast<char*>(":buf")), -1, reinterpret_cast<ub1*>(line), 1024,
               SQLT_STR, -1, nullptr, nullptr, -1, -1);
    oci.obndrv(&cda, reinterpret_cast<text*>(const_cast<char*>(":len")), -1, reinterpret_cast<ub1*>(&len), 4,
               SQLT_INT, -1, nullptr, nullptr, -1, -1);
    ASSERT_EQ(oci.oexec(&cda), 0) << Message(cda.rc);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(line, "line one");
    EXPECT_EQ(len, 8);
    // a placeholder the text does not have
    EXPECT_NE(oci.obndrv(&cda, reinterpret_cast<text*>(const_cast<char*>(":nope")), -1,
                         reinterpret_cast<ub1*>(&len), 4, SQLT_INT, -1, nullptr, nullptr, -1, -1),
              0);
    EXPECT_EQ(cda.rc, 1036);
    // a failing statement leaves the cursor usable
    Parse("select * from missing_table");
    // The parse of the unknown table succeeded because it was deferred; the error appears only
    // now.
    EXPECT_NE(oci.oexec(&cda), 0);
    EXPECT_EQ(cda.rc, 942);
    EXPECT_EQ(Message(942), "ORA-00942: table or view does not exist\n");
    Parse("select host_name from v$instance");
    EXPECT_EQ(oci.oexec(&cda), 0);
}

// ---- variants ----------------------------------------------------------------------------------------

TEST(OciSimVariants, EachLacksOneEntryPoint) {
    Oci full(OCISIM_LIBRARY);
    Oci noEnvCreate(OCISIM_LIBRARY_NOENVCREATE);
    Oci noGetpi(OCISIM_LIBRARY_NOOGETPI);
    // Without this check a library that failed to load would pass the tests for a missing entry
    // point, since all its pointers are null.
    ASSERT_TRUE(full.module && noEnvCreate.module && noGetpi.module);
    EXPECT_NE(full.OCIEnvCreate, nullptr);
    EXPECT_NE(full.ogetpi, nullptr);
    EXPECT_EQ(noEnvCreate.OCIEnvCreate, nullptr);
    // The build without OCIEnvCreate still has OCIEnvInit, so an environment can be created by the
    // older route.
    EXPECT_NE(noEnvCreate.OCIEnvInit, nullptr);
    EXPECT_NE(noEnvCreate.ogetpi, nullptr);
    EXPECT_EQ(noGetpi.ogetpi, nullptr);
    EXPECT_NE(noGetpi.OCIEnvCreate, nullptr);
    EXPECT_NE(noGetpi.OCISessionEnd, nullptr);
}

}  // namespace
