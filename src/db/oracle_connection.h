#pragma once
// One logon to an Oracle database through the OCI 7 or the OCI 8 calls, with its statement handle,
// the server version read right after the logon, and the user's dictionary privileges.

#include <cstdint>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/oci_handle.h"
#include "exceptions/exceptions.h"

namespace db {

class OCIBase;
class StatementHandle;
class UserInfo;

class OracleConnection : public Connection {
public:
    static constexpr int32_t kOci7 = 1;
    static constexpr int32_t kOci8 = 2;
    static constexpr int32_t kOci8Created = 3;  // OCI 8 with an environment from OCIEnvCreate

    // sessionKind and mode decide the call set; environment and error are the session's OCI 8
    // handles (null for OCI 7), not owned. Logs on (or adopts the user information's handles), then
    // reads the version and privileges. A refused logon raises OracleException.
    OracleConnection(int32_t sessionKind, int32_t mode, const UserInfo& user, void* environment, void* error,
                     const OCIBase& api);
    ~OracleConnection() override;  // deletes the statement handle, then ends its own logon

    void* getLDAHandle() const;  // OCI 7 only
    void* getENVHandle() const;  // OCI 8 only
    void* getERRHandle() const;  // OCI 8 only
    void* getSVCHandle() const;  // OCI 8 only
    // The last error's text and number (for OCI 8 the number read back from OCI).
    int32_t getErrorText(std::string& text);
    StatementHandle& Statement() { return *statement_; }
    bool HasDictionaryAccess() const { return roleAccess_ || privilegeAccess_; }
    const std::string& DatabaseDomain() const { return domain_; }
    bool VersionAtLeast(int32_t a, int32_t b, int32_t c, int32_t d) const;
    bool VersionWithin(const AppVersion& low, const AppVersion& high) const;
    // Interrupts the running call.
    void Cancel();
    const std::string& WantedSchema() const { return wantedSchema_; }
    const std::string& CurrentSchema() const { return currentSchema_; }

    int32_t ConnectionKind() const { return kind_; }
    bool HasRoleAccess() const { return roleAccess_; }
    bool HasPrivilegeAccess() const { return privilegeAccess_; }

    // Parses a version text from its first "7.", "8.", "9." or "10." into four numbers.
    void setVersion(const std::string& text);
    // The same parse, as a value: "9.2.0.1.0" gives 9, 2, 0, 1; "8.1.7" gives 8, 1, 7, 0.
    static AppVersion ParseVersion(const std::string& text);
    void queryConnectionInfo();

    // The OracleException for the last error: its text and number; the status is reset to 0.
    exceptions::OracleException MakeOracleException(const std::string& module, const std::string& className,
                                                     const std::string& method);

private:
    void ConnectUsingOCI7(const UserInfo& user);
    void connectUsingOCI8(const UserInfo& user);
    [[noreturn]] void FailOCI8(int32_t status);
    void EndLogon() noexcept;
    // Runs a query and returns its row count; `value` gets column 0 of the last (or first) row as text.
    int32_t SingleValueQuery(const char* sql, std::string& value, bool firstRow = false);

    OciHandle session_;
    OciHandle server_;
    int32_t kind_ = 0;
    bool loggedOnItself_ = false;
    void* environment_ = nullptr;  // OCI 8 environment (the session's or adopted)
    void* error_ = nullptr;        // OCI 8 error handle (the session's or adopted)
    std::unique_ptr<unsigned char[]> hostDataArea_;   // OCI 7, owned when logged on itself
    std::unique_ptr<unsigned char[]> logonDataArea_;  // OCI 7, owned when logged on itself
    void* lda_ = nullptr;                             // OCI 7 logon data area in use
    OciHandle serviceContext_;
    void* svc_ = nullptr;  // service context in use
    std::unique_ptr<StatementHandle> statement_;
    std::string wantedSchema_;
    std::string currentSchema_;
    const OCIBase& api_;
    bool roleAccess_ = false;
    bool privilegeAccess_ = false;
    std::string domain_;
    bool attached_ = false;
    bool sessionBegun_ = false;
};

}  // namespace db
