#pragma once
// The traces a command reads, as users have them: files, standard input ("-"), and either of them
// compressed with gzip, xz or bzip2 (told by the content, not the name). One or more inputs are
// read as one trace, in the order given, through the parser's stream source.
//
// Lines reach the parser as a local file's lines would, so the documents are the same byte for
// byte: carriage return plus line feed becomes a line feed, and a line longer than kMaxPiece
// bytes arrives in pieces cut between UTF-8 characters, only the last of which ends in a line
// feed. An input's last line ends with the input, with or without a line feed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/reading/line_source.h"
#include "trace/reading/read_progress.h"

namespace cli {

// Why an input cannot be read: its name, what failed and the system's (or decoder's) reason.
struct InputFailure {
    std::string name;    // as the user gave it; "-" is standard input
    std::string what;    // "cannot open", "cannot read", "corrupt xz data", ...
    std::string reason;  // e.g. "No such file or directory"
    // The name, "standard input" for "-".
    std::string Subject() const;
    // "SUBJECT: what (reason)"
    std::string Text() const;
};

class TraceInput : public CStreamSource {
public:
    // The longest piece of a line handed on, as a local file's line buffer holds it.
    static constexpr size_t kMaxPiece = 1023;

    // Standard input is read from stdinFd (0 for the process's own; tests pass a pipe).
    explicit TraceInput(std::vector<std::string> names, int stdinFd = 0);
    ~TraceInput() override;
    TraceInput(const TraceInput&) = delete;
    TraceInput& operator=(const TraceInput&) = delete;

    // Opens every input and tells its format from its first bytes, so that a missing or unreadable
    // input is found before any work. Returns false and fills failure() on the first that fails.
    bool Open();
    // The sum of the inputs' sizes when every one is a regular file, else 0 (unknown).
    uint64_t TotalSize() const { return totalSize_; }
    // The format of each input after Open: "plain", "gzip", "xz" or "bzip2".
    std::vector<std::string> Formats() const;
    // After Open: the path of the one input when it is a plain regular file that the parser can
    // open itself under that path (and read ahead, which is faster than the stream); else empty.
    const std::string& LocalFile() const { return localFile_; }
    // Told the bytes of the inputs (as stored, compressed ones compressed) and the lines read.
    void SetObserver(ReadProgress* observer) { observer_ = observer; }
    uint64_t LinesRead() const { return lines_; }
    // The failure that stopped reading, if any (Open's, or one that ReadLine raised).
    const InputFailure* failure() const { return failed_ ? &failure_ : nullptr; }

    // CStreamSource. The name is not used (the inputs are known); `offset` bytes of the
    // uncompressed trace are skipped. Failures throw ExceptionBase with failure()->Text().
    void OpenDataStream(const std::string& fileName, int32_t offset) override;
    const char* ReadLine() override;
    void CloseDataStream() override;

    class Input;  // one opened input and its decoder

private:
    // More decoded bytes of the current input into text_, or its end (inputEnded_); false when
    // every input has ended.
    bool Refill();
    [[noreturn]] void Fail(const InputFailure& failure);

    std::vector<std::string> names_;
    int stdinFd_;
    std::vector<std::unique_ptr<Input>> inputs_;
    size_t current_ = 0;
    uint64_t totalSize_ = 0;
    uint64_t rawRead_ = 0;
    uint64_t lines_ = 0;
    ReadProgress* observer_ = nullptr;
    std::string localFile_;
    std::string text_;        // decoded bytes not yet handed on
    size_t textStart_ = 0;
    bool pendingCr_ = false;  // the last byte decoded was a CR whose follower is still to come
    bool inputEnded_ = false;  // an input ended after the text in text_
    std::string line_;        // the line handed on
    InputFailure failure_;
    bool failed_ = false;
};

}  // namespace cli
