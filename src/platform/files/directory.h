#pragma once
// Directory search by wildcard pattern, file times in local calendar time, and file copy with
// overwrite: the operating-system file work of the file-share retrieval.
// Paths may use backslashes; they are mapped to '/' where they reach the file system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The outcome of a file-system operation: code 0 on success, otherwise the system's error
// number (an errno value) and the system's text for it.
struct FileError {
    int code = 0;
    std::string text;
    bool ok() const { return code == 0; }
};

// The system's message text for an error number (strerror).
std::string SystemErrorText(int code);

// A file time: seconds and nanoseconds since 1970-01-01 00:00:00 UTC.
struct FileTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

// A calendar time: month 1-12, day 1-31, hour 0-23, minute and second 0-59 (60 for a leap second).
struct CalendarTime {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

// The file time in the local time zone; false (and `out` unchanged) if it cannot be represented.
bool ToLocalCalendarTime(const FileTime& time, CalendarTime& out);

struct DirectoryEntry {
    std::string name;  // the bare name of the entry
    uint64_t size = 0;  // in bytes
    FileTime lastWrite;
    bool isDirectory = false;
    bool isRegularFile = false;  // not a directory, pipe, device, socket or dangling link
};

struct DirectorySearchResult {
    FileError error;                       // code 0 when the search found entries
    std::vector<DirectoryEntry> entries;   // empty on failure
};

// True when `name` matches `pattern`: '*' stands for any run of characters (also none), '?' for
// exactly one; letters match without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Searches one directory: `pathPattern` is a directory path whose last component is the
// wildcard pattern ("dir\\*.trc"; without a directory part, the current directory is searched).
// Yields every matching entry, directories included ("." and ".." excepted), ordered by name
// without regard to case. Fails with the system's error for a directory that cannot be read,
// and with ENOENT ("no such file") when nothing matches.
DirectorySearchResult FindFiles(std::string_view pathPattern);

// True when both paths name the same existing file (the same device and inode, links followed).
bool IsSameFile(std::string_view a, std::string_view b);

// Copies `source` to `destination`, replacing an existing destination file, with the source's
// last-write time and permission bits. Only a regular source is copied (EISDIR, EINVAL
// otherwise), and opening it never waits. The copy is a ReplacingFile: a failed copy leaves an
// existing destination as it was.
FileError CopyFileReplacing(std::string_view source, std::string_view destination);

}  // namespace platform
