/*
 * Lists the entries of a directory that match a wildcard, copies one file over another, and turns
 * file times and error numbers into what callers use. FindFiles splits its argument at the last
 * separator, filters names through WildcardMatch, stats each match and sorts the result.
 * CopyFileReplacing streams the source into a ReplacingFile, so the destination's name changes
 * hands only at the commit. Failures travel as FileError values, built by Failure from errno
 * before another call can overwrite it.
 */
#include "platform/files/directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/replacing_file.h"
#include "platform/files/textfile.h"

namespace platform {

namespace {

// strerror_r comes in two flavours; these overloads take whichever the C library offers.
[[maybe_unused]] const char* PickErrorText(int result, const char* buf) { return result == 0 ? buf : nullptr; }
// This flavour may return a static string and leave the buffer untouched, so its result must be
// used, not the buffer.
[[maybe_unused]] const char* PickErrorText(const char* result, const char*) { return result; }

FileError Failure(int code) { return FileError{code, SystemErrorText(code)}; }

// Folds ASCII letters only and ignores the locale; the bytes of other characters pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(const DirectoryEntry& a, const DirectoryEntry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = Lower(a.name[i]);
        const char y = Lower(b.name[i]);
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // Equal up to the shorter length: "ab" comes before "ABC".
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;  // names that differ only in case: a fixed order all the same
}

// Owns an open directory stream.
class DirHandle {
public:
    explicit DirHandle(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~DirHandle() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    // A copy would close the same stream twice.
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; the error number of a failed close, else 0.
    int Reset() {
        int error = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
        // Cleared even after a failed close: Linux has already released the number, and closing it
        // again could hit a descriptor opened since.
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

FileTime ToFileTime(const struct timespec& ts) {
    return FileTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

}  // namespace

std::string SystemErrorText(int code) {
    char buf[256] = {};
    const char* text = PickErrorText(strerror_r(code, buf, sizeof buf), buf);
    // A null or empty text still yields a message that carries the number.
    if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
    return text;
}

bool ToLocalCalendarTime(const FileTime& time, CalendarTime& out) {
    const time_t seconds = static_cast<time_t>(time.seconds);
    // Where time_t is narrower than 64 bits, a time that does not survive the round trip is
    // refused instead of wrapped.
    if (static_cast<int64_t>(seconds) != time.seconds) return false;
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) return false;
    // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    // `out` is first touched here, after the last possible failure.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    return true;
}

// Greedy matching that backtracks only to the last '*', so it needs no recursion. With "*.trc" and
// "a.b.trc", the '*' first takes nothing, then "a"; ".b" fails against ".t", so it grows until it
// holds "a.b" and the rest matches.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;  // last '*' seen and where its run ends now
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;  // let the last '*' take one more character
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up; only trailing '*' could still match nothing, so any other remainder
    // means no match.
    return p == pattern.size();
}

DirectorySearchResult FindFiles(std::string_view pathPattern) {
    DirectorySearchResult result;
    if (pathPattern.find('\0') != std::string_view::npos) {
        result.error = Failure(ENOENT);  // no entry name can match it
        return result;
    }
    const std::string native = NativePath(pathPattern);
    const size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
    if (dir.empty()) dir = "/";
    const std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);

    DirHandle handle(dir);
    if (handle.get() == nullptr) {
        result.error = Failure(errno);
        return result;
    }
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const struct dirent* ent = ::readdir(handle.get());
        if (ent == nullptr) {
            if (errno != 0) {
                // A partial listing is dropped, so entries stay empty on failure.
                result.entries.clear();
                result.error = Failure(errno);
                return result;
            }
            break;
        }
        const std::string_view name(ent->d_name);
        if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;

        DirectoryEntry entry;
        entry.name = std::string(name);
        struct stat st {};
        // A link is described by its target; a dangling one by the link itself.
        if (::fstatat(dirfd(handle.get()), ent->d_name, &st, 0) == 0 ||
            ::fstatat(dirfd(handle.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
            entry.lastWrite = ToFileTime(st.st_mtim);
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isRegularFile = S_ISREG(st.st_mode);
        }
        // If both stat calls fail, for instance because the entry has just vanished, it is still
        // listed by name with size 0 and both flags false.
        result.entries.push_back(std::move(entry));
    }
    if (result.entries.empty()) {
        result.error = Failure(ENOENT);
        return result;
    }
    // readdir promises no order.
    std::sort(result.entries.begin(), result.entries.end(), LessIgnoringCase);
    return result;
}

bool IsSameFile(std::string_view a, std::string_view b) {
    // A NUL would cut the path short in c_str and compare some other file.
    if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) return false;
    struct stat x {}, y {};
    // Inode numbers are unique only within one device, so both fields must agree.
    return ::stat(NativePath(a).c_str(), &x) == 0 && ::stat(NativePath(b).c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

FileError CopyFileReplacing(std::string_view source, std::string_view destination) {
    if (source.find('\0') != std::string_view::npos || destination.find('\0') != std::string_view::npos ||
        destination.empty()) {
        return Failure(EINVAL);
    }
    // Without waiting: a FIFO without a writer would block the open for ever.
    Fd in(::open(NativePath(source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return Failure(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return Failure(errno);
    // The check is on the open descriptor, so it holds for the very file that is read, even if the
    // path is renamed meanwhile.
    if (!S_ISREG(st.st_mode)) return Failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK) != 0) return Failure(errno);

    ReplacingFile out;
    if (!out.Open(destination, ReplacingFile::Mode::AsNewFile)) return Failure(errno);
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        // A signal interrupted the read before any data arrived; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(errno);
        if (n == 0) break;
        if (!out.Write(buf, static_cast<size_t>(n))) return Failure(errno);
    }
    // The copy keeps the source's permission bits and times.
    out.SetMode(st.st_mode & 07777);
    out.SetTimes(ToFileTime(st.st_atim), ToFileTime(st.st_mtim));
    // Any return before this destroys `out`, which removes the temporary file and leaves the
    // destination untouched.
    if (!out.Commit()) return Failure(errno);
    return FileError{};
}

}  // namespace platform
