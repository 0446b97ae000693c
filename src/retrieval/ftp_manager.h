#pragma once
// FTP retrieval: the stored FTP settings and the manager that reads the dump directory over FTP.
// (The manager is filled in with the FTP retrieval work.)

#include <string>

class CFtpConnectInfo {
public:
    virtual ~CFtpConnectInfo() = default;
    virtual void SetConnectInfo(const std::string& host, const std::string& user, const std::string& password,
                                const std::string& traceDir) {
        host_ = host; user_ = user; password_ = password; traceDir_ = traceDir;
    }
    virtual void SetWorkingDir(const std::string& dir) { workingDir_ = dir; }
    virtual const std::string& GetWorkingDir() const { return workingDir_; }

protected:
    std::string host_, user_, password_, traceDir_, workingDir_;
};

class CFtpManager {
public:
    virtual ~CFtpManager() = default;
};
