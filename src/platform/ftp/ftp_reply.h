#pragma once
// The text side of the FTP control connection (RFC 959): reading replies, single- and multi-line,
// from whatever bytes the server sends, and the small rules about command arguments, host names
// and the size a transfer reply announces. No sockets here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace ftp {

struct FtpReply {
    int code = 0;      // the three-digit reply code, 100..599
    std::string text;  // all lines of the reply, each without its line end, joined by '\n'
};

// Assembles one reply at a time from the bytes of the control connection. A reply is one line
// "ddd text" or the lines from "ddd-text" up to a line starting "ddd " with the same code (or
// "ddd" alone). Lines end in LF, a CR before it is dropped. The text kept is bounded; a reply
// larger than kMaxReplyBytes in all, or a first line that is no reply, marks the parser failed.
class ReplyParser {
public:
    static constexpr size_t kMaxLineKept = 4096;      // characters kept of one line
    static constexpr size_t kMaxTextKept = 16384;     // characters kept of one reply
    static constexpr size_t kMaxReplyBytes = 1 << 20;  // bytes one reply may take on the wire

    // Consumes bytes up to the end of the first complete reply and returns how many it took;
    // the rest belongs to later replies. Takes nothing once a reply is complete or it failed.
    size_t Feed(const char* data, size_t size);
    bool HasReply() const { return complete_; }
    bool Failed() const { return failed_; }
    // The complete reply; the parser is then ready for the next one.
    FtpReply Take();
    // Forgets everything, a failure included (for a new connection).
    void Reset() { *this = ReplyParser(); }

private:
    void EndOfLine();

    std::string line_;       // the line being read (bounded)
    size_t lineBytes_ = 0;   // its length on the wire
    size_t replyBytes_ = 0;  // bytes of the current reply so far
    bool multiLine_ = false;
    bool complete_ = false;
    bool failed_ = false;
    FtpReply reply_;
};

// True when text can stand in a command: no CR, LF or NUL that would end or split the command.
bool IsSafeArgument(std::string_view text);

// "host" or "host:port" (port 1..65535, default 21). False when the port part is no valid port.
bool SplitHostPort(std::string_view hostAndPort, std::string& host, uint16_t& port);

// The number that stands right before " bytes" (compared without regard to case) in a transfer
// reply, such as "150 Opening BINARY mode data connection for x (1234 bytes)."; 0 when there is
// none. Values beyond 32 bits give 0xFFFFFFFF.
uint32_t AnnouncedSize(std::string_view replyText);
// The same number whole (values beyond 64 bits give UINT64_MAX); none when the reply holds no
// digits right before " bytes" ("( bytes)", "(12abc bytes)").
std::optional<uint64_t> ReadAnnouncedSize(std::string_view replyText);
// The size in a SIZE reply (RFC 3659), "213 1234": the digits after the code, nothing else but
// trailing blanks; none otherwise. Values beyond 64 bits give UINT64_MAX.
std::optional<uint64_t> ReadSizeReply(std::string_view replyText);

}  // namespace ftp
}  // namespace platform
