#pragma once
// An FTP client (RFC 959) for one session at a time: logon, directory change, listings and
// retrievals into local files, and a retrieval kept open for reading piece by piece. Every call
// completes before it returns. Data connections are active ("PORT"); a data connection is only
// accepted from the address of the server of the control connection.
//
// Every wait (connect, reply, accept, receive, send) ends after the time-out; a time-out or a
// server that stops speaking the protocol closes the session locally, so later calls fail at
// once instead of waiting again. The data of a transfer must arrive at 1 KiB/s or more, averaged
// over one time-out window of waiting (a low-speed limit): a slower or stalled transfer fails
// with TooSlow once that window is over, and the session is closed locally. Text that would go into a command (user, password, directory,
// pattern, file name) must not contain CR, LF or NUL: such a call fails and sends nothing.
// The password is sent once and kept nowhere.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
namespace ftp {

enum class FtpStatus : int {
    Ok = 0,
    NotStarted = 1,        // Start was not called, or Release was
    InvalidArgument = 2,   // text with CR, LF or NUL, or a bad host name / port
    NotConnected = 3,      // no session, or no open data connection
    EndOfData = 4,         // Receive: the server has closed the data connection
    AlreadyStarted = 5,
    ConnectFailed = 6,     // host unknown or unreachable
    TimedOut = 7,
    ConnectionLost = 8,    // the server closed or reset a connection
    Refused = 9,           // the server answered with a reply that means failure
    ProtocolError = 10,    // the server sent something that is no FTP reply
    DataConnectionFailed = 11,
    LocalFileError = 12,
    TooSlow = 13,          // a transfer's data came slower than the floor for a whole time-out window
};

const char* StatusText(FtpStatus status);

class FtpClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit FtpClient(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~FtpClient();  // closes whatever is still open, without a command
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Prepares the client for a session / frees it (closing connections locally).
    FtpStatus Start();
    FtpStatus Release();
    // Calls always complete before they return; kept so callers can state the mode they need.
    FtpStatus SetSynchronousMode();

    // hostAndPort: "host" or "host:port" (default port 21). Accepts the greeting 220 (after a
    // 110 or 120 first, the 220 that follows), sends USER, and on 331 PASS; logged on only on
    // 230. Any other outcome (332 account request included) closes the connection.
    FtpStatus Logon(const std::string& hostAndPort, const std::string& user, const std::string& password);
    // CWD, answered with 200 or 250.
    FtpStatus ChangeDirectory(const std::string& path);
    // TYPE A, then LIST or NLST with the pattern; everything the data connection delivers is
    // written unchanged into the local file, replaced as RetrieveToFile replaces it.
    FtpStatus ListToFile(const std::string& pattern, const std::string& localPath, bool longListing);
    // TYPE A, RETR; the data are written unchanged into a new version of localPath (a
    // platform::ReplacingFile) that replaces it only when the transfer completed, so a failure
    // keeps an existing file.
    FtpStatus RetrieveToFile(const std::string& name, const std::string& localPath);

    // TYPE I, REST offset when offset > 0 (a 3xx reply required), RETR (150 or 125 required);
    // leaves the data connection open for Receive.
    FtpStatus OpenDataConnection(const std::string& name, int64_t offset);
    // Reads up to length bytes; length is set to the count read. EndOfData once the server has
    // closed the data connection.
    FtpStatus Receive(char* buffer, uint32_t& length);
    // Closes the data connection and reads the transfer's final reply, which must be 226 or 250.
    FtpStatus CloseDataConnection();
    // Ends an open retrieval that will not be read: the data connection is closed and the
    // transfer's final reply, whatever it is, is read, so the session goes on. Commands sent while
    // a retrieval is open do the same first.
    FtpStatus AbandonDataConnection();
    bool HasDataConnection() const;
    // The number before " bytes" in the last 150 or 125 reply, 0 when there was none.
    uint32_t AnnouncedSize() const;
    // The same number whole; false when the reply held none that can be read.
    bool AnnouncedFileSize(uint64_t& size) const;
    // TYPE I, then SIZE (RFC 3659), which must be answered 213 with a number.
    FtpStatus FileSize(const std::string& name, uint64_t& size);

    // QUIT (200, 220 or 221 expected), then closes the connections.
    FtpStatus Quit();
    // Closes the connections without a command.
    FtpStatus CloseLocal();
    bool IsConnected() const;

    // The last reply received (for diagnostics), or "" before the first.
    const std::string& LastReplyText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ftp
}  // namespace platform
