#pragma once
// Database-side retrieval: the stored database settings and the manager that finds a session's
// trace file and reads it line by line through the server-side package korvu_trace_file_io.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "retrieval/trace_naming.h"
#include "trace/reading/line_source.h"

namespace db {
class DBSession;
class DBCommand;
}  // namespace db

// The connection kind and OCI call-set mode that the interface's `ver` selects: mode is the last
// decimal digit, kind the digits before it; a kind of 0 becomes mode + 1.
struct UtlCallSet {
    uint16_t kind;
    uint16_t mode;
};
inline UtlCallSet UtlCallSetFromVer(uint16_t ver) {
    UtlCallSet set{static_cast<uint16_t>(ver / 10), static_cast<uint16_t>(ver % 10)};
    if (set.kind == 0) set.kind = static_cast<uint16_t>(set.mode + 1);
    return set;
}

// The stored settings of a database-side retrieval.
class CUtlConnectInfo {
public:
    virtual ~CUtlConnectInfo() = default;

    // moduleHandle: an Oracle client module already loaded by the host, 0 to load "ociw32.dll";
    // kind: version class of the session (1 = Oracle 7); mode: 0 OCI 7, 1 OCI 8, 2 OCI 8 + OCIEnvCreate.
    virtual void SetConnectInfo(uint32_t moduleHandle, uint16_t kind, uint16_t mode, const std::string& user,
                                const std::string& password, const std::string& connectString) {
        moduleHandle_ = moduleHandle;
        connectionKind_ = kind;
        callSetMode_ = mode;
        userName_ = user;
        password_ = password;
        connectString_ = connectString;
    }
    virtual void SetWorkingDir(const std::string& dir) { workingDir_ = dir; }

    uint32_t GetModuleHandle() const { return moduleHandle_; }
    uint16_t GetConnectionKind() const { return connectionKind_; }
    uint16_t GetCallSetMode() const { return callSetMode_; }
    const std::string& GetUserName() const { return userName_; }
    const std::string& GetPassword() const { return password_; }
    const std::string& GetConnectString() const { return connectString_; }
    const std::string& GetWorkingDir() const { return workingDir_; }

protected:
    uint32_t moduleHandle_ = 0;
    uint16_t connectionKind_ = 0;
    uint16_t callSetMode_ = 0;
    std::string userName_;
    std::string password_;
    std::string connectString_;
    std::string workingDir_;
};

// Lives for one service call. Every failure is an exceptions::ExceptionBase (module "UtlManager",
// class "CUtlManager"); Oracle errors arrive as the access library's OracleException, unchanged.
// The database session has a pool of one connection: while a data stream is open it holds that
// connection, so no other server query or package call may be made until CloseDataStream.
class CUtlManager : public CUtlConnectInfo, public CDatabaseSource {
public:
    static constexpr size_t kLineSize = 1024;     // the package's line output
    static constexpr int32_t kPlatformUnknown = 4;  // GetOsType not run yet (codes: retrieval/trace_naming.h)

    CUtlManager();
    ~CUtlManager() override;
    CUtlManager(const CUtlManager&) = delete;
    CUtlManager& operator=(const CUtlManager&) = delete;

    // Candidate names of the trace file search (general rules n = 1..7, VMS rules n = 1..4).
    virtual std::string MakeTraceFileName(int32_t n, const std::string& pid, const std::string& instance,
                                          int32_t osType) const;
    virtual std::string MakeVmsTraceFileName(int32_t n, const std::string& pid, const std::string& instance,
                                             const std::string& hostName) const;

    // Session and logon. Connect only records the logon: the server is reached by the first query.
    void AttachSession(uint32_t moduleHandle, uint16_t kind, uint16_t mode);
    void OpenSession();  // from the stored module handle, kind and mode
    void Connect(const std::string& user, const std::string& password, const std::string& connectString);
    void ConnectWithStoredInfo();
    void CopyConnectInfo(const CUtlConnectInfo& info);  // all but the working directory

    // Checks of the server.
    void ValidatePlsqlVersion();
    void ValidatePackage();
    bool ValidateFile(const std::string& directory, const std::string& fileName);
    // Finds the session's trace file in udump; returns the bare file name.
    std::string CreateUtlFileName(const std::string& udump, const std::string& pid, const std::string& instance);

    // The line source of the trace parser: the lines after the last one holding `marker`.
    void OpenDataStream(const std::string& fileName, const std::string& marker) override;
    const char* ReadLine() override;
    void CloseDataStream() override;

    // Server queries; their results are kept in the manager (see the accessors below).
    void GetUserDumpDest();
    void GetInstanceName();
    void GetOracleVersion();
    void GetPlsqlVersion();
    void GetSessionProcessId(int32_t sid, int32_t serial);
    int32_t GetOsType();
    std::string GetHostName();

    const std::string& UserDumpDest() const { return userDumpDest_; }
    const std::string& InstanceName() const { return instanceName_; }
    const std::string& SessionProcessId() const { return processId_; }
    const std::string& TraceFileName() const { return traceFileName_; }
    const std::array<uint16_t, 5>& OracleVersion() const { return oracleVersion_; }
    const std::array<uint16_t, 5>& PlsqlVersion() const { return plsqlVersion_; }
    int32_t OsType() const { return osType_; }

protected:
    // Every package call runs on a command made here (a seam for tests of the package's answers).
    virtual std::unique_ptr<db::DBCommand> NewCommand(db::DBSession& session);

private:
    db::DBSession& Session(const char* method);
    void CreateSession();
    std::string QuerySingleValue(const std::string& sql, const char* failMessage);

    // Bound by address to the package calls; declared before the session and the command so that
    // they outlive both.
    int32_t result_ = 0;
    int32_t length_ = 0;
    char lineBuffer_[kLineSize + 2] = {};

    std::string processId_;
    std::array<uint16_t, 5> oracleVersion_{};
    std::array<uint16_t, 5> plsqlVersion_{};
    std::string traceFileName_;
    std::string instanceName_;
    int32_t osType_ = kPlatformUnknown;
    std::string userDumpDest_;

    // Destroyed in reverse order: the read command (and its lease) before the session.
    std::unique_ptr<db::DBSession> session_;
    std::unique_ptr<db::DBCommand> readCommand_;
};
