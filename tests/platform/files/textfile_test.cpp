#include "platform/files/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

using platform::TextFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
std::vector<std::string> Lines(const std::string& path, size_t bufSize) {
    TextFile f;
    EXPECT_TRUE(f.Open(path, "r"));
    std::vector<std::string> out;
    std::vector<char> buf(bufSize);
    while (!f.AtEnd()) {
        size_t n = f.GetLine(buf.data(), buf.size());
        if (n == 0) break;
        out.emplace_back(buf.data(), n);
    }
    return out;
}
}  // namespace

TEST(TextFile, ReadingTurnsCrLfIntoLfAndKeepsLoneCr) {
    TempDir dir;
    WriteFile(dir.file("a.trc"), "one\r\ntwo\rthree\nfour\r\n\r\nlast");
    EXPECT_EQ(Lines(dir.file("a.trc"), 1024),
              (std::vector<std::string>{"one\n", "two\rthree\n", "four\n", "\n", "last"}));
}

TEST(TextFile, LongLineArrivesInPiecesOfBufferMinusOne) {
    TempDir dir;
    WriteFile(dir.file("long.trc"), std::string(2500, 'x') + "\r\nend\r\n");
    auto lines = Lines(dir.file("long.trc"), 1024);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[1].size(), 1023u);
    EXPECT_EQ(lines[2], std::string(454, 'x') + "\n");
    EXPECT_EQ(lines[3], "end\n");
}

TEST(TextFile, LinePiecesEndBetweenCharacters) {
    TempDir dir;
    std::string body = "x";
    while (body.size() < 5000) body += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Then a line whose cut falls in a character that straddles the end of the 64 KiB read
    // buffer, and one cut right before a Latin-1 byte, which stays where it is.
    const size_t before = 65535 - (body.size() + 2);
    const std::string straddling = std::string(before, 'a') + "\xC3\xA9" + "b\n";
    const std::string latin1 = std::string(1022, 'a') + "\xE9xyz\n";
    WriteFile(dir.file("u.trc"), body + "\r\n" + straddling + latin1);
    TextFile f;
    ASSERT_TRUE(f.Open(dir.file("u.trc"), "r"));
    std::vector<char> buf(65537);
    auto piece = [&](size_t size) {
        size_t length = 0;
        const size_t n = f.GetLinePiece(buf.data(), size, length);
        EXPECT_EQ(length, n);
        return std::string(buf.data(), n);
    };
    const std::string line = body + "\n";
    size_t at = 0;
    while (at < line.size()) {
        const std::string p = piece(1024);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p, line.substr(at, p.size()));
        at += p.size();
        // A cut piece ends between characters, at most three bytes short of the buffer: the
        // line goes on with the first byte of a character.
        if (at < line.size()) {
            EXPECT_GE(p.size(), 1020u);
            EXPECT_NE(static_cast<unsigned char>(line[at]) & 0xC0, 0x80u) << at;
        }
    }
    EXPECT_EQ(piece(before + 2), std::string(before, 'a'));
    EXPECT_EQ(piece(1024), "\xC3\xA9" "b\n");  // the held byte of the character, then the rest
    EXPECT_EQ(piece(1024), std::string(1022, 'a') + "\xE9");
    EXPECT_EQ(piece(1024), "xyz\n");
    EXPECT_EQ(piece(1024), "");
    EXPECT_TRUE(f.AtEnd());
}

TEST(TextFile, SeekForgetsAHeldCharacter) {
    TempDir dir;
    WriteFile(dir.file("s.trc"), "abc\xC3\xA9z\n");
    TextFile f;
    ASSERT_TRUE(f.Open(dir.file("s.trc"), "r"));
    char buf[8];
    size_t length = 0;
    EXPECT_EQ(f.GetLinePiece(buf, 5, length), 3u);  // "abc", the first byte of the character held
    ASSERT_TRUE(f.Seek(1));
    EXPECT_EQ(f.GetLinePiece(buf, sizeof buf, length), 6u);
    EXPECT_EQ(std::string(buf, length), "bc\xC3\xA9z\n");
}

TEST(TextFile, CrLfSplitAcrossReadBuffersIsStillOneLineEnd) {
    TempDir dir;
    // 64 KiB read buffer: put the CR as its last byte.
    std::string body(65535, 'a');
    WriteFile(dir.file("b.trc"), body + "\r\nz");
    auto lines = Lines(dir.file("b.trc"), 70000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], body + "\n");
    EXPECT_EQ(lines[1], "z");
}

TEST(TextFile, ReadOfAnySizeTurnsCrLfIntoLfWhereverReadsEnd) {
    TempDir dir;
    // CR LF pairs at the end of the 64 KiB buffer, of a large read straight into the caller's
    // memory, and of the file; a lone CR and a CR CR LF between them.
    std::string raw = std::string(65535, 'a') + "\r\n" + std::string(65534, 'b') + "\r\nc\rd\r\r\ne\r";
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    WriteFile(dir.file("r.trc"), raw);
    for (size_t chunk : {size_t{1}, size_t{4096}, size_t{65536}, size_t{131072}, size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        TextFile f;
        ASSERT_TRUE(f.Open(dir.file("r.trc"), "r"));
        std::string got;
        std::vector<char> buf(chunk);
        for (size_t n; (n = f.Read(buf.data(), buf.size())) > 0;) got.append(buf.data(), n);
        EXPECT_TRUE(f.AtEnd());
        EXPECT_TRUE(got == text);
    }
}

TEST(TextFile, EndIsSeenOnlyAfterAReadRunsIntoIt) {
    TempDir dir;
    WriteFile(dir.file("c.trc"), "x\n");
    TextFile f;
    ASSERT_TRUE(f.Open(dir.file("c.trc"), "r"));
    char buf[16];
    EXPECT_EQ(f.GetLine(buf, sizeof buf), 2u);
    EXPECT_FALSE(f.AtEnd());
    EXPECT_EQ(f.GetLine(buf, sizeof buf), 0u);
    EXPECT_TRUE(f.AtEnd());
}

TEST(TextFile, SeekCountsRawBytesAndAcceptsOffsetPastEnd) {
    TempDir dir;
    WriteFile(dir.file("d.trc"), "ab\r\ncd\r\n");
    TextFile f;
    ASSERT_TRUE(f.Open(dir.file("d.trc"), "r"));
    char buf[16];
    ASSERT_TRUE(f.Seek(4));
    EXPECT_EQ(f.GetLine(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "cd\n");
    ASSERT_TRUE(f.Seek(1000));
    EXPECT_EQ(f.GetLine(buf, sizeof buf), 0u);
    EXPECT_TRUE(f.AtEnd());
    EXPECT_FALSE(f.Seek(-1));
}

TEST(TextFile, WritingTurnsEveryLfIntoCrLfAndBinaryDoesNot) {
    TempDir dir;
    {
        TextFile f;
        ASSERT_TRUE(f.Open(dir.file("out.xml"), "w"));
        EXPECT_TRUE(f.Write("<a>\n"));
        EXPECT_TRUE(f.Printf("%s=%d\n\n", "n", 42));
        EXPECT_TRUE(f.Printf("%s\n", std::string(3000, 'y').c_str()));  // longer than the small buffer
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadFile(dir.file("out.xml")), "<a>\r\nn=42\r\n\r\n" + std::string(3000, 'y') + "\r\n");
    {
        TextFile f;
        ASSERT_TRUE(f.Open(dir.file("raw"), "wb"));
        EXPECT_TRUE(f.Write("a\nb"));
    }
    EXPECT_EQ(ReadFile(dir.file("raw")), "a\nb");
}

TEST(TextFile, BackslashPathsReachTheFileSystemWithSlashes) {
    TempDir dir;
    EXPECT_EQ(platform::NativePath("a\\b\\c.trc"), "a/b/c.trc");
    TextFile f;
    ASSERT_TRUE(f.Open(dir.path() + "\\x.xml", "w"));
    f.Close();
    EXPECT_EQ(ReadFile(dir.file("x.xml")), "");
    EXPECT_FALSE(f.Open(dir.path() + "\\missing\\y.xml", "w"));
    EXPECT_FALSE(TextFile().Open(dir.file("none.trc"), "r"));
}

// A replaced file ends up with exactly the bytes "w" would leave, whichever version is longer.
TEST(TextFileReplacing, LeavesTheBytesOfAFreshWrite) {
    testing_support::TempDir dir;
    const std::string path = dir.file("doc.xml");
    struct Case {
        std::string before;
        bool binary;
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(200000, 'o'), false, "a\nb\n", "a\r\nb\r\n"},
        {"short", true, std::string(100000, 'n') + "\n", std::string(100000, 'n') + "\n"},
        {"", false, "x", "x"},
        {"old text", true, "", ""},
    };
    for (const Case& c : cases) {
        testing_support::WriteFile(path, c.before);
        platform::TextFile file;
        ASSERT_TRUE(file.OpenReplacing(path, c.binary));
        EXPECT_TRUE(file.Write(c.written));
        EXPECT_EQ(testing_support::ReadFile(path), c.before);  // untouched until the commit
        EXPECT_TRUE(file.Commit());
        EXPECT_EQ(testing_support::ReadFile(path), c.expected);
    }
    // A new file is made; a device is not replaced; a missing directory fails.
    platform::TextFile file;
    ASSERT_TRUE(file.OpenReplacing(dir.file("new.xml"), false));
    EXPECT_TRUE(file.Write("n\n"));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(testing_support::ReadFile(dir.file("new.xml")), "n\r\n");
    EXPECT_FALSE(file.OpenReplacing("/dev/null", false));
    EXPECT_FALSE(file.OpenReplacing(dir.file("missing/dir.xml"), false));
}

// Anything but a regular file is refused, at once: a FIFO without a writer would block the open
// for ever, one with a writer reads as a stream that cannot seek, a directory reads as empty.
TEST(TextFile, OpensOnlyRegularFilesAndNeverWaits) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("lonely.trc").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("fed.trc").c_str(), 0600), 0);
    const int writer = ::open(dir.file("fed.trc").c_str(), O_RDWR | O_NONBLOCK);  // keeps both ends open
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "line\n", 5), 5);
    std::filesystem::create_directory(dir.file("dir.trc"));
    const std::vector<std::string> paths = {dir.file("lonely.trc"), dir.file("fed.trc"), dir.file("dir.trc"),
                                            "/dev/null"};
    for (const std::string& path : paths) {
        for (const char* mode : {"r", "rb", "w", "a"}) {
            SCOPED_TRACE(path + " " + mode);
            const testing_support::ChildEnd end = testing_support::RunInChild([&] {
                TextFile file;
                return !file.Open(path, mode) && !file.IsOpen();
            });
            EXPECT_TRUE(end.exited) << "ended by signal " << end.code;
            EXPECT_EQ(end.code, 0);
        }
    }
    ::close(writer);
    // A regular file through a link is opened.
    WriteFile(dir.file("real.trc"), "x\n");
    std::filesystem::create_symlink(dir.file("real.trc"), dir.file("link.trc"));
    EXPECT_EQ(Lines(dir.file("link.trc"), 64), std::vector<std::string>{"x\n"});
}
