/*
 * Records a logon, prepares the OCI environment for it and leases connections from a pool that
 * calls back into the session to make them. The public Connect stores the credentials and builds
 * the environment; RequestConnection later asks the pool, whose factory passes both to a new
 * OracleConnection. guard_ serialises these calls and the releases, as the pool has no lock of its
 * own. Connections are given the environment and error handles, so they are released before a new
 * logon replaces those.
 */
#include "db/db_session.h"

#include <cstring>

#include "db/oci_base.h"
#include "db/oracle_connection.h"
#include "exceptions/exceptions.h"

namespace db {
namespace {
constexpr size_t kErrorTextSize = 1000;
}

// For a type other than kOracle api_ stays null: InitEnvironment then does nothing and the pool's
// factory raises.
DBSession::DBSession(int32_t databaseType, int32_t kind, uint32_t module, int32_t mode, bool threadSafe)
    : databaseType_(databaseType),
      kind_(kind),
      api_(databaseType == kOracle ? std::make_unique<OCIBase>(module, mode) : nullptr),
      threadSafe_(threadSafe),
      pool_([this](bool first) { return Connect(first); }, [this] { return MayCreateConnection(); }) {}

DBSession::~DBSession() { pool_.ReleaseAll(); }

void DBSession::InitEnvironment() {
    if (!api_) return;
    // Kind 1 and an api_ mode of 0 do without handles and call opinit instead.
    if (kind_ != 1 && api_->Mode() != 0) {
        const ub4 mode = threadSafe_ ? OCI_THREADED : OCI_DEFAULT;
        // The error handle goes first, because OCI frees child handles together with their
        // environment.
        error_.reset();
        environment_.reset();
        OCIEnv* env = nullptr;
        sword status;
        // Where OCIEnvCreate is not bound, the older pair does its work, and the threading mode
        // goes to OCIInitialize.
        if (api_->OCIEnvCreate) {
            status = api_->OCIEnvCreate(&env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        } else {
            status = api_->OCIInitialize(mode, nullptr, nullptr, nullptr, nullptr);
            if (status == OCI_SUCCESS) status = api_->OCIEnvInit(&env, OCI_DEFAULT, 0, nullptr);
        }
        // Stored before the status is tested: a failed creation can still yield a handle, which
        // throwOracleError reads the message from and OciHandle owns.
        if (env) environment_ = OciHandle(api_.get(), env, OCI_HTYPE_ENV);
        if (status != OCI_SUCCESS) throwOracleError(status, "DBSession", "DBSession", "InitEnvironment");
        status = OciHandle::Allocate(*api_, environment_.get(), OCI_HTYPE_ERROR, error_);
        if (status != OCI_SUCCESS) throwOracleError(status, "DBSession", "DBSession", "InitEnvironment");
    } else if (api_->opinit(OCI_EV_TSF) != 0) {
        throw exceptions::ExceptionBase("DBSession", "DBSession", "InitEnvironment", "opinit returned an error");
    }
}

void DBSession::Connect(const std::string& user, const std::string& password, const std::string& connectString) {
    platform::sync::CriticalSectionGuard lock(guard_);
    if (userInfo_ && userInfo_->SameAs(user, password, connectString)) return;
    if (userInfo_) {
        pool_.ReleaseAll();
        userInfo_.reset();
    }
    userInfo_ = std::make_unique<UserInfo>(user, password, connectString);
    InitEnvironment();
}

// Asked for connections after the first, so a session with attached handles or an empty user name
// stays at one.
bool DBSession::MayCreateConnection() const {
    return userInfo_ && !userInfo_->AttachReference() && !userInfo_->User().empty();
}

std::unique_ptr<Connection> DBSession::Connect(bool /*first*/) {
    if (!userInfo_)
        throw exceptions::ExceptionBase("DBSession", "DBSession", "Connect", "The user information has not been set");
    if (databaseType_ != kOracle || !api_)
        throw exceptions::ExceptionBase("DBSession", "DBSession", "Connect", "Only Oracle databases are supported");
    return std::make_unique<OracleConnection>(kind_, api_->Mode(), *userInfo_, environment_.get(), error_.get(),
                                              *api_);
}

OracleConnection& DBSession::RequestConnection() {
    platform::sync::CriticalSectionGuard lock(guard_);
    // The pool holds only connections that this session made, all of them OracleConnections.
    OracleConnection& connection = static_cast<OracleConnection&>(pool_.Request());
    if (!serverVersion_) serverVersion_ = std::make_unique<AppVersion>(connection.GetVersion());
    return connection;
}

void DBSession::ReleaseConnection(OracleConnection& connection) {
    platform::sync::CriticalSectionGuard lock(guard_);
    pool_.Release(connection);
}

void DBSession::ReleaseAllConnections() {
    platform::sync::CriticalSectionGuard lock(guard_);
    pool_.ReleaseAll();
}

// Reads from the error handle or, while InitEnvironment has none yet, from the environment; the
// handle type passed must match. With neither, the fixed text is used.
void DBSession::throwOracleError(int32_t status, const std::string& module, const std::string& className,
                                 const std::string& method) const {
    if (kind_ == 1)
        throw exceptions::ExceptionBase("DBSession", "DBSession", "throwOracleError",
                                        "This function should not be called when connected to an Oracle 7 database.");
    std::string text = "Error creating Oracle environmental handle";
    void* handle = error_ ? error_.get() : environment_.get();
    if (handle && api_ && api_->OCIErrorGet) {
        char buffer[kErrorTextSize] = {};
        sb4 code = 0;
        api_->OCIErrorGet(handle, 1, nullptr, &code, reinterpret_cast<OraText*>(buffer), sizeof buffer,
                          error_ ? OCI_HTYPE_ERROR : OCI_HTYPE_ENV);
        // strnlen bounds the text even if the buffer was filled without a terminator.
        text.assign(buffer, strnlen(buffer, sizeof buffer));
    }
    throw exceptions::OracleException(module, className, method, text, status);
}

}  // namespace db
