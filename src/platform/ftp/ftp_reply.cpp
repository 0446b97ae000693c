/*
 * Turns the bytes of the control connection into whole replies, and picks numbers and host names
 * out of text. Feed gathers one line at a time and hands it to EndOfLine, which decides whether
 * the reply is finished; Take then moves the reply out and readies the parser. Feed stops at the
 * end of a reply, so a caller takes that reply before it feeds the rest of its buffer. The free
 * functions keep no state.
 */
#include "platform/ftp/ftp_reply.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace ftp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number of digits (all of them digits), saturating at UINT64_MAX.
uint64_t DecimalValue(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value cannot wrap: after 1844674407370955161 a digit 5
        // still fits and gives exactly UINT64_MAX, while a 6 saturates.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The code of a line that opens or ends a reply: three digits, the first 1..5, then ' ', '-'
// or the end of the line. 0 when the line is no such line.
int LineCode(const std::string& line, char* separator) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
    if (line[0] < '1' || line[0] > '5') return 0;
    // A bare "226" is treated as "226 ", so it can end a reply.
    char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-') return 0;
    *separator = sep;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

size_t ReplyParser::Feed(const char* data, size_t size) {
    size_t used = 0;
    while (used < size && !complete_ && !failed_) {
        char c = data[used++];
        // Counts line ends and characters that are not kept, so an endless line fails although the
        // stored text stays bounded.
        if (++replyBytes_ > kMaxReplyBytes) {
            failed_ = true;
            break;
        }
        if (c == '\n') {
            // On a line longer than kMaxLineKept the last kept character is not the line's last,
            // so a CR there is text and stays.
            if (!line_.empty() && line_.back() == '\r' && lineBytes_ <= kMaxLineKept) line_.pop_back();
            EndOfLine();
            continue;
        }
        ++lineBytes_;
        if (line_.size() < kMaxLineKept) line_.push_back(c);
    }
    return used;
}

void ReplyParser::EndOfLine() {
    char sep = ' ';
    int code = LineCode(line_, &sep);
    if (!multiLine_) {
        if (code == 0) {
            failed_ = true;
            return;
        }
        reply_.code = code;
        reply_.text = line_;
        if (sep == '-') {
            multiLine_ = true;
        } else {
            complete_ = true;
        }
    } else {
        // A line that does not fit is left out whole, but it is still checked below, so an
        // overlong reply can complete.
        if (reply_.text.size() + 1 + line_.size() <= kMaxTextKept) {
            reply_.text += '\n';
            reply_.text += line_;
        }
        // After "220-Hi", the lines "230 x" and "220-more" are only text; "220 Ready" ends the
        // reply.
        if (code == reply_.code && sep == ' ') complete_ = true;
    }
    line_.clear();
    lineBytes_ = 0;
}

// Call once HasReply is true. failed_ is not touched here; only Reset clears it.
FtpReply ReplyParser::Take() {
    FtpReply out = std::move(reply_);
    reply_ = FtpReply();
    line_.clear();
    lineBytes_ = 0;
    replyBytes_ = 0;
    multiLine_ = false;
    complete_ = false;
    return out;
}

bool IsSafeArgument(std::string_view text) {
    // The length is given because a view built from the bare literal would stop at the NUL and not
    // search for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SplitHostPort(std::string_view hostAndPort, std::string& host, uint16_t& port) {
    size_t colon = hostAndPort.rfind(':');
    if (colon == std::string_view::npos) {
        host.assign(hostAndPort);
        port = 21;
        return true;
    }
    std::string_view digits = hostAndPort.substr(colon + 1);
    // Five digits at most keep value below 100000, so the sum cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    host.assign(hostAndPort.substr(0, colon));
    port = static_cast<uint16_t>(value);
    return true;
}

uint32_t AnnouncedSize(std::string_view replyText) {
    const std::optional<uint64_t> size = ReadAnnouncedSize(replyText);
    if (!size) return 0;
    return *size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(*size);
}

std::optional<uint64_t> ReadSizeReply(std::string_view replyText) {
    const std::string_view line = replyText.substr(0, replyText.find('\n'));
    // The shortest match is three code characters, a blank and one digit. The code itself is not
    // compared with 213 here.
    if (line.size() < 5 || line[3] != ' ') return std::nullopt;
    std::string_view digits = line.substr(4);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
    return DecimalValue(digits);
}

std::optional<uint64_t> ReadAnnouncedSize(std::string_view replyText) {
    static constexpr std::string_view kBytes = " bytes";
    for (size_t at = 0; at + kBytes.size() <= replyText.size(); ++at) {
        bool match = true;
        for (size_t i = 0; i < kBytes.size() && match; ++i) {
            match = std::tolower(static_cast<unsigned char>(replyText[at + i])) == kBytes[i];
        }
        if (!match) continue;
        size_t begin = at;
        while (begin > 0 && IsDigit(replyText[begin - 1])) --begin;
        // Without digits in front the search goes on, so "( bytes) 12 bytes" gives 12.
        if (begin == at) continue;
        return DecimalValue(replyText.substr(begin, at - begin));
    }
    return std::nullopt;
}

}  // namespace ftp
}  // namespace platform
