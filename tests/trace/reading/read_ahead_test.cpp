// Reading ahead on other threads must hand the parser exactly the lines, checks and fields its own
// reads would give, across batch boundaries, and must stop cleanly when the parse stops early.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exceptions/exceptions.h"
#include "trace/reading/read_ahead.h"
#include "trace_test_util.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr size_t kLineBuffer = CTraceParser::kLineBufferSize;

struct ReadLine {
    std::string text;
    dialect::MarkerKind marker;
    linescan::ScannedLine scan;
};

// The lines as the parser reads them itself: pieces of the line buffer, cut at a NUL byte.
std::vector<std::string> DirectLines(const std::string& path) {
    platform::TextFile file;
    EXPECT_TRUE(file.Open(path, "r"));
    std::vector<std::string> lines;
    char buffer[kLineBuffer];
    while (!file.AtEnd()) {
        size_t n = file.GetLine(buffer, sizeof buffer);
        if (n == 0) break;
        lines.emplace_back(buffer, strnlen(buffer, n));
    }
    return lines;
}

// The lines as the parser's own reads of a local file give them (LineReader::ReadFromFile):
// pieces cut between UTF-8 characters.
std::vector<std::string> DirectPieces(const std::string& path) {
    platform::TextFile file;
    EXPECT_TRUE(file.Open(path, "r"));
    std::vector<std::string> lines;
    char buffer[kLineBuffer];
    while (!file.AtEnd()) {
        size_t length = 0;
        if (file.GetLinePiece(buffer, sizeof buffer, length) == 0) break;
        lines.emplace_back(buffer, length);
    }
    return lines;
}

std::vector<ReadLine> ReadAheadLines(const std::string& path, unsigned threads) {
    platform::TextFile file;
    EXPECT_TRUE(file.Open(path, "r"));
    ReadAheadReader reader(std::move(file), kLineBuffer, threads);
    std::vector<ReadLine> lines;
    while (const ReadAheadReader::Line* line = reader.Next()) {
        lines.push_back({std::string(line->view()), line->marker, line->scan});
    }
    EXPECT_EQ(reader.Next(), nullptr);  // the end stays the end
    return lines;
}

bool SameCall(const linescan::CallFields& a, const linescan::CallFields& b) {
    return a.cursor == b.cursor && std::memcmp(&a.record, &b.record, sizeof a.record) == 0;
}

bool SameBindLine(const dialect::BindLineFields& a, const dialect::BindLineFields& b) {
    return a.kind == b.kind && a.hasText == b.hasText && a.given == b.given && a.textStart == b.textStart &&
           a.textLength == b.textLength && std::memcmp(a.numbers, b.numbers, sizeof a.numbers) == 0;
}

// A trace with every record kind, CR LF and LF ends, a lone CR, a NUL byte, a line longer than
// the line buffer and enough lines for many batches.
std::string ManyBatchesTrace(size_t repeats) {
    std::string body;
    for (size_t i = 0; i < repeats; ++i) {
        const std::string n = std::to_string(i % 50 + 1);
        body += "PARSING IN CURSOR #" + n + " len=9 dep=0 uid=5 oct=3 lid=5 tim=1 hv=2 ad='ab'\r\n";
        body += "select 1\nEND OF STMT\n";
        body += "PARSE #" + n + ":c=1,e=2,p=3,cr=4,cu=5,mis=1,r=0,dep=0,og=4,tim=" + std::to_string(i) + "\r\n";
        if (i % 3 == 0) {
            // A bind block of 10g and later, now and then with a value longer than the line buffer.
            const std::string value = i % 97 == 0 ? std::string(1500, 'v') : std::to_string(i);
            body += "BINDS #" + n + ":\n\n Bind#0\n  oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00\r\n";
            body += "  oacflg=18 fl2=0001 frm=01 csi=873 siz=32 off=" + n + "\n";
            body += "  kxsbbbfp=7fc23b65e9f8  bln=32  avl=02  flg=05\n  value=\"" + value + "\"\n";
            body += " Bind#1\n  No oacdef for this bind.\n";
        }
        body += "EXEC #" + n + ":c=1,e=2,p=3,cr=4,cu=5,mis=0,r=0,dep=0,og=4,tim=7\n";
        body += "  oacdty=02 mxl=22(22) mal=00\n";  // the shape of a bind line outside a block
        body += "WAIT #" + n + ": nam='db file sequential read' ela= 12 p1=1 p2=2 p3=3\n";
        body += "FETCH #" + n + ":c=1,e=2,p=3,cr=4,cu=5,mis=0,r=1,dep=0,og=4,tim=8\r\n";
        body += "STAT #" + n + " id=1 cnt=1 pid=0 pos=0 obj=0 op='SORT AGGREGATE '\n";
        if (i % 97 == 0) body += "lone\rCR\n" + std::string(3000, 'x') + "\n" + std::string("nul\0byte\n", 9);
    }
    return body + "no line end at the end";
}

}  // namespace

TEST(ReadAhead, GivesTheLinesChecksAndFieldsOfTheParsersOwnReads) {
    TempDir dir;
    const std::string trace = dir.file("t.trc");
    WriteFile(trace, ManyBatchesTrace(3000));
    const std::vector<std::string> expected = DirectLines(trace);
    ASSERT_GT(expected.size(), 3u * 4096u);  // several batches
    for (unsigned threads : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<ReadLine> got = ReadAheadLines(trace, threads);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].text, expected[i]) << "line " << i;
            EXPECT_EQ(got[i].marker, dialect::ClassifyMarker(expected[i]));
            linescan::ScannedLine scan;
            linescan::ScanAhead(expected[i], scan);
            ASSERT_EQ(got[i].scan.kind, scan.kind) << "line " << i;
            if (scan.kind == grammar::Kind::Parse || scan.kind == grammar::Kind::Exec ||
                scan.kind == grammar::Kind::Fetch) {
                EXPECT_TRUE(SameCall(got[i].scan.call, scan.call)) << "line " << i;
            }
            if (scan.kind == grammar::Kind::None) {
                EXPECT_TRUE(SameBindLine(got[i].scan.bindLine, scan.bindLine)) << "line " << i;
            }
        }
    }
}

// Text whose line ends, CRs, NULs and multi-byte characters fall everywhere: lines of every
// length from empty to longer than a batch, runs of tiny lines (more lines than a batch takes),
// and a long last line without a line end.
std::string MixedText(uint32_t seed, size_t bytes) {
    uint64_t state = seed;
    auto next = [&](uint32_t below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33) % below;
    };
    using namespace std::string_view_literals;
    // Mostly characters of one to four bytes; now and then a CR, a '*', a Latin-1 byte; seldom a NUL.
    static constexpr std::string_view kPieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\r", "\r\n",
                                                   "*", "\xE9", " ", "\0"sv};
    std::string text;
    while (text.size() < bytes) {
        const uint32_t shape = next(100);
        size_t length = shape < 40 ? next(80) : shape < 80 ? next(2100) : shape < 97 ? 0 : 300000 + next(10000);
        if (shape >= 80 && shape < 97) {
            for (uint32_t k = next(20000); k > 0; --k) text += next(3) == 0 ? "\r\n" : "x\n";  // tiny lines
            continue;
        }
        for (size_t k = 0; k < length;) {
            const uint32_t roll = next(20000);
            const uint32_t which = roll < 1500 ? roll % 3 : roll < 1800 ? 3 + roll % 5 : roll == 1800 ? 8 : 9;
            if (which == 9) {
                text += static_cast<char>('c' + roll % 20);
                ++k;
                continue;
            }
            const std::string_view piece = kPieces[which];
            text += piece;
            k += piece.size();
        }
        text += next(4) == 0 ? "\r\n" : "\n";
    }
    return text + std::string(2500, 'z') + "\xC3\xA9";
}

TEST(ReadAhead, CutsPiecesAsTheParsersOwnReadsWhereverBatchesEnd) {
    TempDir dir;
    const std::string trace = dir.file("mixed.trc");
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        WriteFile(trace, MixedText(seed, 3 * 1024 * 1024));
        const std::vector<std::string> expected = DirectPieces(trace);
        for (unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(threads);
            const std::vector<ReadLine> got = ReadAheadLines(trace, threads);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].text, expected[i]) << "line " << i;
        }
    }
}

TEST(ReadAhead, EmptyAndOneLineFiles) {
    TempDir dir;
    for (const std::string content : {"", "x", "\n", "x\r\n"}) {
        WriteFile(dir.file("t.trc"), content);
        for (unsigned threads : {0u, 1u, 2u}) {
            EXPECT_EQ(ReadAheadLines(dir.file("t.trc"), threads).size(), DirectLines(dir.file("t.trc")).size());
        }
    }
}

TEST(ReadAhead, ParserGivesTheSameDocumentsEitherWay) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    TempDir dir;
    const std::string trace = dir.file("many.trc");
    WriteFile(trace, ManyBatchesTrace(2000));
    std::vector<std::string> traces = {trace};
    for (const auto& entry : std::filesystem::directory_iterator(trace_test::RealTraces()))
        if (entry.path().extension() == ".trc") traces.push_back(entry.path().string());
    for (const std::string& path : traces) {
        SCOPED_TRACE(path);
        for (bool aggregate : {false, true}) {
            std::string documents[2];
            for (bool readAhead : {false, true}) {
                TempDir out;
                CTraceParser parser(nullptr, aggregate);
                parser.SetReadAhead(readAhead);
                parser.SetWorkingDir(out.path());
                std::string failure;
                try {
                    parser.Parse(path, 0);
                } catch (const exceptions::ExceptionBase& e) {
                    failure = e.GetMessage();
                    parser.CloseAll();
                }
                if (parser.GetFinishedStatements().empty()) continue;
                parser.CreateXML("doc.trc");
                parser.CreateTkprofXML("sum.trc");
                documents[readAhead] = failure + ReadFile(out.file("doc.xml")) + ReadFile(out.file("sum.xml"));
            }
            EXPECT_TRUE(documents[0] == documents[1]) << "aggregate " << aggregate;
        }
    }
}

TEST(ReadAhead, ASizeLimitMarkerEarlyInALargeFileStopsTheParse) {
    TempDir dir;
    const std::string trace = dir.file("limit.trc");
    WriteFile(trace, "PARSE #1:c=1\n*** DUMP FILE SIZE IS LIMITED TO 100 BYTES ***\n" + ManyBatchesTrace(3000));
    CTraceParser parser(nullptr, false);
    try {
        parser.Parse(trace, 0);
        FAIL() << "no failure";
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetMessage(), "Trace file has reached max_dump_file_size!");
    }
    // The parser is usable again: the reading threads of the stopped parse are gone.
    WriteFile(trace, ManyBatchesTrace(10));
    parser.Parse(trace, 0);
    EXPECT_EQ(parser.GetFinishedStatements().size(), 10u);
}

namespace {

// Every report a reading made, checked to only grow.
class RecordedProgress : public ReadProgress {
public:
    void Read(uint64_t bytes, uint64_t lines) override {
        EXPECT_GE(bytes, bytes_);
        EXPECT_GE(lines, lines_);
        bytes_ = bytes;
        lines_ = lines;
        ++reports_;
    }
    uint64_t bytes_ = 0;
    uint64_t lines_ = 0;
    size_t reports_ = 0;
};

}  // namespace

TEST(ReadAhead, TellsItsProgressUpToTheWholeText) {
    TempDir dir;
    const std::string trace = dir.file("t.trc");
    const std::string content = ManyBatchesTrace(3000);
    WriteFile(trace, content);
    // The text as read: every CR LF a LF.
    std::string text;
    for (size_t i = 0; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];
    const size_t lines = DirectLines(trace).size();
    for (unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(threads);
        platform::TextFile file;
        ASSERT_TRUE(file.Open(trace, "r"));
        RecordedProgress progress;
        {
            ReadAheadReader reader(std::move(file), kLineBuffer, threads, &progress);
            while (reader.Next() != nullptr) {
            }
        }
        EXPECT_EQ(text.size(), progress.bytes_);
        EXPECT_EQ(lines, progress.lines_);
        EXPECT_GT(progress.reports_, 3u) << "told batch by batch";
    }
}
