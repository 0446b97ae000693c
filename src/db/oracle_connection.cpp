/*
 * Opens or adopts an Oracle session through OCI 7 or OCI 8 and learns the server's version and the
 * user's dictionary access. The constructor picks the call style, logs on itself or takes over the
 * caller's handles, and creates the statement handle before queryConnectionInfo runs the first
 * queries. Errors travel through the stored status: SetStatus records a code, getErrorText turns
 * it into text, and MakeOracleException packs both and clears it. EndLogon undoes only a logon
 * made here, and runs after the statement is gone and the error text has been read.
 */
#include "db/oracle_connection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "db/db_session.h"
#include "db/o7_handle.h"
#include "db/o8_handle.h"
#include "db/oci_base.h"
#include "db/query.h"
#include "db/vtype.h"

namespace db {
namespace {

constexpr size_t kErrorTextSize = 1000;
constexpr const char* kModule = "OracleConnection";

constexpr const char* kVersionSql =
    "select /* mirel */ version from SYS.PRODUCT_COMPONENT_VERSION where upper(product) like '%ORACLE%'";
constexpr const char* kRoleSql8 =
    "select /* mirel */ 'YES' from sys.session_roles where role = 'SELECT_CATALOG_ROLE'";
// From version 8 on, SELECT ANY TABLE counts only while O7_DICTIONARY_ACCESSIBILITY is TRUE; the
// version 7 query below accepts that privilege by itself.
constexpr const char* kPrivilegeSql8 =
    "select /* mirel */ 'YES' from user_sys_privs where privilege = 'SELECT ANY DICTIONARY' OR (privilege = "
    "'SELECT ANY TABLE' and exists (select 1 from v$parameter where name = 'O7_DICTIONARY_ACCESSIBILITY' and "
    "value = 'TRUE'))";
constexpr const char* kRoleSql7 = "select /* mirel */ 'YES' from sys.session_roles where role = 'DBA'";
constexpr const char* kPrivilegeSql7 =
    "select /* mirel */ 'YES' from user_sys_privs where privilege = 'SELECT ANY DICTIONARY' OR privilege = "
    "'SELECT ANY TABLE' ";
constexpr const char* kDomainSql =
    "select /* mirel */ UPPER(value) from sys.v_$parameter where UPPER(name) = 'DB_DOMAIN'";

[[noreturn]] void Fail(const char* method, const char* message, const char* module = kModule) {
    throw exceptions::ExceptionBase(module, "OracleConnection", method, message);
}

// A mutable, terminated copy of a text for the OCI 7 calls, wiped when it goes (it may hold a password).
class CallText {
public:
    explicit CallText(const std::string& value) : bytes_(value.begin(), value.end()) { bytes_.push_back('\0'); }
    ~CallText() { std::fill(bytes_.begin(), bytes_.end(), '\0'); }
    text* get() { return reinterpret_cast<text*>(bytes_.data()); }

private:
    std::vector<char> bytes_;
};

// Oracle's identifier rule: a quoted name keeps its case without the quotes; others are upper-cased.
std::string SchemaOf(const std::string& user) {
    // A text that Unquote changes must have been quoted: "Scott" in quotes stays Scott, while
    // plain scott becomes SCOTT.
    std::string unquoted = Unquote(user);
    return unquoted != user ? unquoted : UpperCase(user);
}

}  // namespace

OracleConnection::OracleConnection(int32_t sessionKind, int32_t mode, const UserInfo& user, void* environment,
                                   void* error, const OCIBase& api)
    : environment_(environment), error_(error), api_(api) {
    // The tests run in order and either argument can decide, so the lower kind wins a conflict:
    // sessionKind 2 with mode 0 gives kOci7, and sessionKind 3 with mode 1 gives kOci8. If nothing
    // matches, kind_ keeps its initial value and the check below judges it before any logon
    // starts.
    if (sessionKind == 1 || mode == 0)
        kind_ = kOci7;
    else if (sessionKind == 2 || mode == 1)
        kind_ = kOci8;
    else if (sessionKind == 3 || mode == 2)
        kind_ = kOci8Created;
    // An attach reference takes precedence over a user name: the session then belongs to the
    // caller, and EndLogon leaves it open.
    loggedOnItself_ = !user.AttachReference() && !user.User().empty();

    if (kind_ != kOci7 && kind_ != kOci8 && kind_ != kOci8Created)
        Fail("OracleConnection", "Invalid connection descriptor.");
    if (loggedOnItself_) {
        if (kind_ == kOci7) {
            statement_ = std::make_unique<O7_Handle>(api_, *this);
            ConnectUsingOCI7(user);
        } else {
            statement_ = std::make_unique<O8_Handle>(api_, *this);
            connectUsingOCI8(user);
        }
        currentSchema_ = SchemaOf(user.User());
    } else if (kind_ == kOci7) {
        // For OCI 7 the reference is itself the logon data area; for OCI 8 it points to an
        // AttachHandles with the environment, error and service context handles.
        lda_ = const_cast<void*>(user.AttachReference());
        statement_ = std::make_unique<O7_Handle>(api_, *this);
    } else if (const void* reference = user.AttachReference()) {
        const auto* handles = static_cast<const AttachHandles*>(reference);
        environment_ = handles->environment;
        error_ = handles->error;
        svc_ = handles->serviceContext;
        statement_ = std::make_unique<O8_Handle>(api_, *this);
    } else {
        statement_ = std::make_unique<O8_Handle>(api_, *this);
    }
    try {
        queryConnectionInfo();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the same teardown
        // is repeated here, in the same order.
        statement_.reset();
        EndLogon();
        throw;
    }
}

OracleConnection::~OracleConnection() {
    // The statement handle was built on this connection, so it goes while the session is still
    // open.
    statement_.reset();
    EndLogon();
}

void OracleConnection::ConnectUsingOCI7(const UserInfo& user) {
    hostDataArea_.reset(new (std::nothrow) unsigned char[OCI7_HDA_SIZE]);
    logonDataArea_.reset(new (std::nothrow) unsigned char[OCI7_CDA_SIZE]);
    if (!hostDataArea_ || !logonDataArea_) {
        hostDataArea_.reset();
        logonDataArea_.reset();
        Fail("ConnectUsingOCI7", "Could not allocate memory using malloc.");
    }
    // olog expects a zeroed host data area. Both areas have to outlive this call, since the
    // session keeps using them until ologof; that is why they are members.
    std::memset(hostDataArea_.get(), 0, OCI7_HDA_SIZE);
    std::memset(logonDataArea_.get(), 0, OCI7_CDA_SIZE);
    lda_ = logonDataArea_.get();
    CallText name(user.User()), password(user.Password()), connect(user.ConnectString());
    auto* lda = static_cast<Lda_Def*>(lda_);
    // A length of -1 tells OCI that the text is null-terminated, which CallText sees to.
    sword result = api_.olog(lda, hostDataArea_.get(), name.get(), -1, password.get(), -1, connect.get(), -1,
                             OCI_LM_DEF);
    if (result != 0) {
        // The code in the logon data area is more exact than the return value, which is used only
        // when rc is 0.
        SetStatus(lda->rc != 0 ? lda->rc : result);
        // The exception is built while lda_ is still set, because getErrorText reads the message
        // through it. Clearing lda_ afterwards means that no logoff is tried for a logon that
        // failed.
        exceptions::OracleException error = MakeOracleException(kModule, "OracleConnection", "ConnectUsingOCI7");
        lda_ = nullptr;
        hostDataArea_.reset();
        logonDataArea_.reset();
        throw error;
    }
}

void OracleConnection::FailOCI8(int32_t status) {
    SetStatus(status);
    // The text is fetched before EndLogon, whose OCI calls share the error handle and could
    // overwrite the record.
    exceptions::OracleException error = MakeOracleException(kModule, "OracleConnection", "connectUsingOCI8");
    EndLogon();
    throw error;
}

void OracleConnection::connectUsingOCI8(const UserInfo& user) {
    // EndLogon returns at once unless this is set, so it must be true before the first FailOCI8.
    loggedOnItself_ = true;
    auto* err = static_cast<OCIError*>(error_);
    int32_t status = OciHandle::Allocate(api_, environment_, OCI_HTYPE_SERVER, server_);
    if (status != OCI_SUCCESS) FailOCI8(status);
    const std::string& connect = user.ConnectString();
    status = api_.OCIServerAttach(static_cast<OCIServer*>(server_.get()), err,
                                  reinterpret_cast<const OraText*>(connect.c_str()),
                                  static_cast<sb4>(connect.size()), OCI_DEFAULT);
    if (status != OCI_SUCCESS) FailOCI8(status);
    // Set only after a successful attach, so that EndLogon detaches only what was attached.
    // sessionBegun_ works the same way for the session.
    attached_ = true;
    status = OciHandle::Allocate(api_, environment_, OCI_HTYPE_SVCCTX, serviceContext_);
    if (status != OCI_SUCCESS) FailOCI8(status);
    svc_ = serviceContext_.get();
    // The service context must know its server before OCISessionBegin can log on through it.
    status = api_.OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, server_.get(), 0, OCI_ATTR_SERVER, err);
    if (status != OCI_SUCCESS) FailOCI8(status);
    status = OciHandle::Allocate(api_, environment_, OCI_HTYPE_SESSION, session_);
    if (status != OCI_SUCCESS) FailOCI8(status);
    // OCI copies both texts during the calls.
    std::string name = user.User(), password = user.Password();
    status = api_.OCIAttrSet(session_.get(), OCI_HTYPE_SESSION, &name[0], static_cast<ub4>(name.size()),
                             OCI_ATTR_USERNAME, err);
    if (status != OCI_SUCCESS) FailOCI8(status);
    status = api_.OCIAttrSet(session_.get(), OCI_HTYPE_SESSION, &password[0], static_cast<ub4>(password.size()),
                             OCI_ATTR_PASSWORD, err);
    // The local copy is blanked before the status is tested, because FailOCI8 throws and would
    // skip a later wipe.
    std::fill(password.begin(), password.end(), '\0');
    if (status != OCI_SUCCESS) FailOCI8(status);
    status = api_.OCISessionBegin(static_cast<OCISvcCtx*>(svc_), err, static_cast<OCISession*>(session_.get()),
                                  OCI_CRED_RDBMS, OCI_DEFAULT);
    if (status != OCI_SUCCESS) FailOCI8(status);
    sessionBegun_ = true;
    // Statements run on the service context, so the session that has just begun must be attached
    // to it before the first query.
    status = api_.OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, session_.get(), 0, OCI_ATTR_SESSION, err);
    if (status != OCI_SUCCESS) FailOCI8(status);
}

void OracleConnection::EndLogon() noexcept {
    if (!loggedOnItself_) return;
    if (kind_ == kOci7) {
        // logonDataArea_ is set only for a logon made here, so ologof never receives a caller's
        // area.
        if (lda_ && logonDataArea_) api_.ologof(static_cast<Lda_Def*>(lda_));
        lda_ = nullptr;
        hostDataArea_.reset();
        logonDataArea_.reset();
        return;
    }
    auto* err = static_cast<OCIError*>(error_);
    // The logon is undone in reverse: the session ends while its service context and server still
    // exist, and the server is detached before its handle is freed. Each flag is cleared once
    // used, so a second call finds nothing left to end.
    if (sessionBegun_)
        api_.OCISessionEnd(static_cast<OCISvcCtx*>(svc_), err, static_cast<OCISession*>(session_.get()),
                           OCI_DEFAULT);
    sessionBegun_ = false;
    session_.reset();
    serviceContext_.reset();
    svc_ = nullptr;
    if (attached_) api_.OCIServerDetach(static_cast<OCIServer*>(server_.get()), err, OCI_DEFAULT);
    attached_ = false;
    server_.reset();
}

void* OracleConnection::getLDAHandle() const {
    // The handle getters are split by call style: this one serves OCI 7 only, and the three below
    // throw for OCI 7. The caller gets the raw pointer, while ownership stays where it was.
    if (kind_ != kOci7) Fail("getLDAHandle", "Invalid oracle version for this function");
    return lda_;
}

void* OracleConnection::getENVHandle() const {
    if (kind_ == kOci7) Fail("getENVHandle", "Invalid oracle version for this function");
    return environment_;
}

void* OracleConnection::getERRHandle() const {
    if (kind_ == kOci7) Fail("getERRHandle", "Invalid oracle version for this function");
    return error_;
}

void* OracleConnection::getSVCHandle() const {
    if (kind_ == kOci7) Fail("getSVCHandle", "Invalid oracle version for this function");
    return svc_;
}

int32_t OracleConnection::getErrorText(std::string& message) {
    char buffer[kErrorTextSize] = {};
    int32_t status = GetStatus();
    if (kind_ == kOci7) {
        // With a logon data area the message is looked up in that connection's context; oermsg
        // needs only the code, which suits the time before a logon.
        if (lda_)
            api_.oerhms(static_cast<Lda_Def*>(lda_), static_cast<sb2>(status), reinterpret_cast<text*>(buffer),
                        static_cast<sword>(sizeof buffer));
        else
            api_.oermsg(static_cast<sb2>(status), reinterpret_cast<text*>(buffer));
    } else if (error_ || environment_) {
        sb4 code = status;  // stays the OCI status when there is no error record to read
        // Reads record 1, the first error. On success code changes from the general OCI status to
        // the Oracle number: a refused password turns OCI_ERROR (-1) into 1017, and that number is
        // stored and returned.
        api_.OCIErrorGet(error_ ? error_ : environment_, 1, nullptr, &code, reinterpret_cast<OraText*>(buffer),
                         sizeof buffer, error_ ? OCI_HTYPE_ERROR : OCI_HTYPE_ENV);
        status = code;
        SetStatus(status);
    } else {
        message = "Error creating Oracle environmental handle";
        return status;
    }
    // The last byte is forced to zero so that a message filling the whole buffer still ends inside
    // it.
    buffer[sizeof buffer - 1] = '\0';
    message.assign(buffer, strnlen(buffer, sizeof buffer));
    return status;
}

exceptions::OracleException OracleConnection::MakeOracleException(const std::string& module,
                                                                  const std::string& className,
                                                                  const std::string& method) {
    std::string message;
    int32_t number = getErrorText(message);
    // The number now lives in the exception, so the status is cleared and the error does not
    // linger on the connection.
    SetStatus(0);
    return exceptions::OracleException(module, className, method, message, number);
}

bool OracleConnection::VersionAtLeast(int32_t a, int32_t b, int32_t c, int32_t d) const {
    return GetVersion().AtLeast(a, b, c, d);
}

bool OracleConnection::VersionWithin(const AppVersion& low, const AppVersion& high) const {
    // Both ends are included, so low equal to high matches exactly that version.
    return low <= GetVersion() && GetVersion() <= high;
}

void OracleConnection::Cancel() {
    if (kind_ == kOci7) {
        // Without a logon data area, or without a service context for OCI 8, there is no call to
        // interrupt and nothing happens.
        if (lda_) api_.obreak(static_cast<Lda_Def*>(lda_));
    } else if (svc_) {
        api_.OCIBreak(svc_, static_cast<OCIError*>(error_));
    }
}

AppVersion OracleConnection::ParseVersion(const std::string& versionText) {
    static const char* const kBeginnings[] = {"7.", "8.", "9.", "10."};
    size_t start = std::string::npos;
    // The earliest match wins, and npos, being the largest size_t, loses to any hit. In
    // "8.1.7.4.0" the text "8." is found at 0 and "7." at 4, so scanning starts at 0 and gives 8,
    // 1, 7, 4; the fifth number is ignored.
    for (const char* beginning : kBeginnings) start = std::min(start, versionText.find(beginning));
    if (start == std::string::npos) Fail("setVersion", "Unsupported Oracle version found");
    int n[4] = {0, 0, 0, 0};
    // Parts that are absent keep their 0, so "9.2" becomes 9.2.0.0.
    if (std::sscanf(versionText.c_str() + start, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) < 1)
        Fail("setVersion", "Error scanning numbers from version string", "AppVersion");
    return AppVersion({n[0], n[1], n[2], n[3]},
                      {"major version number", "minor version number", "major release number", "minor release number"});
}

void OracleConnection::setVersion(const std::string& versionText) { Version() = ParseVersion(versionText); }

int32_t OracleConnection::SingleValueQuery(const char* sql, std::string& value, bool firstRow) {
    Query query(*this, 0, 25);
    query.SetSQL(sql);
    query.Execute(1, false);
    int32_t rows = 0;
    while (!query.IsEOF()) {
        // With firstRow the first value is kept; otherwise each row overwrites it and the last one
        // remains. With no rows value is left as it was, so callers go by the returned count.
        if (!firstRow || rows == 0) value = query.FieldByIndex(0).AnyToString();
        ++rows;
        query.Next();
    }
    return rows;
}

void OracleConnection::queryConnectionInfo() {
    std::string version;
    // Several products can match the pattern, hence the first row is taken; no row at all makes
    // the constructor fail.
    if (SingleValueQuery(kVersionSql, version, true) == 0)
        Fail("queryConnectionInfo", "Could not retrieve Oracle version information.");
    // The version must be stored before VersionAtLeast is asked, since it picks the queries below.
    setVersion(version);
    std::string yes;
    const bool eight = VersionAtLeast(8, 0, 0, 0);
    // Only the row count matters here: a single row proves the role or privilege, and the fetched
    // 'YES' is not looked at.
    roleAccess_ = SingleValueQuery(eight ? kRoleSql8 : kRoleSql7, yes) > 0;
    privilegeAccess_ = SingleValueQuery(eight ? kPrivilegeSql8 : kPrivilegeSql7, yes) > 0;
    // The domain comes from a dictionary view that an ordinary user may not read, so it is queried
    // only once access is established. Otherwise domain_ keeps its earlier value.
    if (roleAccess_ || privilegeAccess_) {
        std::string domain;
        if (SingleValueQuery(kDomainSql, domain) > 0) domain_ = domain;
    }
}

}  // namespace db
