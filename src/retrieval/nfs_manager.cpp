#include "retrieval/nfs_manager.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "exceptions/exceptions.h"
#include "platform/files/directory.h"
#include "platform/files/paths.h"
#include "platform/files/textfile.h"
#include "retrieval/trace_naming.h"

namespace {

constexpr const char* kModule = "NfsManager";
constexpr const char* kNotSet = "NFS working dir or qualified trace path is not set!";
constexpr const char* kCopyFailed = "NFS failed to copy trace file!";

[[noreturn]] void Fail(const char* className, const char* method, const std::string& message) {
    throw exceptions::ExceptionBase(kModule, className, method, message);
}

// A name pattern or PID is one path component: with a separator in it, it would reach into
// another directory, and no entry name of the trace directory can match it anyway.
bool HasSeparator(const std::string& text) { return text.find_first_of("/\\") != std::string::npos; }

}  // namespace

std::string ShareTraceFilePath(const std::string& tracePath, const std::string& name) {
    return IsBareFileName(name) ? tracePath + "\\" + name : std::string();
}

void CNfsManager::CopyConnectInfo(const CNfsConnectInfo& settings) { tracePath_ = settings.GetTracePath(); }

void CNfsManager::SetConnectInfo(const std::string& path) { tracePath_ = path; }

void CNfsManager::SetConnectInfo(const char* path) {
    if (path == nullptr) Fail("NfsManger", "SetConnectInfo", "NFS qualified trace path is empty!");
    tracePath_ = path;
}

// Without a working directory the manager's files go to the current directory.
void CNfsManager::SetWorkingDir(const std::string& dir) {
    workingDir_ = platform::DirectoryPrefix(dir, platform::EmptyDirectory::kCurrent);
}

void CNfsManager::GetTraceFileList(uint16_t listStyle, const std::string& pattern) {
    static constexpr const char* kClass = "NfsManger::GetTraceFileList";
    if (tracePath_.empty()) Fail("NfsManger::Init", "Init", kNotSet);

    platform::TextFile listing;
    if (!listing.OpenReplacing(platform::JoinPath(workingDir_, kNfsListingFileName), false)) {
        Fail(kClass, "fopen", "NFS failed to get remote file listing!");
    }

    platform::DirectorySearchResult found;
    if (HasSeparator(pattern)) {
        found.error = platform::FileError{ENOENT, platform::SystemErrorText(ENOENT)};
    } else {
        found = platform::FindFiles(platform::JoinPath(platform::DirectoryPrefix(tracePath_), pattern));
    }
    if (!found.error.ok()) {
        listing.Commit();  // the empty listing stays
        Fail(kClass, "FindFirstFile", found.error.text);
    }

    for (const platform::DirectoryEntry& entry : found.entries) {
        if (listStyle == 0) {
            listing.Printf("%s\n", entry.name.c_str());
            continue;
        }
        platform::CalendarTime t;
        platform::ToLocalCalendarTime(entry.lastWrite, t);  // an unrepresentable time shows as zeros
        char date[64];
        std::snprintf(date, sizeof date, "%02d/%02d/%d %02d:%02d", t.month, t.day, t.year, t.hour, t.minute);
        const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(entry.size));
        listing.Printf("%12" PRId32 " %s %s\n", size, date, entry.name.c_str());
    }
    // A listing cut short (disk full, share gone) must not pass for a complete one.
    if (!listing.Commit()) Fail(kClass, "fwrite", "NFS failed to get remote file listing!");
}

uint32_t CNfsManager::GetTraceFileNameFromPID(const std::string& pid, std::string& name) {
    static constexpr const char* kClass = "NfsManger::GetTraceFileNameFromPID";
    if (tracePath_.empty()) Fail(kClass, "Init", kNotSet);

    platform::DirectorySearchResult found;
    if (!HasSeparator(pid)) {
        found = platform::FindFiles(platform::JoinPath(platform::DirectoryPrefix(tracePath_), "*" + pid + "*.trc"));
    }
    if (HasSeparator(pid) || !found.error.ok()) {
        Fail(kClass, "FindFirstFile", "NFS failed to open trace file for the session!");
    }

    std::vector<TraceFileCandidate> candidates;
    candidates.reserve(found.entries.size());
    for (const platform::DirectoryEntry& entry : found.entries) {
        // A directory or a pipe named like a trace is no trace: reading it would fail or block.
        if (!entry.isRegularFile) continue;
        candidates.push_back(TraceFileCandidate{entry.name, entry.size});
    }
    if (!candidates.empty()) name = candidates.back().name;  // the entry read last, as the search leaves it
    const TraceFileCandidate chosen = SelectTraceFileByPid(candidates, pid, kNfsPidSelectionTexts);
    name = chosen.name;
    return StartOffsetOf(chosen, kNfsPidSelectionTexts);
}

void CNfsManager::CopyTraceFile(const std::string& fileName) const {
    static constexpr const char* kClass = "NfsManger::CopyTraceFile";
    if (tracePath_.empty()) Fail(kClass, "Init", kNotSet);
    // Only a file of the trace directory may be fetched, and only into the working directory.
    if (!IsBareFileName(fileName)) Fail(kClass, "CopyFile", kCopyFailed);
    const platform::FileError error =
        platform::CopyFileReplacing(platform::JoinPath(platform::DirectoryPrefix(tracePath_), fileName),
                                    platform::JoinPath(workingDir_, fileName));
    if (!error.ok()) Fail(kClass, "CopyFile", kCopyFailed);
}
