// Database-side retrieval over the Oracle access library and the server package korvu_trace_file_io.

#include "retrieval/utl_manager.h"

#include <cstdio>
#include <string>

#include "db/db_command.h"
#include "db/db_session.h"
#include "db/query.h"
#include "exceptions/exceptions.h"
#include "retrieval/trace_naming.h"

namespace {

const char* const kModule = "UtlManager";
const char* const kClass = "CUtlManager";
// Every server query reports its failure under this method name.
const char* const kQueryMethod = "GetOracleProcerssID";

// The open_file result that OpenDataStream reports as a missing trace ID.
const int32_t kMarkerNotFound = 20014;

// Marked noreturn because CreateUtlFileName ends in this call and has no return value after it.
[[noreturn]] void Fail(const char* method, const std::string& message) {
    throw exceptions::ExceptionBase(kModule, kClass, method, message);
}

// A value as a PL/SQL string literal: between single quotes, each quote inside doubled, so that any
// text reaches the package as it stands and cannot change the block.
std::string Literal(const std::string& value) {
    std::string out;
    // Room for the two enclosing quotes; the string grows further for each doubled quote. The text
    // it's has 4 characters and becomes 'it''s' with 7.
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// Only :result is a bind variable here; directory and name are part of the block's text, so both
// must go through Literal.
std::string ValidateFileBlock(const std::string& directory, const std::string& name) {
    return "BEGIN BEGIN :result := korvu_trace_file_io.validate_file( " + Literal(directory) + ", " +
           Literal(name) + "); END; END;";
}

// The marker goes to the package with the open call, so the search for it runs on the server and
// ReadLine only sees what follows.
std::string OpenFileBlock(const std::string& directory, const std::string& name, const std::string& marker) {
    return "BEGIN BEGIN :result := korvu_trace_file_io.open_file( " + Literal(directory) + ", " + Literal(name) +
           ", 'R', " + Literal(marker) + "); END; END;";
}

// The text holds no values, only binds, so OpenDataStream parses it once and ReadLine can execute
// it again for every line.
const char* const kReadLineBlock = "BEGIN BEGIN :result := korvu_trace_file_io.read_line(:buf, :len); END; END;";

// Stores the numbers that matched; the others keep their values.
void StoreMatched(std::array<uint16_t, 5>& target, const int (&parsed)[5], int matched) {
    // sscanf returns -1 for an empty text; the loop then runs zero times and the target stays
    // unchanged.
    for (int i = 0; i < matched && i < 5; ++i) target[i] = static_cast<uint16_t>(parsed[i]);
}

}  // namespace

// Defined here, not in the header, because db::DBSession and db::DBCommand are only
// forward-declared there and the unique_ptr members need the complete types.
CUtlManager::CUtlManager() = default;

// The command goes first because it runs on the session and holds its connection.
CUtlManager::~CUtlManager() {
    readCommand_.reset();
    session_.reset();
}

std::string CUtlManager::MakeTraceFileName(int32_t n, const std::string& pid, const std::string& instance,
                                           int32_t osType) const {
    // The leading :: selects the free function of trace_naming.h. Without it the call would find
    // this member, which has the same parameters, and recurse without end.
    return ::MakeTraceFileName(n, pid, instance, osType);
}

std::string CUtlManager::MakeVmsTraceFileName(int32_t n, const std::string& pid, const std::string& instance,
                                              const std::string& hostName) const {
    // The :: is needed for the same reason as in MakeTraceFileName.
    return ::MakeVmsTraceFileName(n, pid, instance, hostName);
}

std::unique_ptr<db::DBCommand> CUtlManager::NewCommand(db::DBSession& session) {
    return std::make_unique<db::DBCommand>(session);
}

// ---- session and logon ----

void CUtlManager::CreateSession() {
    // Ends an open data stream before the session under it is replaced.
    readCommand_.reset();
    session_.reset();
    session_ = std::make_unique<db::DBSession>(db::DBSession::kOracle, connectionKind_, moduleHandle_, callSetMode_,
                                               true);
    // One connection: the package keeps its open file in the server session, so every call must
    // run on the same logon.
    session_->SetPoolLimit(1);
}

// Overwrites the stored module handle, kind and mode and replaces the current session. The new
// session has no logon yet, so Connect or ConnectWithStoredInfo must come before the first query.
void CUtlManager::AttachSession(uint32_t moduleHandle, uint16_t kind, uint16_t mode) {
    moduleHandle_ = moduleHandle;
    connectionKind_ = kind;
    callSetMode_ = mode;
    CreateSession();
}

void CUtlManager::OpenSession() { CreateSession(); }

// Gate for whatever needs the connection: queries, ValidateFile and the start of a data stream all
// get the session here. The method name only serves the error report.
db::DBSession& CUtlManager::Session(const char* method) {
    if (!session_) Fail(method, "UTL has no database session!");
    // The open read command holds the only connection: a further lease would wait forever.
    if (readCommand_) Fail(method, "UTL cannot query the server while a trace data stream is open!");
    return *session_;
}

void CUtlManager::Connect(const std::string& user, const std::string& password, const std::string& connectString) {
    // Checks session_ directly instead of calling Session, since recording a logon takes no
    // connection.
    if (!session_) Fail("Connect", "UTL has no database session!");
    // The values go to the session only; the stored user name, password and connect string keep
    // what SetConnectInfo or CopyConnectInfo put there.
    session_->Connect(user, password, connectString);
}

void CUtlManager::ConnectWithStoredInfo() { Connect(userName_, password_, connectString_); }

// Changes the stored settings only. An existing session keeps its old ones until OpenSession
// builds a new session, and ConnectWithStoredInfo then passes on the logon.
void CUtlManager::CopyConnectInfo(const CUtlConnectInfo& info) {
    moduleHandle_ = info.GetModuleHandle();
    connectionKind_ = info.GetConnectionKind();
    callSetMode_ = info.GetCallSetMode();
    userName_ = info.GetUserName();
    password_ = info.GetPassword();
    connectString_ = info.GetConnectString();
}

// ---- server queries ----

std::string CUtlManager::QuerySingleValue(const std::string& sql, const char* failMessage) {
    // The query is local, so it is gone when this method returns or throws, before the next call
    // needs the single connection.
    db::Query query(Session(kQueryMethod), 0, 25);
    query.SetSQL(sql);
    query.Execute(1, false);
    std::string value;
    int rows = 0;
    while (!query.IsEOF()) {
        value = query.FieldByIndex(0).AnyToString();
        ++rows;
        query.Next();
    }
    // Exactly one row is accepted: zero rows and two or more rows both fail with the caller's
    // message.
    if (rows != 1) Fail(kQueryMethod, failMessage);
    return value;
}

void CUtlManager::GetUserDumpDest() {
    // A null parameter value arrives as the text NONE, which is not empty, so OpenDataStream does
    // not query again.
    userDumpDest_ = QuerySingleValue(
        "select /* mirel */ NVL(value,'NONE') from sys.v_$parameter where name='user_dump_dest'",
        "UTL did not retrieve user_dump_dest!");
}

// Returns the platform code without storing it; CreateUtlFileName is what sets osType_. The banner
// is upper-cased in the query, so the words below must be upper case too.
int32_t CUtlManager::GetOsType() {
    const std::string banner =
        QuerySingleValue("select /* mirel */ upper(banner) from sys.v_$version where upper(banner) like 'TNS%'",
                         "UTL did not retrieve Oracle OS type!");
    struct Platform {
        const char* word;
        int32_t code;
    };
    static const Platform kPlatforms[] = {
        {"WINDOWS", kPlatformWindows}, {"VMS", kPlatformVms}, {"NETWARE", kPlatformNetWare}};
    // The first word found in the banner decides; a banner with none of them gives kPlatformOther.
    for (const Platform& p : kPlatforms)
        if (banner.find(p.word) != std::string::npos) return p.code;
    return kPlatformOther;
}

void CUtlManager::GetOracleVersion() {
    const std::string text =
        QuerySingleValue("select version  from sys.product_component_version where product like 'Oracle%'",
                         "UTL did not retrieve Oracle OS version!");
    int v[5] = {};
    // The text 10.2.0 matches three numbers, so the first three fields are set and the last two
    // keep their former values.
    const int matched = std::sscanf(text.c_str(), "%d.%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    StoreMatched(oracleVersion_, v, matched);
}

void CUtlManager::GetPlsqlVersion() {
    const std::string text =
        QuerySingleValue("select /* mirel */ banner from sys.v_$version where upper(banner) like '%PL/SQL%%.%'",
                         "UTL did not retrieve Oracle PL/SQL version!");
    int v[5] = {};
    // Matching stops at the first difference. A banner that does not start with PL/SQL Release
    // gives 0 numbers and leaves plsqlVersion_ as it was.
    const int matched =
        std::sscanf(text.c_str(), "PL/SQL Release %d.%d.%d.%d.%d - Production", &v[0], &v[1], &v[2], &v[3], &v[4]);
    StoreMatched(plsqlVersion_, v, matched);
}

void CUtlManager::GetInstanceName() {
    instanceName_ = QuerySingleValue("select /* mirel */ NVL(LOWER(name),'NONE') from sys.v_$database",
                                     "UTL did not retrieve Oracle instance name!");
}

// Finds the server process through the session's paddr. Both arguments are integers, so only
// digits and a sign can enter the SQL text. A session that no longer exists gives no row and
// therefore the exception.
void CUtlManager::GetSessionProcessId(int32_t sid, int32_t serial) {
    processId_ = QuerySingleValue(
        "select /* mirel */ p.spid from sys.v_$process p, sys.v_$session s where p.addr=s.paddr and s.SID = " +
            std::to_string(sid) + " and s.SERIAL# = " + std::to_string(serial),
        "UTL did not retrieve session process ID!");
}

std::string CUtlManager::GetHostName() {
    return QuerySingleValue("select host_name from v$instance", "UTL did not retrieve Oracle server name!");
}

// ---- validations and the name search ----

void CUtlManager::ValidatePlsqlVersion() {
    GetPlsqlVersion();
    const uint16_t major = plsqlVersion_[0], minor = plsqlVersion_[1];
    // Version 2.3 is the lowest accepted: 2.2 fails on minor, while 3.0 passes on major alone.
    if (major > 2 || (major == 2 && minor >= 3)) return;
    Fail("ValidatePlsqlVersion", "UTL is not supported by this version of PL/SQL!");
}

void CUtlManager::ValidatePackage() {
    try {
        ValidateFile("test", "*");  // only whether the package answers matters, not what
    } catch (...) {
        // Replaces whatever was thrown, an Oracle error included, with one message. A false result
        // from ValidateFile is ignored, since it still proves that the package ran.
        Fail(kQueryMethod,
             "UTL did not find a valid Korvu file IO package!  Or the package is not accessible to the user.");
    }
}

bool CUtlManager::ValidateFile(const std::string& directory, const std::string& fileName) {
    // The command lives only for this call, which frees the connection for the next candidate or
    // query.
    const std::unique_ptr<db::DBCommand> command = NewCommand(Session("ValidateFile"));
    command->SetText(ValidateFileBlock(directory, fileName));
    command->Parse();
    result_ = -1;  // a block that never assigns :result does not count as "readable"
    command->BindInt(":result", &result_);
    command->Execute();
    return result_ == 0;
}

std::string CUtlManager::CreateUtlFileName(const std::string& udump, const std::string& pid,
                                           const std::string& instance) {
    // Kept so that a later OpenDataStream opens the file in the directory searched here. These
    // fields stay changed even when the search fails.
    userDumpDest_ = udump;
    instanceName_ = instance;
    osType_ = GetOsType();

    if (osType_ != kPlatformVms) {
        // Order matters: the first candidate that the server can read wins, and later rules are
        // not tried. A name that is too long throws and ends the search.
        for (int32_t n = 1; n <= kTraceFileNameRuleCount; ++n) {
            const std::string candidate = MakeTraceFileName(n, pid, instance, osType_);
            if (ValidateFile(udump, candidate)) return traceFileName_ = candidate;
        }
    } else {
        // Fetched once before the loop, as the host name is the same for all candidates.
        const std::string host = GetHostName();
        for (int32_t n = 1; n <= kVmsTraceFileNameRuleCount; ++n) {
            const std::string candidate = MakeVmsTraceFileName(n, pid, instance, host);
            if (ValidateFile(udump, candidate)) return traceFileName_ = candidate;
        }
    }
    Fail("CreateUtlFileName",
         "UTL did not find trace file for the session! Check if user_dump_dest is in utl_file_dir.");
}

// ---- the line source ----

void CUtlManager::OpenDataStream(const std::string& fileName, const std::string& marker) {
    // Before the read command exists: it takes the session's only connection.
    if (userDumpDest_.empty()) GetUserDumpDest();
    // An already open command is reused for the new file; asking Session for another one would
    // throw while readCommand_ exists.
    if (!readCommand_) readCommand_ = NewCommand(Session("OpenDataStream"));

    readCommand_->SetText(OpenFileBlock(userDumpDest_, fileName, marker));
    readCommand_->Parse();
    result_ = 0;
    readCommand_->BindInt(":result", &result_);
    readCommand_->Execute();
    if (result_ == kMarkerNotFound) {
        // Gives the connection back before throwing, so that queries work again after this
        // failure.
        readCommand_.reset();
        Fail("OpenDataStream", "UTL did not find the unique TRACE ID!");
    }

    // The same command now carries the read block, which keeps the connection on which the package
    // has the file open.
    readCommand_->SetText(kReadLineBlock);
    readCommand_->Parse();
    readCommand_->BindInt(":result", &result_);
    readCommand_->BindInt(":len", &length_);
    // The bind offers kLineSize bytes, two fewer than the buffer has; ReadLine needs those two for
    // the newline and the terminator.
    readCommand_->BindText(":buf", lineBuffer_, static_cast<int>(kLineSize));
}

// Returns a pointer into lineBuffer_, so a line is valid only until the next call. A null pointer
// means no open stream or no further line; in the latter case the connection stays taken until
// CloseDataStream.
const char* CUtlManager::ReadLine() {
    if (!readCommand_) return nullptr;
    // Clears the bound variables so that nothing from the previous line can pass for this one's
    // result.
    lineBuffer_[0] = '\0';
    length_ = 0;
    result_ = 0;
    readCommand_->Execute();
    if (result_ != 0) return nullptr;  // end of the file, or an error the package reports as a result
    // The length is used as an index below, so it is checked first. The largest allowed value,
    // 1024, puts the newline at index 1024 and the terminator at 1025, the last element of the
    // buffer.
    if (length_ < 0 || length_ > static_cast<int32_t>(kLineSize)) {
        const int32_t reported = length_;
        // Ends the stream, so a ReadLine after this exception returns null.
        readCommand_.reset();
        Fail("ReadLine", "UTL received an invalid line length (" + std::to_string(reported) +
                             ") from the Korvu file IO package!");
    }
    lineBuffer_[length_] = '\n';
    lineBuffer_[length_ + 1] = '\0';
    return lineBuffer_;
}

// Frees the session's only connection, after which queries are possible again. Does nothing when
// no stream is open.
void CUtlManager::CloseDataStream() { readCommand_.reset(); }
