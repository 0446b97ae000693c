#pragma once
// FTP retrieval: the stored FTP settings and the manager that reads the server's dump directory
// over FTP: logon and change to the trace directory, listings into local files, the trace file
// of a server process id, whole-file transfers into the working directory, and a line stream
// over a remote file that the trace parser reads from. One FTP session per manager.
// All failures are exceptions::ExceptionBase with module "FtpManager".
//
// Local files receive the data exactly as the server sends them in ASCII type, whose line ends
// are CR LF: the on-disk form of this system's text files, which it reads back in text mode.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/ftp/ftp_client.h"
#include "trace/reading/line_source.h"

// Listing files written into the working directory.
constexpr const char* kFtpListingFileName = "FtpTraceFileList.txt";
constexpr const char* kFtpPidListingFileName = "FtpTraceFileListPID.txt";

class CFtpConnectInfo {
public:
    virtual ~CFtpConnectInfo() = default;
    // Stores the four as given; nothing is checked here.
    virtual void SetConnectInfo(const std::string& host, const std::string& user, const std::string& password,
                                const std::string& traceDir) {
        host_ = host;
        user_ = user;
        password_ = password;
        traceDir_ = traceDir;
    }
    virtual void SetWorkingDir(const std::string& dir) { workingDir_ = dir; }
    virtual const std::string& GetWorkingDir() const { return workingDir_; }

    // host may be "host:port" (default port 21).
    const std::string& GetHostName() const { return host_; }
    const std::string& GetUserName() const { return user_; }
    const std::string& GetPassword() const { return password_; }
    const std::string& GetTraceDirectory() const { return traceDir_; }

protected:
    std::string host_, user_, password_, traceDir_, workingDir_;
};

class CFtpManager : public CStreamSource {
public:
    static constexpr uint32_t kReceiveBufferSize = 4096;
    // A stream line longer than this is returned in pieces of this many bytes, each with "\n".
    static constexpr size_t kMaxStreamLine = 1 << 20;

    // Starts the FTP client ("FTP failed to initialize!"). Every network wait of the session ends
    // after `timeout` (30 s by default).
    CFtpManager();
    explicit CFtpManager(std::chrono::milliseconds timeout);
    // Releases the client, which closes what is still open without waiting for the server. A
    // failure of the release is dropped here: UnInit reports it to callers who want it.
    ~CFtpManager() override;
    CFtpManager(const CFtpManager&) = delete;
    CFtpManager& operator=(const CFtpManager&) = delete;

    // The capacity asked for on the next read of the stream, or the count the last read received.
    virtual uint32_t GetReceiveLength() const;
    // Transfers the remote file (a bare name) in ASCII type into the working directory under the
    // same name; an existing file is replaced only by a complete transfer.
    virtual void RetrieveFile(const std::string& fileName);
    // Logs on and changes to the trace directory.
    virtual void Init();
    // Ends the FTP session (QUIT, else a local close).
    virtual void Close();
    // Starts a binary retrieval of the remote file from the offset; a server that refuses the
    // restart gets the file from its start, and the first offset bytes are skipped here.
    void OpenDataStream(const std::string& fileName, int32_t offset) override;
    void CloseDataStream() override;
    // The next line of the stream with its "\n" (a CR before it stays), or nullptr at the end of
    // the data or on an error; a last piece without a line feed is not returned. NUL bytes in the
    // data are dropped, the bytes around them kept. A stream that comes slower than the client's
    // rate floor fails here with a message of its own, so that it never passes for a whole trace.
    const char* ReadLine() override;
    // Takes host, user, password and trace directory (not the working directory).
    virtual void CopyConnectInfo(const CFtpConnectInfo& settings);
    // Any null argument: "Invalid FTP connection information!". Empty texts are accepted.
    virtual void SetConnectInfo(const char* host, const char* user, const char* password, const char* traceDir);
    // As above, for texts that cannot be null.
    virtual void SetConnectInfo(const std::string& host, const std::string& user, const std::string& password,
                                const std::string& traceDir);
    virtual bool IsLoggedOn() const;
    // Stores dir followed by "\\", so that file names can be appended.
    virtual void SetWorkingDir(const std::string& dir);
    virtual const std::string& GetWorkingDir() const;
    // Style 0: name listing (NLST), 1: long listing (LIST) of the pattern into the working
    // directory's "FtpTraceFileList.txt"; any other style does nothing.
    virtual void GetFileList(uint16_t listStyle, const std::string& pattern);
    // The size the server announces for the file, else its SIZE answer (0 when neither can be
    // read). With a stream open, the size announced for that stream.
    virtual uint32_t GetRemoteFileSize(const std::string& fileName);
    // Finds the trace file of a server process id among the names listed for "*<pid>*.trc" (into
    // "FtpTraceFileListPID.txt") by the PID selection rule; names that could not stand in a
    // command are passed over. Writes it into fileName and returns its size (as GetRemoteFileSize
    // learns it), which must be known and fit a start offset (below 2 GiB). On failure fileName
    // may hold the last name examined.
    virtual uint32_t GetTraceFileNameFromPID(const std::string& pid, std::string& fileName);
    virtual void SetInTraceDirectory(bool inTraceDirectory);
    virtual bool IsInTraceDirectory() const;

    // Releases the FTP client now: "FTP failed to release!" when that fails (also when it was
    // released before).
    void UnInit();

private:
    std::string LocalPath(const std::string& name) const;
    platform::ftp::FtpStatus ReceiveIntoBuffer(uint32_t capacity);
    // The file's size: the one its retrieval announces, else the server's SIZE answer. False
    // when neither can be read.
    bool LookUpFileSize(const std::string& fileName, uint64_t& size);
    void AppendReceived();

    char receiveBuffer_[kReceiveBufferSize] = {};
    uint32_t receiveLength_ = kReceiveBufferSize;
    std::string accumulator_;
    std::string currentLine_;
    std::string host_, user_, password_, traceDir_;
    std::string workingDir_;
    bool loggedOn_ = false;
    bool inTraceDirectory_ = false;
    bool dataStream_ = false;
    platform::ftp::FtpClient client_;
};
