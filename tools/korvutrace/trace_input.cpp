/*
 * Presents one or more traces, plain or compressed, files or standard input, as a single run of
 * text lines. Open creates an Input per name, which picks a decoder from the first bytes;
 * OpenDataStream skips to an offset; ReadLine then cuts lines from text_ and calls Refill when it
 * needs more, which passes decoded bytes of the current Input through AppendTextMode. The inputs
 * are used up one after another, with current_ marking the place. A failure while reading is
 * stored in failure_ and thrown by Fail, whereas Open stores it and returns false.
 */
#include "trace_input.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exceptions/exceptions.h"
#include "platform/files/utf8_cut.h"

namespace cli {

std::string InputFailure::Subject() const { return name == "-" ? std::string("standard input") : name; }

std::string InputFailure::Text() const {
    std::string text = Subject() + ": " + what;
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

// One compression format's decoder. Step decodes from in[0, inSize) into out[0, outSize),
// advancing both by what it used and made.
class Decoder {
public:
    // kMore asks for another Step, with more input if it was used up, even when nothing was made.
    // kStreamEnd ends one compressed stream, not necessarily the input.
    enum class Result { kMore, kStreamEnd, kError };
    virtual ~Decoder() = default;
    virtual Result Step(const uint8_t*& in, size_t& inSize, uint8_t*& out, size_t& outSize, bool inputEnded) = 0;
    // Ready for a further stream that follows the one that ended (concatenated members).
    virtual bool Restart() = 0;
    // Why the last Step answered kError.
    virtual std::string Reason() const = 0;
};

class PlainDecoder : public Decoder {
public:
    // Copies what fits and does not report an end; Input::Decode recognises the end of plain data
    // from the exhausted input.
    Result Step(const uint8_t*& in, size_t& inSize, uint8_t*& out, size_t& outSize, bool) override {
        size_t n = std::min(inSize, outSize);
        std::memcpy(out, in, n);
        in += n, inSize -= n, out += n, outSize -= n;
        return Result::kMore;
    }
    bool Restart() override { return true; }
    std::string Reason() const override { return std::string(); }
};

class GzipDecoder : public Decoder {
public:
    // 15 is the largest window size, and adding 16 makes zlib accept only the gzip wrapper.
    GzipDecoder() { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
    ~GzipDecoder() override { inflateEnd(&z_); }
    Result Step(const uint8_t*& in, size_t& inSize, uint8_t*& out, size_t& outSize, bool) override {
        if (!ok_) return Result::kError;
        z_.next_in = const_cast<Bytef*>(in);
        // zlib counts in 32 bits, so a larger size is clamped; the rest stays in inSize for a
        // later Step.
        z_.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT32_MAX));
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(std::min<size_t>(outSize, UINT32_MAX));
        int rc = inflate(&z_, Z_NO_FLUSH);
        size_t used = static_cast<size_t>(z_.next_in - in), made = static_cast<size_t>(z_.next_out - out);
        in += used, inSize -= used, out += made, outSize -= made;
        if (rc == Z_STREAM_END) return Result::kStreamEnd;
        // Z_BUF_ERROR only says that no progress was possible with the bytes and room given, so
        // decoding may go on.
        if (rc == Z_OK || rc == Z_BUF_ERROR) return Result::kMore;
        reason_ = z_.msg ? z_.msg : "zlib error " + std::to_string(rc);
        return Result::kError;
    }
    bool Restart() override { return inflateReset(&z_) == Z_OK; }
    std::string Reason() const override { return reason_; }

private:
    z_stream z_{};
    bool ok_ = false;
    std::string reason_;
};

struct LzmaText {
    lzma_ret code;
    const char* text;
};
constexpr LzmaText kLzmaTexts[] = {
    {LZMA_MEM_ERROR, "out of memory"},           {LZMA_MEMLIMIT_ERROR, "memory limit reached"},
    {LZMA_FORMAT_ERROR, "not in the xz format"}, {LZMA_OPTIONS_ERROR, "unsupported options"},
    {LZMA_DATA_ERROR, "data is corrupt"},        {LZMA_BUF_ERROR, "data is truncated or corrupt"},
};

class XzDecoder : public Decoder {
public:
    // UINT64_MAX sets no memory limit. With LZMA_CONCATENATED the decoder runs on from stream to
    // stream and reports the end only once it is given LZMA_FINISH, so Step has to be told when
    // the input has ended.
    XzDecoder() { rc_ = lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED); }
    ~XzDecoder() override { lzma_end(&s_); }
    Result Step(const uint8_t*& in, size_t& inSize, uint8_t*& out, size_t& outSize, bool inputEnded) override {
        if (rc_ != LZMA_OK) return Result::kError;
        s_.next_in = in;
        s_.avail_in = inSize;
        s_.next_out = out;
        s_.avail_out = outSize;
        lzma_ret rc = lzma_code(&s_, inputEnded ? LZMA_FINISH : LZMA_RUN);
        size_t used = static_cast<size_t>(s_.next_in - in), made = static_cast<size_t>(s_.next_out - out);
        in += used, inSize -= used, out += made, outSize -= made;
        if (rc == LZMA_STREAM_END) return Result::kStreamEnd;
        // At the end of the input with room left and nothing made, the data stopped short.
        if (rc == LZMA_OK || (rc == LZMA_BUF_ERROR && !(inputEnded && outSize > 0))) return Result::kMore;
        // Kept for Reason; it also makes later Steps answer kError without calling the library
        // again.
        rc_ = rc;
        return Result::kError;
    }
    bool Restart() override { return false; }  // LZMA_CONCATENATED reads every stream itself
    std::string Reason() const override {
        for (const LzmaText& t : kLzmaTexts)
            if (t.code == rc_) return t.text;
        return "liblzma error " + std::to_string(static_cast<int>(rc_));
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    lzma_ret rc_;
};

struct Bzip2Text {
    int code;
    const char* text;
};
constexpr Bzip2Text kBzip2Texts[] = {
    {BZ_MEM_ERROR, "out of memory"},
    {BZ_DATA_ERROR, "data is corrupt"},
    {BZ_DATA_ERROR_MAGIC, "not in the bzip2 format"},
    {BZ_PARAM_ERROR, "bad parameters"},
};

class Bzip2Decoder : public Decoder {
public:
    Bzip2Decoder() { rc_ = BZ2_bzDecompressInit(&s_, 0, 0); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&s_); }
    Result Step(const uint8_t*& in, size_t& inSize, uint8_t*& out, size_t& outSize, bool) override {
        if (rc_ != BZ_OK) return Result::kError;
        s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        s_.avail_in = static_cast<unsigned>(std::min<size_t>(inSize, UINT32_MAX));
        s_.next_out = reinterpret_cast<char*>(out);
        s_.avail_out = static_cast<unsigned>(std::min<size_t>(outSize, UINT32_MAX));
        int rc = BZ2_bzDecompress(&s_);
        size_t used = static_cast<size_t>(reinterpret_cast<const uint8_t*>(s_.next_in) - in);
        size_t made = static_cast<size_t>(reinterpret_cast<uint8_t*>(s_.next_out) - out);
        in += used, inSize -= used, out += made, outSize -= made;
        if (rc == BZ_STREAM_END) return Result::kStreamEnd;
        if (rc == BZ_OK) return Result::kMore;
        rc_ = rc;
        return Result::kError;
    }
    bool Restart() override {
        BZ2_bzDecompressEnd(&s_);
        // libbz2 has no call that resets a decoder, so it is ended and set up anew. Zeroing the
        // struct restores the null allocator fields, which select the library's default allocator.
        s_ = bz_stream{};
        rc_ = BZ2_bzDecompressInit(&s_, 0, 0);
        return rc_ == BZ_OK;
    }
    std::string Reason() const override {
        for (const Bzip2Text& t : kBzip2Texts)
            if (t.code == rc_) return t.text;
        return "libbz2 error " + std::to_string(rc_);
    }

private:
    bz_stream s_{};
    int rc_;
};

// The formats, told by the bytes a file starts with; a file that starts with none is plain text.
struct Format {
    const char* name;
    const char* magic;
    // Given apart from magic because the xz bytes hold a NUL, at which a string function would
    // stop.
    size_t magicSize;
    std::unique_ptr<Decoder> (*make)();
};
template <class D>
std::unique_ptr<Decoder> Make() {
    return std::make_unique<D>();
}
// The xz literal is in two parts because a hex escape takes in the hex digits that follow it, and
// would swallow the 7.
const Format kFormats[] = {
    {"gzip", "\x1f\x8b", 2, &Make<GzipDecoder>},
    {"xz", "\xfd" "7zXZ\0", 6, &Make<XzDecoder>},
    {"bzip2", "BZh", 3, &Make<Bzip2Decoder>},
};
const Format kPlain = {"plain", "", 0, &Make<PlainDecoder>};
// Has to be the largest magicSize in kFormats: Start reads until it holds this many bytes, so a
// longer magic could go unmatched.
constexpr size_t kLongestMagic = 6;

std::string SystemReason(int error) { return std::strerror(error); }

// Appends text-mode bytes: CR LF becomes LF, a lone CR stays. A CR at the end of `in` waits in
// `pendingCr` for the next call (or for the end of the input).
void AppendTextMode(const char* in, size_t n, std::string& out, bool& pendingCr) {
    const char* end = in + n;
    if (pendingCr && in < end) {
        // A CR was held back by the previous call: before a line feed it is dropped, otherwise it
        // is written now. "a\r" then "\nb" gives "a\nb", while "a\r" then "b" gives "a\rb".
        pendingCr = false;
        if (*in != '\n') out += '\r';
    }
    while (in < end) {
        const char* cr = static_cast<const char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
        if (!cr) {
            out.append(in, end);
            return;
        }
        out.append(in, cr);
        if (cr + 1 == end) {
            pendingCr = true;
            return;
        }
        // Only the CR is stepped over and the byte after it is looked at again, so in CR CR LF the
        // first CR stays and the second is dropped.
        if (cr[1] != '\n') out += '\r';
        in = cr + 1;
    }
}

}  // namespace

// One named source with its descriptor, decoder and stored bytes; those in raw_ from rawStart_ on
// are still to be decoded. Start must succeed before Decode is called, as it creates decoder_.
class TraceInput::Input {
public:
    Input(std::string name, int fd, bool ownsFd) : name_(std::move(name)), fd_(fd), ownsFd_(ownsFd) {}
    ~Input() {
        if (ownsFd_ && fd_ >= 0) ::close(fd_);
    }
    const std::string& name() const { return name_; }
    const char* format() const { return format_->name; }

    // Reads the first bytes and chooses the decoder.
    bool Start(InputFailure& failure, uint64_t& rawRead) {
        // A pipe may hand over a few bytes at a time, so reading goes on until the longest magic
        // fits or the input ends. The bytes stay in raw_ for Decode. A 4-byte file ends the loop
        // early, and the size test below then passes over xz.
        while (raw_.size() < kLongestMagic && !rawEnded_) {
            if (!ReadRaw(failure, rawRead)) return false;
        }
        format_ = &kPlain;
        for (const Format& f : kFormats) {
            if (raw_.size() >= f.magicSize && std::memcmp(raw_.data(), f.magic, f.magicSize) == 0) format_ = &f;
        }
        decoder_ = format_->make();
        return true;
    }

    // Appends decoded bytes to out. Returns false at the end of the input (nothing appended) or
    // on a failure (failure filled, failed set).
    bool Decode(std::string& out, InputFailure& failure, bool& failed, uint64_t& rawRead) {
        uint8_t buffer[kChunk];
        for (;;) {
            if (rawStart_ == raw_.size() && !rawEnded_) {
                // The comma sets failed and still returns false, which lets a caller tell a
                // failure from the end of the input.
                if (!ReadRaw(failure, rawRead)) return failed = true, false;
            }
            const uint8_t* in = reinterpret_cast<const uint8_t*>(raw_.data()) + rawStart_;
            size_t inSize = raw_.size() - rawStart_;
            // In mid-stream the decoder is called even without input, since it may still hold
            // output or have its end to report.
            if (inSize == 0 && rawEnded_ && !midStream_) return false;
            uint8_t* next = buffer;
            size_t room = sizeof buffer;
            Decoder::Result r = decoder_->Step(in, inSize, next, room, rawEnded_);
            // Step lowered inSize by what it used: with 100 bytes held, rawStart_ at 40 and 25
            // used, inSize falls from 60 to 35 and rawStart_ becomes 65.
            rawStart_ = raw_.size() - inSize;
            size_t made = sizeof buffer - room;
            if (r == Decoder::Result::kError) {
                Fill(failure, std::string("corrupt ") + format_->name + " data", decoder_->Reason());
                return failed = true, false;
            }
            midStream_ = format_ != &kPlain && r != Decoder::Result::kStreamEnd;
            // Another stream may follow the one that ended, as when two gzip files are joined, so
            // the decoder is made ready for it unless the input is known to be used up.
            if (r == Decoder::Result::kStreamEnd && (inSize > 0 || !rawEnded_) && !decoder_->Restart()) {
                // A decoder that reads following streams itself has nothing more to give.
                rawStart_ = raw_.size();
                rawEnded_ = true;
            }
            if (made > 0) {
                out.append(reinterpret_cast<const char*>(buffer), made);
                return true;
            }
            // Input used up, a stream still open and nothing made: the data was cut off. Without
            // this test the loop could go round without end.
            if (rawEnded_ && rawStart_ == raw_.size() && midStream_) {
                Fill(failure, std::string("truncated ") + format_->name + " data", "unexpected end of input");
                return failed = true, false;
            }
        }
    }

private:
    bool ReadRaw(InputFailure& failure, uint64_t& rawRead) {
        if (rawStart_ > 0) {
            raw_.erase(0, rawStart_);
            rawStart_ = 0;
        }
        size_t had = raw_.size();
        raw_.resize(had + kChunk);
        ssize_t n;
        do {
            n = ::read(fd_, &raw_[had], kChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            int error = errno;
            raw_.resize(had);
            Fill(failure, "cannot read", SystemReason(error));
            return false;
        }
        raw_.resize(had + static_cast<size_t>(n));
        if (n == 0) rawEnded_ = true;
        // Counts bytes as stored, before decoding. That is the unit of the file sizes summed in
        // totalSize_, so progress can set one against the other.
        rawRead += static_cast<uint64_t>(n);
        return true;
    }
    void Fill(InputFailure& failure, std::string what, std::string reason) const {
        failure = InputFailure{name_, std::move(what), std::move(reason)};
    }

    std::string name_;
    int fd_;
    bool ownsFd_;
    const Format* format_ = &kPlain;
    std::unique_ptr<Decoder> decoder_;
    std::string raw_;
    size_t rawStart_ = 0;
    bool rawEnded_ = false;
    bool midStream_ = false;  // a compressed stream has begun and not ended
};

TraceInput::TraceInput(std::vector<std::string> names, int stdinFd) : names_(std::move(names)), stdinFd_(stdinFd) {}
TraceInput::~TraceInput() = default;

std::vector<std::string> TraceInput::Formats() const {
    std::vector<std::string> formats;
    for (const auto& input : inputs_) formats.push_back(input->format());
    return formats;
}

bool TraceInput::Open() {
    inputs_.clear();
    totalSize_ = 0;
    localFile_.clear();
    bool sizeKnown = true;
    for (const std::string& name : names_) {
        int fd = name == "-" ? stdinFd_ : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure_ = InputFailure{name, "cannot open", SystemReason(errno)};
            return failed_ = true, false;
        }
        // Stored before the checks below, so that ~Input closes an opened file even when one of
        // them fails.
        inputs_.push_back(std::make_unique<Input>(name, fd, name != "-"));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) {
                failure_ = InputFailure{name, "cannot read", SystemReason(EISDIR)};
                return failed_ = true, false;
            }
            sizeKnown = false;
        } else {
            totalSize_ += static_cast<uint64_t>(st.st_size);
        }
        if (!inputs_.back()->Start(failure_, rawRead_)) return failed_ = true, false;
    }
    // One input of unknown size, such as a pipe, makes the sum useless as a total; 0 stands for
    // unknown.
    if (!sizeKnown) totalSize_ = 0;
    // Standard input has no path, and the parser's file reading takes a backslash for '/': those
    // are read through the stream.
    if (inputs_.size() == 1 && sizeKnown && std::strcmp(inputs_[0]->format(), kPlain.name) == 0 && names_[0] != "-" &&
        names_[0].find('\\') == std::string::npos) {
        localFile_ = names_[0];
    }
    return true;
}

// Keeps the failure as well as throwing it, so a caller that catches the exception can still
// report its subject, what and reason separately.
void TraceInput::Fail(const InputFailure& failure) {
    failure_ = failure;
    failed_ = true;
    throw exceptions::ExceptionBase("korvutrace", "TraceInput", "read", failure.Text());
}

void TraceInput::OpenDataStream(const std::string& /*fileName*/, int32_t offset) {
    if (inputs_.empty() && !names_.empty() && !Open()) Fail(failure_);
    current_ = 0;
    text_.clear();
    textStart_ = 0;
    inputEnded_ = false;
    // The offset counts bytes of the trace as stored uncompressed, before text-mode reading.
    uint64_t skip = offset > 0 ? static_cast<uint64_t>(offset) : 0;
    // The offset runs on across inputs: with 100 decoded bytes in the first and an offset of 130,
    // reading starts at byte 30 of the second. Compressed data has to be decoded and thrown away
    // up to that point.
    while (skip > 0 && current_ < inputs_.size()) {
        std::string decoded;
        bool failed = false;
        if (!inputs_[current_]->Decode(decoded, failure_, failed, rawRead_)) {
            if (failed) Fail(failure_);
            ++current_;
            continue;
        }
        if (decoded.size() > skip) {
            AppendTextMode(decoded.data() + skip, decoded.size() - skip, text_, pendingCr_);
            skip = 0;
        } else {
            skip -= decoded.size();
        }
    }
    if (observer_) observer_->Read(rawRead_, lines_);
}

// Returns true when the state has moved on, even if no text was added, and ReadLine then looks
// again. False means that the last input is used up.
bool TraceInput::Refill() {
    if (current_ >= inputs_.size()) {
        if (observer_) observer_->Read(rawRead_, lines_);  // the lines after the last refill
        return false;
    }
    std::string decoded;
    bool failed = false;
    if (inputs_[current_]->Decode(decoded, failure_, failed, rawRead_)) {
        AppendTextMode(decoded.data(), decoded.size(), text_, pendingCr_);
    } else {
        if (failed) Fail(failure_);
        if (pendingCr_) text_ += '\r';  // a CR that ends an input stays
        pendingCr_ = false;
        ++current_;
        // Tells ReadLine to hand out what is left as a line, so that an unfinished last line is
        // not joined to the first line of the next input.
        inputEnded_ = true;
    }
    if (observer_) observer_->Read(rawRead_, lines_);
    return true;
}

// Returns the next line with its line feed, if it has one, or null at the end. The pointer leads
// into line_ and holds until the next call.
const char* TraceInput::ReadLine() {
    for (;;) {
        const char* begin = text_.data() + textStart_;
        size_t available = text_.size() - textStart_;
        // A line feed beyond kMaxPiece does not count. Exactly kMaxPiece bytes without one wait
        // for more text, because the cut below also needs the byte that follows.
        size_t window = std::min(available, kMaxPiece);
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', window));
        size_t piece = 0;
        if (newline) {
            piece = static_cast<size_t>(newline - begin) + 1;
        } else if (available > kMaxPiece) {
            // As a local file's line buffer cuts it: kMaxPiece bytes, not splitting a character.
            piece = platform::CharacterCut(begin, kMaxPiece, static_cast<unsigned char>(begin[kMaxPiece]));
        } else if (inputEnded_) {
            piece = available;  // the input's last line, without a line feed
            // Cleared even when nothing was left; otherwise the first partial text of the next
            // input would be taken for a last line.
            inputEnded_ = false;
        }
        if (piece > 0) {
            line_.assign(begin, piece);
            textStart_ += piece;
            // Text already handed out is erased in blocks of more than 64 KiB; erasing it at each
            // line would move the rest of the buffer each time.
            if (textStart_ > kChunk) {
                text_.erase(0, textStart_);
                textStart_ = 0;
            }
            ++lines_;
            return line_.c_str();
        }
        if (!Refill()) return nullptr;
    }
}

void TraceInput::CloseDataStream() {
    text_.clear();
    textStart_ = 0;
}

}  // namespace cli
