#include "platform/files/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/replacing_file.h"
#include "platform/files/utf8_cut.h"

namespace platform {

std::string NativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

namespace {
constexpr size_t kBufferSize = 64 * 1024;

// Opens without waiting (a FIFO without a writer would block for ever) and keeps the descriptor
// only for a regular file, which then reads and writes as usual: -1 (errno set) otherwise.
int OpenRegularFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}
}  // namespace

struct TextFile::Impl {
    int fd = -1;
    bool text = true;
    bool writing = false;
    bool eof = false;
    bool failed = false;
    std::unique_ptr<ReplacingFile> replacing;  // OpenReplacing: the new version written instead of fd
    std::vector<char> buf = std::vector<char>(kBufferSize);
    size_t pos = 0;  // reading: next byte in buf; writing: bytes pending in buf
    size_t len = 0;  // reading: valid bytes in buf
    bool nulSeen = false;  // reading: a NUL byte was among the bytes read so far
    char held[3] = {};     // reading: the start of a character GetLinePiece could not fit
    size_t heldLen = 0;

    // Refills the read buffer; false at end of file or on error.
    bool Fill() {
        pos = 0;
        len = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n > 0) {
                len = static_cast<size_t>(n);
                nulSeen = nulSeen || std::memchr(buf.data(), '\0', len) != nullptr;
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            return false;
        }
    }

    // The next raw byte without taking it, or -1 at the end (eof is left to Next).
    int Peek() {
        if (pos == len && !Fill()) return -1;
        return static_cast<unsigned char>(buf[pos]);
    }

    // Next translated byte, or -1 at the end (which sets eof).
    int Next() {
        if (pos == len && !Fill()) { eof = true; return -1; }
        char c = buf[pos++];
        if (c == '\r' && text) {
            if (pos == len && !Fill()) return '\r';  // a CR at the very end stays; eof comes next call
            if (buf[pos] == '\n') { ++pos; return '\n'; }
        }
        return static_cast<unsigned char>(c);
    }

    // Writes all of data to the file, or to the new version of a replacing file.
    bool WriteOut(const char* data, size_t n) {
        if (replacing) {
            if (!replacing->Write(data, n)) failed = true;
            return !failed;
        }
        while (n > 0) {
            ssize_t w = ::write(fd, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { failed = true; return false; }
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    bool FlushOut() {
        const size_t n = pos;
        pos = 0;
        return WriteOut(buf.data(), n);
    }

    bool PutRaw(const char* data, size_t n) {
        // Large pieces go to the file without a copy: at once when nothing is pending, after
        // what is pending when they would fill the buffer anyway.
        if ((pos == 0 && n >= buf.size() / 2) || (n >= buf.size() && FlushOut())) return WriteOut(data, n);
        while (n > 0) {
            if (pos == buf.size() && !FlushOut()) return false;
            size_t chunk = std::min(n, buf.size() - pos);
            std::memcpy(buf.data() + pos, data, chunk);
            pos += chunk;
            data += chunk;
            n -= chunk;
        }
        return true;
    }
};

TextFile::TextFile() = default;
TextFile::~TextFile() { Close(); }
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool TextFile::Open(std::string_view path, const char* mode) {
    Close();
    int flags;
    bool writing = true;
    switch (mode[0]) {
        case 'r': flags = O_RDONLY; writing = false; break;
        case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return false;
    }
    int fd = OpenRegularFile(NativePath(path), flags);
    if (fd < 0) return false;
    impl_ = std::make_unique<Impl>();
    impl_->fd = fd;
    impl_->writing = writing;
    impl_->text = std::strchr(mode, 'b') == nullptr;
    return true;
}

bool TextFile::OpenReplacing(std::string_view path, bool binary, ReplacingFile::Safety safety) {
    Close();
    auto replacing = std::make_unique<ReplacingFile>();
    if (!replacing->Open(path, ReplacingFile::Mode::AsNewFile, safety)) return false;
    impl_ = std::make_unique<Impl>();
    impl_->replacing = std::move(replacing);
    impl_->writing = true;
    impl_->text = !binary;
    return true;
}

bool TextFile::Commit() {
    if (!impl_ || !impl_->replacing) {
        errno = EBADF;
        return false;
    }
    bool ok = impl_->FlushOut() && impl_->replacing->Commit();
    const int error = errno;
    impl_.reset();  // an uncommitted new version goes with it
    errno = error;
    return ok;
}

bool TextFile::IsOpen() const { return impl_ != nullptr; }

bool TextFile::Seek(int64_t offset) {
    if (!impl_ || impl_->writing || offset < 0) { errno = EINVAL; return false; }
    if (::lseek(impl_->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    impl_->pos = impl_->len = impl_->heldLen = 0;
    impl_->eof = false;
    return true;
}

size_t TextFile::GetLine(char* out, size_t size) {
    if (!impl_ || impl_->writing || size < 2) return 0;
    Impl& f = *impl_;
    size_t n = 0;
    const size_t max = size - 1;
    while (n < max) {
        // Fast path, straight from the buffer: only a CR right before an LF is translated, so a
        // line that ends in the buffer needs one search for its LF.
        if (f.pos < f.len) {
            const char* start = f.buf.data() + f.pos;
            size_t avail = std::min(f.len - f.pos, max - n);
            const void* lf = std::memchr(start, '\n', avail);
            if (lf != nullptr && f.text) {
                size_t k = static_cast<size_t>(static_cast<const char*>(lf) - start);
                const bool crlf = k > 0 && start[k - 1] == '\r';
                const size_t keep = crlf ? k - 1 : k;
                std::memcpy(out + n, start, keep);
                n += keep;
                out[n++] = '\n';
                f.pos += k + 1;
                break;
            }
            size_t k = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
            // A CR at the end of what is looked at may pair with an LF beyond it: Next decides.
            if (f.text && k > 0 && start[k - 1] == '\r') --k;
            std::memcpy(out + n, start, k);
            n += k;
            f.pos += k;
            if (n == max) break;
        }
        int c = f.Next();
        if (c < 0) break;
        out[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    out[n] = '\0';
    return n;
}

size_t TextFile::GetLine(char* out, size_t size, size_t& cLength) {
    const size_t n = GetLine(out, size);
    cLength = impl_ && impl_->nulSeen ? strnlen(out, n) : n;
    return n;
}

size_t TextFile::GetLinePiece(char* out, size_t size, size_t& cLength) {
    if (!impl_ || impl_->writing || size < sizeof impl_->held + 2) return GetLine(out, size, cLength);
    Impl& f = *impl_;
    // The held bytes are no CR or LF, so they go in front of the piece as read.
    const size_t held = f.heldLen;
    std::memcpy(out, f.held, held);
    f.heldLen = 0;
    size_t n = held + GetLine(out + held, size - held);
    if (n == size - 1 && out[n - 1] != '\n') {
        const int next = f.Peek();
        const size_t cut = next < 0 ? n : CharacterCut(out, n, static_cast<unsigned char>(next));
        std::memcpy(f.held, out + cut, n - cut);
        f.heldLen = n - cut;
        n = cut;
        out[n] = '\0';
    }
    cLength = f.nulSeen ? strnlen(out, n) : n;
    return n;
}

bool TextFile::AtEnd() const { return !impl_ || impl_->eof; }

namespace {
// Turns every CR LF in text[0, n) into LF, in place; returns the new length. A CR at the very end
// is kept: what follows it decides.
size_t JoinCrLf(char* text, size_t n) {
    char* cr = static_cast<char*>(std::memchr(text, '\r', n));
    if (cr == nullptr) return n;
    char* out = cr;
    const char* in = cr;
    const char* const end = text + n;
    while (in < end) {
        const char c = *in++;
        if (c == '\r' && in < end && *in == '\n') continue;  // the LF is copied next
        *out++ = c;
    }
    return static_cast<size_t>(out - text);
}
}  // namespace

size_t TextFile::Read(char* out, size_t size) {
    if (!impl_ || impl_->writing) return 0;
    Impl& f = *impl_;
    size_t n = std::min(size, f.heldLen);
    std::memcpy(out, f.held, n);
    std::memmove(f.held, f.held + n, f.heldLen - n);
    f.heldLen -= n;
    while (n < size) {
        size_t got;
        if (f.pos < f.len) {
            // What the buffer holds first.
            got = std::min(f.len - f.pos, size - n);
            std::memcpy(out + n, f.buf.data() + f.pos, got);
            f.pos += got;
        } else if (size - n >= f.buf.size()) {
            // A large read goes straight into the caller's memory.
            const ssize_t r = ::read(f.fd, out + n, size - n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r < 0) f.failed = true;
                f.eof = true;
                break;
            }
            got = static_cast<size_t>(r);
            f.nulSeen = f.nulSeen || std::memchr(out + n, '\0', got) != nullptr;
        } else {
            if (!f.Fill()) {
                f.eof = true;
                break;
            }
            continue;
        }
        if (!f.text) {
            n += got;
            continue;
        }
        // A CR LF already in place before this piece cannot exist: a CR ending the last piece was
        // settled below.
        n += JoinCrLf(out + n, got);
        if (out[n - 1] == '\r') {
            // A CR at the end of what was read pairs with an LF that comes next.
            if (f.Peek() == '\n') {
                ++f.pos;
                out[n - 1] = '\n';
            }
        }
    }
    return n;
}

bool TextFile::Write(std::string_view text) {
    if (!impl_ || !impl_->writing) return false;
    Impl& f = *impl_;
    if (!f.text) return f.PutRaw(text.data(), text.size());
    // Each LF becomes CR LF on the way into the buffer.
    const char* data = text.data();
    size_t n = text.size();
    while (n > 0) {
        if (f.pos == f.buf.size() && !f.FlushOut()) return false;
        char* out = f.buf.data() + f.pos;
        const size_t room = f.buf.size() - f.pos;
        const size_t chunk = std::min(n, room);
        const void* lf = std::memchr(data, '\n', chunk);
        if (lf == nullptr) {
            std::memcpy(out, data, chunk);
            f.pos += chunk;
            data += chunk;
            n -= chunk;
            continue;
        }
        const size_t run = static_cast<size_t>(static_cast<const char*>(lf) - data);
        if (run + 2 > room) {
            // CR LF does not fit behind the run: the run now, the line end after a flush.
            std::memcpy(out, data, run);
            f.pos += run;
            if (!f.FlushOut() || !f.PutRaw("\r\n", 2)) return false;
        } else {
            std::memcpy(out, data, run);
            out[run] = '\r';
            out[run + 1] = '\n';
            f.pos += run + 2;
        }
        data += run + 1;
        n -= run + 1;
    }
    return !f.failed;
}

bool TextFile::Printf(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) return Write(std::string_view(small, static_cast<size_t>(n)));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return Write(big);
}

bool TextFile::Close() {
    if (!impl_) return true;
    if (impl_->replacing) {
        impl_.reset();  // thrown away: only Commit puts a new version in place
        return false;
    }
    bool ok = true;
    if (impl_->writing) ok = impl_->FlushOut();
    ok = !impl_->failed && ok;
    if (::close(impl_->fd) != 0) ok = false;
    impl_.reset();
    return ok;
}

}  // namespace platform
