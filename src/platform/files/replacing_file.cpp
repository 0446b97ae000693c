#include "platform/files/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/directory.h"
#include "platform/files/textfile.h"

namespace platform {

namespace {

// 64 bits for a temporary name; the clock and the address stand in if the system has none.
uint64_t RandomBits(const void* salt) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
           reinterpret_cast<uintptr_t>(salt) ^ (static_cast<uint64_t>(::getpid()) << 16);
}

// Only a regular file, a symbolic link (which the rename replaces) or nothing may be under the
// target's name.
bool MayReplace(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Open(std::string_view path, Mode mode, Safety safety) {
    Abandon();
    safety_ = safety;
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    target_ = NativePath(path);
    if (target_.back() == '/' || !MayReplace(target_)) return false;
    // A name of fixed length, so it fits wherever the target's does; hidden, and matched by no
    // trace or document pattern.
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const mode_t createMode = mode == Mode::AsNewFile ? 0666 : 0600;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".~%016llx.tmp", static_cast<unsigned long long>(RandomBits(this)));
        std::string candidate = dir + name;
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd_ >= 0) {
            temp_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    error_ = 0;
    written_ = 0;
    allocated_ = 0;
    allocating_ = true;
    struct stat old {};
    if (mode == Mode::KeepExisting && ::stat(target_.c_str(), &old) == 0 && !SetMode(old.st_mode & 07777)) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    return true;
}

void ReplacingFile::AllocateAhead(size_t size) {
    // Only once a file passed a sixteenth of a step, so small files never pay for the calls.
    constexpr uint64_t kStep = 64 << 20;
    if (!allocating_ || written_ + size <= allocated_ || written_ + size < kStep / 16) return;
    const uint64_t from = std::max(allocated_, written_);
    const uint64_t length = written_ + size - from + kStep;
    // Where the file system cannot (EOPNOTSUPP) or the disk has no room, the writes find out.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(length)) == 0) {
        allocated_ = from + length;
    } else {
        allocating_ = false;
    }
}

bool ReplacingFile::Write(const char* data, size_t size) {
    if (error_ == 0) AllocateAhead(size);
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error_ = n == 0 ? EIO : errno;
        if (n <= 0) break;
        data += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    if (error_ != 0) errno = error_;
    return error_ == 0;
}

bool ReplacingFile::SetMode(uint32_t mode) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

bool ReplacingFile::SetTimes(const FileTime& access, const FileTime& modify) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const struct timespec times[2] = {{static_cast<time_t>(access.seconds), access.nanoseconds},
                                      {static_cast<time_t>(modify.seconds), modify.nanoseconds}};
    return ::futimens(fd_, times) == 0;
}

bool ReplacingFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int error = error_;
    // The blocks allocated past the end go back (a truncation to the file's own size).
    if (error == 0 && allocated_ > written_ &&
        ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        error = errno;
    }
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && !MoveIntoPlace(temp_, target_, safety_)) error = errno;
    if (error != 0) {
        Abandon();
        errno = error;
        return false;
    }
    temp_.clear();
    return true;
}

void ReplacingFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool MoveIntoPlace(const std::string& from, const std::string& to, ReplacingFile::Safety safety) {
    if (safety == ReplacingFile::Safety::Regenerable) {
        // A rename over an existing file makes ext4 write the new data out first; an exchange
        // does not. Without an old version (ENOENT) the rename costs no such write; where the
        // file system cannot exchange (EINVAL) it is what remains.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            // The old version is now under `from`. Should it be a directory, it goes back and the
            // move fails, as the rename would.
            struct stat old {};
            if (::lstat(from.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
                ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
                errno = EISDIR;
                return false;
            }
            // A failure here leaves the old version under `from`; the new one is in place.
            ::unlink(from.c_str());
            return true;
        }
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform
