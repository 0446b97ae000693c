// The tool's trace input: the lines it hands the parser are a local file's lines, whatever form the
// trace arrives in; its failures name the input and the reason.

#include "trace_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exceptions/exceptions.h"
#include "platform/files/textfile.h"
#include "support/test_support.h"

using cli::TraceInput;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Every line (piece) a TraceInput hands on, from `offset`.
std::vector<std::string> InputLines(std::vector<std::string> names, int32_t offset = 0, int stdinFd = 0) {
    TraceInput input(std::move(names), stdinFd);
    // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and cannot be used in
    // a function that returns one. The failure is tested for null first, since the message must
    // not crash when there is none.
    EXPECT_TRUE(input.Open()) << (input.failure() ? input.failure()->Text() : "");
    // The name given here plays no part in the result: what is read comes from the names passed to
    // the constructor.
    input.OpenDataStream("ignored.trc", offset);
    std::vector<std::string> lines;
    while (const char* line = input.ReadLine()) lines.emplace_back(line);
    input.CloseDataStream();
    return lines;
}

// The pieces the parser's local-file reading gets from the same file.
std::vector<std::string> LocalLines(const std::string& path) {
    platform::TextFile file;
    EXPECT_TRUE(file.Open(path, "r"));
    std::vector<std::string> lines;
    // The buffer size decides where long lines are cut, so it has to follow TraceInput's own
    // limit. With another size the pieces would differ even though the text is the same.
    char buffer[TraceInput::kMaxPiece + 1];
    size_t length = 0;
    while (file.GetLinePiece(buffer, sizeof buffer, length) > 0) lines.emplace_back(buffer, length);
    return lines;
}

// A text with the shapes where line reading can go wrong.
std::string TrickyText() {
    std::string multiByte;
    // Each round adds 1 + 2 + 3 = 6 bytes, so this line is 4200 bytes long before its line end.
    for (int i = 0; i < 700; ++i) multiByte += "x\xc3\xbc\xe2\x82\xac";  // "xü€": cuts land inside characters
    // With their line ends the a, b and c lines are 1023, 1025 and 1025 bytes long. After them
    // come a carriage return inside a line, a doubled one before the line feed, and two empty
    // lines, one per line-end style.
    return "PARSING IN CURSOR #1 len=5 dep=0\r\n" + multiByte + "\r\n" + std::string(1022, 'a') + "\n" +
           std::string(1023, 'b') + "\r\n" + std::string(1024, 'c') + "\n" + "lone\rcr\r\r\n\r\n\n" +
           "last line without a line feed";
}

// Leaves the result beside the source under the tool's own suffix. -k keeps the source, so a test
// can compress it again with another tool, and -f replaces an older result. The path is put in
// single quotes, so it must not contain one. A failed ASSERT leaves only this helper; the calling
// test goes on.
void Compress(const std::string& tool, const std::string& path) {
    ASSERT_EQ(0, std::system((tool + " -k -f '" + path + "'").c_str())) << tool << " is needed (scripts/setup.sh)";
}

}  // namespace

TEST(TraceInput, HandsOnTheLocalFilesLinesInEveryForm) {
    TempDir dir;
    const std::string plain = dir.file("t.trc");
    WriteFile(plain, TrickyText());
    const std::vector<std::string> expected = LocalLines(plain);
    // The text has nine lines even if no long one is cut, so a smaller number means the reference
    // reading itself broke and the comparisons below would prove little.
    ASSERT_GT(expected.size(), 8u);
    struct Case {
        const char* tool;
        const char* suffix;
        const char* format;
    } cases[] = {{"gzip", ".gz", "gzip"}, {"xz", ".xz", "xz"}, {"bzip2", ".bz2", "bzip2"}};
    EXPECT_EQ(expected, InputLines({plain}));
    for (const Case& c : cases) {
        Compress(c.tool, plain);
        // By content: the compressed file under a plain name is still read as compressed.
        std::string renamed = dir.file(std::string("renamed-") + c.tool + ".trc");
        ASSERT_EQ(0, std::rename((plain + c.suffix).c_str(), renamed.c_str()));
        EXPECT_EQ(expected, InputLines({renamed})) << c.tool;
        // A fresh input is opened without reading a line: the format is already known after
        // Open().
        TraceInput input({renamed});
        ASSERT_TRUE(input.Open());
        EXPECT_EQ(std::vector<std::string>{c.format}, input.Formats());
    }
}

TEST(TraceInput, ReadsStandardInputAndSeveralInputsAsOneInOrder) {
    TempDir dir;
    WriteFile(dir.file("a.trc"), "one\ntwo");  // no line feed at its end: the input's end ends the line
    WriteFile(dir.file("b.trc"), "three\n");
    Compress("gzip", dir.file("b.trc"));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(4, write(fds[1], "zero", 4));
    // Without this close the reader would wait for more bytes instead of meeting the end of the
    // pipe. The four bytes fit in the pipe's buffer, so writing before anyone reads does not
    // block.
    close(fds[1]);
    std::vector<std::string> expected = {"zero", "one\n", "two", "three\n"};
    // "-" stands for the descriptor passed as the last argument. "zero" and "two" have no line
    // feed, yet neither may be joined to the first line of the next input.
    EXPECT_EQ(expected, InputLines({"-", dir.file("a.trc"), dir.file("b.trc.gz")}, 0, fds[0]));
    close(fds[0]);
}

TEST(TraceInput, SkipsTheOffsetInUncompressedBytes) {
    TempDir dir;
    WriteFile(dir.file("t.trc"), "first\nsecond\nthird\n");
    Compress("xz", dir.file("t.trc"));
    // "first\n" takes 6 of the 8 bytes and "se" the other 2, so reading starts inside the second
    // line.
    std::vector<std::string> expected = {"cond\n", "third\n"};
    EXPECT_EQ(expected, InputLines({dir.file("t.trc")}, 8));
    EXPECT_EQ(expected, InputLines({dir.file("t.trc.xz")}, 8));
    // The text is only 19 bytes long; an offset beyond it gives no lines rather than a failure.
    EXPECT_EQ(std::vector<std::string>{}, InputLines({dir.file("t.trc.xz")}, 100));
}

TEST(TraceInput, ConcatenatedCompressedStreamsAreOneTrace) {
    TempDir dir;
    for (const char* tool : {"gzip", "bzip2", "xz"}) {
        WriteFile(dir.file("a"), "alpha\n");
        WriteFile(dir.file("b"), "beta\n");
        // The second stream is appended whole, with its own header, so a decoder that stopped at
        // the end of the first would return only "alpha\n". The single > empties the file left by
        // the previous tool.
        std::string command = std::string(tool) + " -c '" + dir.file("a") + "' > '" + dir.file("ab") + "' && " + tool +
                              " -c '" + dir.file("b") + "' >> '" + dir.file("ab") + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
        EXPECT_EQ((std::vector<std::string>{"alpha\n", "beta\n"}), InputLines({dir.file("ab")})) << tool;
    }
}

TEST(TraceInput, FailuresNameTheInputAndTheReason) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 4000; ++i) big += "WAIT #1: nam='db file sequential read' ela= " + std::to_string(i) + "\n";
    for (const char* name : {"t.gz", "t.xz", "t.bz2"}) WriteFile(dir.file(name), "");
    WriteFile(dir.file("t"), big);
    Compress("gzip", dir.file("t"));
    Compress("xz", dir.file("t"));
    Compress("bzip2", dir.file("t"));
    // Cut short, and damaged in the middle.
    for (const char* name : {"t.gz", "t.xz", "t.bz2"}) {
        std::string bytes = ReadFile(dir.file(name));
        WriteFile(dir.file(std::string("short-") + name), bytes.substr(0, bytes.size() / 2));
        // Inverts 64 bytes from one third of the way in; for 9000 bytes that is 3000 to 3063. The
        // length stays the same, so the reader meets damage and not a short file. The compressed
        // data must be at least 96 bytes long for the range to fit.
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
        WriteFile(dir.file(std::string("bad-") + name), bytes);
    }
    struct Case {
        std::string name;
        std::string text;  // the start of InputFailure::Text()
    } cases[] = {
        {dir.file("missing.trc"), dir.file("missing.trc") + ": cannot open (No such file or directory)"},
        {dir.path(), dir.path() + ": cannot read (Is a directory)"},
        {dir.file("short-t.gz"), dir.file("short-t.gz") + ": truncated gzip data"},
        {dir.file("short-t.xz"), dir.file("short-t.xz") + ": truncated xz data"},
        {dir.file("short-t.bz2"), dir.file("short-t.bz2") + ": truncated bzip2 data"},
        {dir.file("bad-t.gz"), dir.file("bad-t.gz") + ": corrupt gzip data ("},
        {dir.file("bad-t.xz"), dir.file("bad-t.xz") + ": corrupt xz data ("},
        {dir.file("bad-t.bz2"), dir.file("bad-t.bz2") + ": corrupt bzip2 data ("},
    };
    for (const Case& c : cases) {
        TraceInput input({c.name});
        // A failure may show up in Open() or only while reading. Both ways lead to the same checks
        // after this block.
        if (input.Open()) {
            input.OpenDataStream("", 0);
            try {
                // Reads to the end, because lines before the damaged place may still be delivered.
                while (input.ReadLine()) {
                }
                ADD_FAILURE() << c.name << " read without a failure";
            } catch (const exceptions::ExceptionBase& e) {
                EXPECT_EQ(input.failure()->Text(), e.GetMessage());
            }
        }
        // ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(nullptr, input.failure()) << c.name;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // corrupt cases stop at "(" because the detail after it is left unchecked.
        EXPECT_EQ(0u, input.failure()->Text().rfind(c.text, 0)) << input.failure()->Text();
    }
}

TEST(TraceInput, KnowsTheSizeOnlyOfFiles) {
    TempDir dir;
    WriteFile(dir.file("a"), "12345\n");
    WriteFile(dir.file("b"), "678\n");
    TraceInput files({dir.file("a"), dir.file("b")});
    ASSERT_TRUE(files.Open());
    // 6 + 4 bytes, line feeds included.
    EXPECT_EQ(10u, files.TotalSize());
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    close(fds[1]);
    TraceInput withPipe({dir.file("a"), "-"}, fds[0]);
    ASSERT_TRUE(withPipe.Open());
    // One input of unknown size makes the whole total 0; the 6 bytes of the file are not reported
    // as a partial sum.
    EXPECT_EQ(0u, withPipe.TotalSize());
    close(fds[0]);
}

TEST(TraceInput, NamesTheLocalFileOnlyWhenTheParserCanReadItItself) {
    TempDir dir;
    WriteFile(dir.file("a.trc"), "12345\n");
    WriteFile(dir.file("b.trc"), "678\n");
    WriteFile(dir.file("back\\slash.trc"), "9\n");
    Compress("gzip", dir.file("a.trc"));
    const int stdinFile = ::open(dir.file("b.trc").c_str(), O_RDONLY);  // standard input from a file
    ASSERT_GE(stdinFile, 0);
    struct Case {
        std::vector<std::string> names;
        bool local;
    } cases[] = {
        {{dir.file("a.trc")}, true},
        {{dir.file("a.trc.gz")}, false},                     // compressed
        {{dir.file("a.trc"), dir.file("b.trc")}, false},     // several
        {{"-"}, false},                                      // standard input, even a file's
        {{dir.file("back\\slash.trc")}, false},            // the file reading takes '\\' for '/'
    };
    for (const Case& c : cases) {
        TraceInput input(c.names, stdinFile);
        ASSERT_TRUE(input.Open()) << c.names[0];
        // An empty string is the answer for every case that is not local.
        EXPECT_EQ(c.local ? c.names[0] : std::string(), input.LocalFile()) << c.names[0];
    }
    close(stdinFile);
}
