/*
 * Checks the text side of FTP without a socket: cutting a byte stream into replies, vetting
 * command arguments, splitting host and port, and finding file sizes in reply texts. The parser is
 * fed until it has a reply or has failed, and the reply is then taken out. The other functions are
 * run over tables of input and expected result, with the limits of each number range among the
 * rows.
 */
#include "platform/ftp/ftp_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::ftp::AnnouncedSize;
using platform::ftp::ReadAnnouncedSize;
using platform::ftp::ReadSizeReply;
using platform::ftp::FtpReply;
using platform::ftp::IsSafeArgument;
using platform::ftp::ReplyParser;
using platform::ftp::SplitHostPort;

namespace {

// Feeds the bytes in pieces of `step`; returns the first reply and how many bytes it took.
bool Parse(const std::string& wire, size_t step, FtpReply& reply, size_t& used) {
    ReplyParser parser;
    used = 0;
    while (used < wire.size() && !parser.HasReply() && !parser.Failed()) {
        size_t n = std::min(step, wire.size() - used);
        // Feed tells how many bytes it took and stops at the end of a reply, so used ends up as
        // the length of the first reply, and what follows is left for the next one.
        used += parser.Feed(wire.data() + used, n);
    }
    if (!parser.HasReply()) return false;
    reply = parser.Take();
    return true;
}

}  // namespace

TEST(FtpReplyParser, ReadsSingleAndMultiLineRepliesInAnyPieces) {
    struct Case {
        std::string wire;
        int code;
        std::string text;
        size_t used;  // bytes of the first reply
    };
    // A multi-line reply ends only at a line with the opening code followed by a space or by
    // nothing. In the fourth row "331 not the end" and "220-nor this" are therefore text, and the
    // reply takes 11 + 17 + 14 + 12 = 54 bytes, leaving "226 next" unread.
    const Case cases[] = {
        {"220 Ready.\r\n", 220, "220 Ready.", 12},
        {"230\r\n", 230, "230", 5},
        {"331 Password please\n", 331, "331 Password please", 20},
        {"220-Hello\r\n331 not the end\r\n220-nor this\r\n220 Ready.\r\n226 next\r\n", 220,
         "220-Hello\n331 not the end\n220-nor this\n220 Ready.", 54},
        {"150-a\r\n 150 b\r\n150\r\n", 150, "150-a\n 150 b\n150", 20},
    };
    for (const Case& c : cases) {
        // Step 1 splits every code and CR LF, step 3 parts the code from its separator, and 4096
        // hands over the whole wire at once, following reply included.
        for (size_t step : {size_t(1), size_t(3), size_t(4096)}) {
            FtpReply reply;
            size_t used = 0;
            ASSERT_TRUE(Parse(c.wire, step, reply, used)) << c.wire;
            EXPECT_EQ(reply.code, c.code) << c.wire;
            EXPECT_EQ(reply.text, c.text) << c.wire;
            EXPECT_EQ(used, c.used) << c.wire;
        }
    }
}

TEST(FtpReplyParser, RejectsWhatIsNoReplyAndBoundsWhatItKeeps) {
    for (const std::string wire : {"HELLO\r\n", "6xx nonsense\r\n", "22 short\r\n", "220x\r\n", "\r\n"}) {
        ReplyParser parser;
        parser.Feed(wire.data(), wire.size());
        EXPECT_TRUE(parser.Failed()) << wire;
        EXPECT_FALSE(parser.HasReply());
    }

    // A very long line is cut, the reply still ends.
    std::string longLine = "220 " + std::string(100000, 'x') + "\r\n";
    FtpReply reply;
    size_t used = 0;
    ASSERT_TRUE(Parse(longLine, 4096, reply, used));
    // The bound covers the whole kept line, code included; the bytes beyond it are consumed but
    // dropped.
    EXPECT_EQ(reply.text.size(), ReplyParser::kMaxLineKept);

    // A multi-line reply that never ends fails once it passes the size bound.
    ReplyParser parser;
    std::string first = "220-start\r\n";
    parser.Feed(first.data(), first.size());
    std::string more = "still going\r\n";
    // Each line is only 13 bytes, so the line limit plays no part and just the total can make the
    // parser fail.
    for (size_t sent = 0; sent <= ReplyParser::kMaxReplyBytes && !parser.Failed(); sent += more.size()) {
        parser.Feed(more.data(), more.size());
    }
    EXPECT_TRUE(parser.Failed());
}

TEST(FtpText, CommandArgumentsHostPortAndAnnouncedSize) {
    EXPECT_TRUE(IsSafeArgument("ora_1234.trc"));
    EXPECT_TRUE(IsSafeArgument("/u01/app/oracle admin/udump"));
    EXPECT_FALSE(IsSafeArgument("x\r\nDELE y"));
    EXPECT_FALSE(IsSafeArgument("x\ny"));
    // The length is given because a plain literal would stop at the zero byte and pass as "x".
    EXPECT_FALSE(IsSafeArgument(std::string("x\0y", 3)));

    struct HostCase {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Without a colon the port is 21. A colon demands a full number from 1 to 65535, so an empty,
    // trailing or out-of-range part fails the whole text.
    for (const HostCase& c : {HostCase{"dbhost", true, "dbhost", 21}, HostCase{"127.0.0.1:2121", true, "127.0.0.1", 2121},
                              HostCase{"h:65535", true, "h", 65535}, HostCase{"h:0", false, "", 0},
                              HostCase{"h:65536", false, "", 0}, HostCase{"h:", false, "", 0},
                              HostCase{"h:21x", false, "", 0}}) {
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }

    struct SizeCase {
        const char* text;
        uint32_t size;
    };
    // The first number standing before "bytes" counts, in brackets or not and in either case. Zero
    // means no size was found, and a number too large for 32 bits becomes the maximum.
    for (const SizeCase& c : {SizeCase{"150 Opening BINARY mode data connection for a.trc (12345 bytes).", 12345},
                              SizeCase{"125 Transfer starting (77 BYTES)", 77},
                              SizeCase{"150 about 3 bytes here and (9 bytes)", 3},
                              SizeCase{"150 no size (bytes)", 0}, SizeCase{"150 File status okay.", 0},
                              SizeCase{"150 x (99999999999 bytes)", 0xFFFFFFFFu}}) {
        EXPECT_EQ(AnnouncedSize(c.text), c.size) << c.text;
    }
}

TEST(FtpText, WholeSizesOfTransferAndSizeReplies) {
    struct SizeCase {
        const char* text;
        std::optional<uint64_t> announced;  // read from a 150 reply
        std::optional<uint64_t> sized;      // read as a SIZE reply
    };
    const SizeCase cases[] = {
        {"150 Opening BINARY mode data connection for a.trc (12345 bytes).", 12345, std::nullopt},
        {"150 x (3000000000 bytes)", 3000000000u, std::nullopt},
        {"150 x ( bytes)", std::nullopt, std::nullopt},
        {"150 x (12abc bytes)", std::nullopt, std::nullopt},
        {"150 File status okay.", std::nullopt, std::nullopt},
        {"150 x (99999999999999999999999 bytes)", UINT64_MAX, std::nullopt},
        {"213 4294967296", std::nullopt, 4294967296u},
        {"213 77  ", std::nullopt, 77},
        {"213 12abc", std::nullopt, std::nullopt},
        {"213 ", std::nullopt, std::nullopt},
        {"213-77", std::nullopt, std::nullopt},
    };
    // Each text goes through both readers, so a 150 reply must yield nothing as a SIZE reply and
    // the other way round.
    for (const SizeCase& c : cases) {
        EXPECT_EQ(ReadAnnouncedSize(c.text), c.announced) << c.text;
        EXPECT_EQ(ReadSizeReply(c.text), c.sized) << c.text;
    }
}
