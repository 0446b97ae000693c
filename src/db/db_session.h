#pragma once
// One logon (user, password, connect string) to one Oracle database: the OCI entry points, the OCI 8
// environment, and a pool of connections that statements lease for their lifetime.

#include <cstdint>
#include <memory>
#include <string>

#include "db/app_version.h"
#include "db/connection_pool.h"
#include "db/oci_handle.h"
#include "platform/sync/sync.h"

namespace db {

class OCIBase;
class OracleConnection;

// Handles opened by someone else, for a connection that adopts them instead of logging on.
struct AttachHandles {
    void* environment = nullptr;
    void* error = nullptr;
    void* serviceContext = nullptr;
};

// The logon. The password is kept only to be handed to OCI; nothing prints or reports it.
class UserInfo {
public:
    UserInfo(std::string user, std::string password, std::string connectString)
        : user_(std::move(user)), password_(std::move(password)), connect_(std::move(connectString)) {}
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& ConnectString() const { return connect_; }
    bool SameAs(const std::string& user, const std::string& password, const std::string& connect) const {
        return user == user_ && password == password_ && connect == connect_;
    }
    // For kinds 2 and 3 an AttachHandles record; for kind 1 the logon data area itself. Null by default.
    const void* AttachReference() const { return attach_; }
    void SetAttachReference(const void* reference) { attach_ = reference; }

private:
    std::string user_;
    std::string password_;
    std::string connect_;
    const void* attach_ = nullptr;
};

class DBSession {
public:
    static constexpr int32_t kOracle = 1;

    // databaseType 1 (Oracle) binds the entry points from `module` in `mode` (raises as OCIBase does).
    // kind: the caller's version class, 1 meaning Oracle 7.
    DBSession(int32_t databaseType, int32_t kind, uint32_t module, int32_t mode, bool threadSafe);
    ~DBSession();
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;

    // Records the logon and creates the environment. The same credentials again change nothing;
    // other ones close every connection first. No logon happens until the first lease.
    void Connect(const std::string& user, const std::string& password, const std::string& connectString);
    // A leased connection; the first one is created (and logged on) here. Waits, polling every
    // 100 ms, while the pool is at its limit and every connection is leased.
    OracleConnection& RequestConnection();
    void ReleaseConnection(OracleConnection& connection);
    void ReleaseAllConnections();

    // Raises the OracleException for an OCI 8 status, with the text of the session's first error record.
    [[noreturn]] void throwOracleError(int32_t status, const std::string& module, const std::string& className,
                                       const std::string& method) const;

    void SetPoolLimit(uint32_t limit) { pool_.SetLimit(limit); }
    size_t PoolSize() const { return pool_.Size(); }

    int32_t Kind() const { return kind_; }
    // Copy of the first leased connection's version; null until then.
    const AppVersion* ServerVersion() const { return serverVersion_.get(); }
    void* EnvironmentHandle() const { return environment_.get(); }

private:
    void InitEnvironment();
    std::unique_ptr<Connection> Connect(bool first);
    bool MayCreateConnection() const;

    platform::sync::CriticalSection guard_;
    int32_t databaseType_;
    int32_t kind_;
    std::unique_ptr<OCIBase> api_;
    OciHandle environment_;
    OciHandle error_;
    bool threadSafe_;
    std::unique_ptr<UserInfo> userInfo_;
    std::unique_ptr<AppVersion> serverVersion_;
    ConnectionPool pool_;  // last: its connections go before the environment and the entry points
};

}  // namespace db
