// The trace reader and the document writers lean on TextFile's fast paths; these compare them
// with the plain definition of text mode on inputs that put CR, LF and CR LF at every place
// relative to the 64 KiB file buffer and the caller's line buffer.
#include "platform/files/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// fgets over the CR LF -> LF translation, character by character.
std::vector<std::string> ReferenceLines(const std::string& bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped. "\r\r\n" therefore becomes "\r\n", and a CR
        // at the very end of the bytes stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        // As with fgets, one place of the buffer is kept for the terminator. With size 2 each
        // character comes back as a line of its own.
        if (c == '\n' || line.size() == size - 1) {
            lines.push_back(line);
            line.clear();
        }
    }
    // Text after the last line end is still a line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadLines(const std::string& path, size_t size) {
    platform::TextFile file;
    EXPECT_TRUE(file.Open(path, "r"));
    std::vector<std::string> lines;
    std::vector<char> buf(size);
    while (!file.AtEnd()) {
        size_t n = file.GetLine(buf.data(), buf.size());
        // A count of zero ends the loop too, so it stops even if AtEnd turns true only after a
        // read has met the end.
        if (n == 0) break;
        // The returned count sets the length, not the terminator in the buffer.
        lines.emplace_back(buf.data(), n);
    }
    return lines;
}

TEST(TextFilePaths, LinesMatchTheTextModeDefinitionAroundBufferEdges) {
    testing_support::TempDir dir;
    const size_t kFileBuffer = 64 * 1024;
    for (size_t size : {2u, 3u, 5u, 16u, 1024u}) {
        // The tail starts at byte 65534, 65535, 65536 or 65537, so its line ends fall before,
        // across and after the edge of the file buffer.
        for (size_t at : {kFileBuffer - 2, kFileBuffer - 1, kFileBuffer, kFileBuffer + 1}) {
            for (const char* tail : {"\r\n", "\r", "\n", "\r\r\n", "x\rx\n", "\r\n\r\n"}) {
                std::string bytes;
                // The filler mixes CR LF and lone CRs into the text so that line starts shift. Its
                // last step can go one byte too far; the resize then cuts a CR LF in half and
                // leaves a CR right before the tail.
                for (size_t i = 0; bytes.size() < at; ++i) bytes += (i % 37 == 36) ? "\r\n" : (i % 53 == 52 ? "\r" : "a");
                bytes.resize(at);
                bytes += tail;
                // Leaves a CR as the last byte of the file, where no LF can follow.
                bytes += "tail\r";
                const std::string path = dir.file("edges.trc");
                testing_support::WriteFile(path, bytes);
                ASSERT_EQ(ReferenceLines(bytes, size), ReadLines(path, size)) << size << " " << at;
            }
        }
    }
}

TEST(TextFilePaths, WritesTranslateLineEndsAndPassLargePiecesUnchanged) {
    testing_support::TempDir dir;
    std::string text;
    for (int i = 0; i < 30000; ++i) text += (i % 7 == 0) ? "\n" : "line text ";
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The text is 261426 characters long. The pieces range from single characters through sizes
    // below and above 64 KiB to one call that takes everything.
    for (size_t piece : {1u, 100u, 40000u, 70000u, 1000000u}) {
        const std::string textPath = dir.file("t.xml");
        const std::string binaryPath = dir.file("b.xml");
        platform::TextFile textFile;
        platform::TextFile binaryFile;
        ASSERT_TRUE(textFile.Open(textPath, "w"));
        ASSERT_TRUE(binaryFile.Open(binaryPath, "wb"));
        // A short write comes first, so a large piece that follows has to land behind text that
        // may still be buffered.
        ASSERT_TRUE(textFile.Write("start\n"));
        ASSERT_TRUE(binaryFile.Write("start\r\n"));
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            ASSERT_TRUE(textFile.Write(std::string_view(text).substr(pos, piece)));
        }
        // The binary file gets line ends that are already translated. Cutting by piece can put a
        // CR and its LF into separate calls, and neither may be changed.
        for (size_t pos = 0; pos < expected.size(); pos += piece) {
            ASSERT_TRUE(binaryFile.Write(std::string_view(expected).substr(pos, piece)));
        }
        // Closing comes before the files are read back, so that buffered text is on disk by then.
        ASSERT_TRUE(textFile.Close());
        ASSERT_TRUE(binaryFile.Close());
        EXPECT_EQ("start\r\n" + expected, testing_support::ReadFile(textPath)) << piece;
        EXPECT_EQ("start\r\n" + expected, testing_support::ReadFile(binaryPath)) << piece;
    }
}

}  // namespace
