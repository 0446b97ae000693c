#pragma once
// File-share retrieval: the stored share settings and the manager that reads the dump directory
// through a client-side path (a share such as \\server\share\udump, or a mounted directory).
// All failures are exceptions::ExceptionBase with module "NfsManager".

#include <cstdint>
#include <string>

// Name of the listing file written into the working directory.
constexpr const char* kNfsListingFileName = "NfsTraceFileList.txt";

class CNfsConnectInfo {
public:
    virtual ~CNfsConnectInfo() = default;
    // Stores the qualified trace path (the dump directory as seen from here) as given.
    virtual void SetConnectInfo(const std::string& path) { tracePath_ = path; }
    // Stores the working directory as given.
    virtual void SetWorkingDir(const std::string& dir) { workingDir_ = dir; }
    virtual const std::string& GetTracePath() const { return tracePath_; }
    const std::string& GetWorkingDir() const { return workingDir_; }

protected:
    std::string tracePath_, workingDir_;
};

// The path of the trace file `name` on the share: the trace path, "\\" and the name. A name that
// is not a bare file name could reach outside the dump directory ("..\\x.trc"), so it gives the
// empty path, which every open refuses with its own message.
std::string ShareTraceFilePath(const std::string& tracePath, const std::string& name);

class CNfsManager {
public:
    CNfsManager() = default;
    virtual ~CNfsManager() = default;
    CNfsManager(const CNfsManager&) = delete;
    CNfsManager& operator=(const CNfsManager&) = delete;

    // Takes the trace path of the settings (not their working directory).
    virtual void CopyConnectInfo(const CNfsConnectInfo& settings);
    // Stores the trace path as given (an empty one fails later, at the lookup).
    virtual void SetConnectInfo(const std::string& path);
    // As above; a null path fails with "NFS qualified trace path is empty!" and changes nothing.
    virtual void SetConnectInfo(const char* path);

    // Writes the listing file (working directory + "NfsTraceFileList.txt") of the entries of the
    // trace path matching `pattern` (a bare name pattern such as "*.trc"): style 0 one name per
    // line, any other style size, local date and name. Written in text mode (CR LF line ends).
    virtual void GetTraceFileList(uint16_t listStyle, const std::string& pattern);

    // Stores `dir` followed by "\\", so that file names can be appended; an empty `dir` stays
    // empty, meaning the process's current directory.
    virtual void SetWorkingDir(const std::string& dir);
    virtual std::string GetTracePath() const { return tracePath_; }
    virtual std::string GetWorkingDir() const { return workingDir_; }

    // Finds the trace file of a server process id among the trace path's "*<pid>*.trc" entries
    // by the PID selection rule; writes its bare name into `name` and returns its size, which
    // must fit a start offset (below 2 GiB). On a failed selection `name` holds the last name
    // examined.
    virtual uint32_t GetTraceFileNameFromPID(const std::string& pid, std::string& name);

    // Copies the trace file `fileName` (a bare name) from the trace path to the working
    // directory under the same name, replacing an existing copy only once the new one is
    // complete. Fails with "NFS failed to copy trace file!".
    virtual void CopyTraceFile(const std::string& fileName) const;

    // The open flag: set while an incremental file-share parse session uses this manager.
    virtual void SetOpen(bool open) { open_ = open; }
    virtual bool IsOpen() const { return open_; }
    virtual void MarkOpen() { open_ = true; }
    virtual void MarkClosed() { open_ = false; }

protected:
    std::string tracePath_;
    std::string workingDir_;
    bool open_ = false;
};
