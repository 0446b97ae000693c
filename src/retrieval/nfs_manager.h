#pragma once
// File-share retrieval: the stored share settings and the manager that reads the dump directory
// through a client-side path. (The manager is filled in with the file-share retrieval work.)

#include <string>

class CNfsConnectInfo {
public:
    virtual ~CNfsConnectInfo() = default;
    virtual void SetConnectInfo(const std::string& path) { tracePath_ = path; }
    virtual void SetWorkingDir(const std::string& dir) { workingDir_ = dir; }
    const std::string& GetTracePath() const { return tracePath_; }

protected:
    std::string tracePath_, workingDir_;
};

class CNfsManager {
public:
    virtual ~CNfsManager() = default;
};
