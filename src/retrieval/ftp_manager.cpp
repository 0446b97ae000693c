#include "retrieval/ftp_manager.h"

#include <algorithm>
#include <vector>

#include "exceptions/exceptions.h"
#include "platform/files/paths.h"
#include "platform/files/textfile.h"
#include "platform/ftp/ftp_reply.h"
#include "retrieval/trace_naming.h"

using platform::ftp::FtpStatus;

namespace {

constexpr const char* kModule = "FtpManager";
constexpr const char* kOpenStreamFailed = "FTP failed to open data stream connection!";

[[noreturn]] void Fail(const char* className, const char* method, const char* message) {
    throw exceptions::ExceptionBase(kModule, className, method, message);
}

}  // namespace

CFtpManager::CFtpManager() : CFtpManager(platform::ftp::FtpClient::kDefaultTimeout) {}

CFtpManager::CFtpManager(std::chrono::milliseconds timeout) : client_(timeout) {
    if (client_.Start() != FtpStatus::Ok) Fail("CFtpManager::Init", "FtpInit", "FTP failed to initialize!");
}

CFtpManager::~CFtpManager() {
    try {
        UnInit();
    } catch (const exceptions::ExceptionBase&) {
        // Nothing is left to free, and a destructor may be running because of another failure.
    }
}

void CFtpManager::UnInit() {
    if (client_.Release() != FtpStatus::Ok) Fail("FtpManger::UnInit", "FtpRelease", "FTP failed to release!");
}

uint32_t CFtpManager::GetReceiveLength() const { return receiveLength_; }

std::string CFtpManager::LocalPath(const std::string& name) const { return platform::JoinPath(workingDir_, name); }

void CFtpManager::RetrieveFile(const std::string& fileName) {
    // The name becomes a local path: only a file of the trace directory, into the working directory.
    if (!IsBareFileName(fileName) || client_.RetrieveToFile(fileName, LocalPath(fileName)) != FtpStatus::Ok) {
        Fail("CFtpManager::RetrieveFile", "FtpOpenDataConnection", "FTP failed to retrieve file.");
    }
}

void CFtpManager::Init() {
    if (host_.empty() || user_.empty() || password_.empty() || traceDir_.empty()) {
        Fail("FtpManger", "Init", "hostname/username/password/udump, one of them is empty!");
    }
    if (client_.SetSynchronousMode() != FtpStatus::Ok ||
        client_.Logon(host_, user_, password_) != FtpStatus::Ok) {
        Fail("FtpManger", "Init", "FTP failed to logon with the given info! Check ftp hostname/username/password.");
    }
    loggedOn_ = true;
    if (client_.ChangeDirectory(traceDir_) != FtpStatus::Ok) {
        Fail("FtpManger", "Init", "FTP failed to change to trace directory! Check FTP qualified trace path.");
    }
    inTraceDirectory_ = true;
}

void CFtpManager::Close() {
    bool closed = client_.Quit() == FtpStatus::Ok || client_.CloseLocal() == FtpStatus::Ok;
    loggedOn_ = false;
    inTraceDirectory_ = false;
    if (!closed) Fail("CFtpManager::RetrieveFile", "FtpCloseDataConnection", "FTP failed to close connection");
}

FtpStatus CFtpManager::ReceiveIntoBuffer(uint32_t capacity) {
    receiveLength_ = std::min(capacity, kReceiveBufferSize);
    return client_.Receive(receiveBuffer_, receiveLength_);
}

void CFtpManager::OpenDataStream(const std::string& fileName, int32_t offset) {
    // What an earlier stream left unread must not become part of this one.
    accumulator_.clear();
    if (client_.OpenDataConnection(fileName, offset) != FtpStatus::Ok) {
        // For example a server that refuses REST: read from the start and skip to the offset.
        if (client_.OpenDataConnection(fileName, 0) != FtpStatus::Ok) {
            Fail("CFtpManager::OpenDataStream", "FtpOpenDataConnection", kOpenStreamFailed);
        }
        uint32_t toSkip = offset > 0 ? static_cast<uint32_t>(offset) : 0;
        FtpStatus status = FtpStatus::Ok;
        while (toSkip > 0 && (status = ReceiveIntoBuffer(toSkip)) == FtpStatus::Ok) toSkip -= receiveLength_;
        // A skip that the rate floor ended has closed the session: there is no stream to read.
        if (status == FtpStatus::TooSlow) Fail("CFtpManager::OpenDataStream", "FtpOpenDataConnection", kOpenStreamFailed);
    }
    dataStream_ = true;
}

void CFtpManager::CloseDataStream() {
    FtpStatus status = client_.CloseDataConnection();
    dataStream_ = false;  // the data connection is gone either way
    if (status != FtpStatus::Ok) {
        Fail("CFtpManager::RetrieveFile", "FtpCloseDataConnection", "FTP failed to close Data connection");
    }
}

void CFtpManager::AppendReceived() {
    // A NUL byte would cut the line short for the reader; drop it and keep what follows.
    const char* end = receiveBuffer_ + receiveLength_;
    for (const char* p = receiveBuffer_; p < end;) {
        const char* nul = std::find(p, end, '\0');
        accumulator_.append(p, nul);
        p = nul == end ? end : nul + 1;
    }
}

const char* CFtpManager::ReadLine() {
    size_t cut = accumulator_.find('\n');
    while (cut == std::string::npos) {
        if (accumulator_.size() >= kMaxStreamLine) break;
        const FtpStatus status = ReceiveIntoBuffer(kReceiveBufferSize);
        // A transfer ended for its speed is no end of the trace: the reader must not take the
        // lines so far for all of them.
        if (status == FtpStatus::TooSlow) {
            Fail("CFtpManager::ReadLine", "FtpRecvDataConnection",
                 "FTP data stream ended: the server sent less than 1 KiB/s or stopped sending!");
        }
        if (status != FtpStatus::Ok) return nullptr;
        size_t searched = accumulator_.size();
        AppendReceived();
        cut = accumulator_.find('\n', searched);
    }
    if (cut == std::string::npos || cut > kMaxStreamLine) {
        currentLine_.assign(accumulator_, 0, kMaxStreamLine);
        accumulator_.erase(0, kMaxStreamLine);
    } else {
        currentLine_.assign(accumulator_, 0, cut);
        accumulator_.erase(0, cut + 1);
    }
    currentLine_ += '\n';
    return currentLine_.c_str();
}

void CFtpManager::CopyConnectInfo(const CFtpConnectInfo& settings) {
    host_ = settings.GetHostName();
    user_ = settings.GetUserName();
    password_ = settings.GetPassword();
    traceDir_ = settings.GetTraceDirectory();
}

void CFtpManager::SetConnectInfo(const char* host, const char* user, const char* password, const char* traceDir) {
    if (!host || !user || !password || !traceDir) {
        Fail("CFtpManager", "SetConnectInfo", "Invalid FTP connection information!");
    }
    host_ = host;
    user_ = user;
    password_ = password;
    traceDir_ = traceDir;
}

void CFtpManager::SetConnectInfo(const std::string& host, const std::string& user, const std::string& password,
                                 const std::string& traceDir) {
    // Kept whole: a NUL inside must reach the logon's check instead of cutting the text short.
    host_ = host;
    user_ = user;
    password_ = password;
    traceDir_ = traceDir;
}

bool CFtpManager::IsLoggedOn() const { return loggedOn_; }

void CFtpManager::SetWorkingDir(const std::string& dir) { workingDir_ = platform::DirectoryPrefix(dir); }

const std::string& CFtpManager::GetWorkingDir() const { return workingDir_; }

void CFtpManager::GetFileList(uint16_t listStyle, const std::string& pattern) {
    if (listStyle != 0 && listStyle != 1) return;
    if (client_.ListToFile(pattern, LocalPath(kFtpListingFileName), listStyle == 1) != FtpStatus::Ok) {
        Fail("FtpManger", "GetFileList", "FTP failed to get remote file listing!");
    }
}

uint32_t CFtpManager::GetRemoteFileSize(const std::string& fileName) {
    if (dataStream_) return client_.AnnouncedSize();
    uint64_t size = 0;
    if (!LookUpFileSize(fileName, size)) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

bool CFtpManager::LookUpFileSize(const std::string& fileName, uint64_t& size) {
    OpenDataStream(fileName, 0);
    const bool announced = client_.AnnouncedFileSize(size);
    dataStream_ = false;
    // Only the announcement was wanted: end the retrieval so the session can go on.
    client_.AbandonDataConnection();
    return announced || client_.FileSize(fileName, size) == FtpStatus::Ok;
}

uint32_t CFtpManager::GetTraceFileNameFromPID(const std::string& pid, std::string& fileName) {
    const std::string listing = LocalPath(kFtpPidListingFileName);
    if (client_.ListToFile("*" + pid + "*.trc", listing, false) != FtpStatus::Ok) {
        Fail("FtpManger", "GetFileList", "FTP failed to get trace file for the session!");
    }
    platform::TextFile file;
    if (!file.Open(listing, "r")) Fail("FtpManger", "GetFileList", "FTP failed to open trace file for the session!");

    std::vector<TraceFileCandidate> candidates;
    // Room for the longest name and its line feed; a longer line cannot be a trace file name.
    char line[kMaxTraceFileNameLength + 2];
    bool insideLongLine = false;
    while (size_t n = file.GetLine(line, sizeof line)) {
        bool complete = line[n - 1] == '\n';
        if (insideLongLine || (!complete && !file.AtEnd())) {
            insideLongLine = !complete;
            continue;
        }
        std::string name(line, n);
        if (name.find(pid) == std::string::npos) continue;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!name.empty() && name.back() == '\r') name.pop_back();
        // The name is sent back to the server and may become a local path: bare names that can
        // stand in a command only.
        if (!IsBareFileName(name) || !platform::ftp::IsSafeArgument(name)) continue;
        fileName = name;
        TraceFileCandidate candidate{name, 0, false};
        candidate.sizeKnown = LookUpFileSize(name, candidate.size);
        candidates.push_back(candidate);
    }
    TraceFileCandidate chosen = SelectTraceFileByPid(candidates, pid, kFtpPidSelectionTexts);
    fileName = chosen.name;
    return StartOffsetOf(chosen, kFtpPidSelectionTexts);
}

void CFtpManager::SetInTraceDirectory(bool inTraceDirectory) { inTraceDirectory_ = inTraceDirectory; }

bool CFtpManager::IsInTraceDirectory() const { return inTraceDirectory_; }
