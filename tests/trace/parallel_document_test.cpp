// The document writers give the same bytes on any number of threads and with any batch size, also
// of statements handed over while they are written, and a failure while formatting reaches the
// caller after every thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <list>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exceptions/exceptions.h"
#include "tkprof_test_traces.h"
#include "trace/document/document_buffer.h"
#include "trace/document/parallel_document.h"
#include "trace/trace_parser.h"

namespace {

using namespace tkprof_test;
using testing_support::ReadFile;
using testing_support::TempDir;

enum class Writer { Detailed, DetailedIncremental, Aggregated, Statement };

struct Outcome {
    std::string document;
    std::string failure;  // the message, or "" when none
};

// Parses the trace and writes one document with the given threads and batch size.
Outcome Write(const std::string& tracePath, Writer writer, unsigned threads, size_t batchBytes,
              const std::string& statementId = "KX-3", bool aggregate = false) {
    TempDir out;
    std::unique_ptr<CTraceParser> parser;
    if (writer == Writer::Statement) {
        parser = std::make_unique<CTraceParser>(statementId, std::string("9.2.0.4.0"));
    } else {
        parser = std::make_unique<CTraceParser>(nullptr, aggregate);
    }
    parser->SetWorkingDir(out.path());
    parser->SetWriterThreads(threads);
    parser->SetWriterBatchBytes(batchBytes);
    Outcome o;
    try {
        if (writer == Writer::DetailedIncremental) {
            parser->ParseEx(tracePath, 0, CTraceParser::kTopLevelOnly | CTraceParser::kSkipBinds);
        } else {
            parser->Parse(tracePath, 0);
        }
        switch (writer) {
            case Writer::Detailed:
            case Writer::DetailedIncremental: parser->CreateXML("doc_ora_1.trc"); break;
            case Writer::Aggregated: parser->CreateTkprofXML("doc_ora_1.trc"); break;
            case Writer::Statement: parser->CreateSortedXML("doc_ora_1.trc"); break;
        }
    } catch (const exceptions::ExceptionBase& e) {
        o.failure = e.GetMessage();
    }
    const std::string path = out.file("doc_ora_1.xml");
    if (std::filesystem::exists(path)) o.document = ReadFile(path);
    return o;
}

const char* Name(Writer w) {
    switch (w) {
        case Writer::Detailed: return "detailed";
        case Writer::DetailedIncremental: return "detailed, top level without binds";
        case Writer::Aggregated: return "aggregated";
        case Writer::Statement: return "statement";
    }
    return "";
}

TEST(ParallelDocument, EveryWriterGivesTheSameBytesOnAnyThreadsAndBatchSizes) {
    TempDir dir;
    const std::string trace = dir.file("mixed.trc");
    testing_support::WriteFile(trace, MixedTrace(400));
    // Batch sizes from "every statement larger than a batch" (each written by the calling
    // thread) through a few statements per batch to the whole trace in one batch.
    const size_t kBatchBytes[] = {1, 700, 3000, 20000, 0};
    const unsigned kThreads[] = {2, 3, 8};
    struct Case {
        Writer writer;
        std::string statementId;
        std::string failure;  // expected on every path
    };
    const Case kCases[] = {
        {Writer::Detailed, "", ""},
        {Writer::DetailedIncremental, "", ""},
        {Writer::Aggregated, "", ""},
        {Writer::Statement, "KX-3", "Trace parser did not find a unique SQL with the statement id!"},
        {Writer::Statement, "UNIQUE-ONE", ""},
        {Writer::Statement, "NOWHERE",
         "Trace parser did not find a SQL with the statement id! Please check if the trace file has reached "
         "max_dump_file_size."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(Name(c.writer)) + " " + c.statementId);
        const Outcome single = Write(trace, c.writer, 1, 0, c.statementId);
        EXPECT_EQ(single.failure, c.failure);
        EXPECT_EQ(single.document.find("<STATEMENT>") != std::string::npos, c.statementId != "NOWHERE");
        for (unsigned threads : kThreads) {
            for (size_t batch : kBatchBytes) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", batch " + std::to_string(batch));
                const Outcome parallel = Write(trace, c.writer, threads, batch, c.statementId);
                EXPECT_EQ(parallel.failure, single.failure);
                ASSERT_TRUE(parallel.document == single.document) << "documents differ, sizes "
                                                                 << parallel.document.size() << " and "
                                                                 << single.document.size();
            }
        }
    }
    // The aggregated document is written from the merged statements as well.
    EXPECT_EQ(Write(trace, Writer::Aggregated, 3, 700, "", true).document,
              Write(trace, Writer::Aggregated, 1, 0, "", true).document);
}

TEST(ParallelDocument, RealTracesGiveTheSameBytesOnSeveralThreads) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    const std::string folder = RealTraces();
    for (const char* name : {"jkstill-trace_js122a1-ora-9850.trc", "gitpan-oracle-trace_test-9201.trc",
                             "jkstill-trace_trcsess-main.trc"}) {
        const std::string path = folder + "/" + name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        for (Writer writer : {Writer::Detailed, Writer::Aggregated, Writer::Statement}) {
            SCOPED_TRACE(Name(writer));
            const Outcome single = Write(path, writer, 1, 0, "SELECT");
            const Outcome parallel = Write(path, writer, 3, 512, "SELECT");
            EXPECT_EQ(parallel.failure, single.failure);
            EXPECT_TRUE(parallel.document == single.document);
            if (writer != Writer::Statement) {
                EXPECT_NE(single.document.find("<STATEMENT>"), std::string::npos);
            }
        }
    }
}

TEST(ParallelDocument, EmptyStatementListWritesHeadAndTailOnly) {
    TempDir dir;
    const std::string trace = dir.file("empty.trc");
    testing_support::WriteFile(trace, "Oracle9i Enterprise Edition Release 9.2.0.4.0 - Production\n");
    for (unsigned threads : {1u, 3u}) {
        const Outcome detailed = Write(trace, Writer::Detailed, threads, 1);
        EXPECT_EQ(detailed.failure, "");
        EXPECT_EQ(detailed.document,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS tim=\"\" FirstParseInCursorTim=\"0\">\r\n"
                  "</STATEMENTS>\r\n");
        EXPECT_EQ(Write(trace, Writer::Aggregated, threads, 1).failure,
                  "Trace parser did not find the parsed trace info!");
    }
}

// A document on a device that takes no bytes: writing fails after the file was opened, and each
// writer reports it as a document it could not create, on several threads as on one.
TEST(ParallelDocument, AWriteFailureIsReportedAsOnOneThread) {
    TempDir dir;
    const std::string trace = dir.file("mixed.trc");
    testing_support::WriteFile(trace, MixedTrace(200));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        TempDir out;
        CTraceParser parser(std::string("UNIQUE-ONE"), std::string("9.2.0.4.0"));
        parser.SetWorkingDir(out.path());
        parser.SetWriterThreads(threads);
        parser.SetWriterBatchBytes(1000);
        parser.Parse(trace, 0);
        // A disk with room for the first few bytes of a document only.
        testing_support::FileSizeLimit full(16);
        auto failure = [](auto&& write) {
            try {
                write();
            } catch (const exceptions::ExceptionBase& e) {
                return e.GetMethod() + ": " + e.GetMessage();
            }
            return std::string("no failure");
        };
        EXPECT_EQ(failure([&] { parser.CreateXML("doc_ora_1.trc"); }),
                  "CreateXML: Trace parser failed to create output XML file!");
        EXPECT_EQ(failure([&] { parser.CreateTkprofXML("doc_ora_1.trc"); }),
                  "CreateTkprofXML: Trace parser could not create the output XML file specified!");
        EXPECT_EQ(failure([&] { parser.CreateSortedXML("doc_ora_1.trc"); }),
                  "CreateXML: Trace parser could not create the output XML file specified!");
    }
}

// Writes "<n>" per statement (n its cursor) and throws while formatting the statement of a
// chosen cursor.
class NumberingFormatter : public StatementFormatter {
public:
    NumberingFormatter(int failAt, bool badAlloc) : failAt_(failAt), badAlloc_(badAlloc) {}
    std::unique_ptr<StatementFormatter> Clone() const override { return std::make_unique<NumberingFormatter>(*this); }
    size_t EstimateBytes(const CTraceStatement& s) const override {
        if (s.cursor == estimateFailAt_) throw std::bad_alloc();
        return s.cursor == bigCursor_ ? 1000000 : 8;
    }
    void Format(DocumentBuffer& out, CTraceStatement& s) override {
        if (s.cursor == failAt_) {
            if (badAlloc_) throw std::bad_alloc();
            throw std::runtime_error("format failed");
        }
        out.Text("<").Int(s.cursor).Text(">");
        ++formatted_;
        if (std::this_thread::get_id() != caller_) ++onWorkers_;
    }
    void Absorb(const StatementFormatter& clone) override {
        formatted_ += static_cast<const NumberingFormatter&>(clone).formatted_;
        onWorkers_ += static_cast<const NumberingFormatter&>(clone).onWorkers_;
    }
    int bigCursor_ = -1;  // estimated far beyond a batch, so the calling thread formats it
    int estimateFailAt_ = -1;  // throws while the batches are cut
    int formatted_ = 0;
    int onWorkers_ = 0;
    std::thread::id caller_ = std::this_thread::get_id();

private:
    int failAt_;
    bool badAlloc_;
};

// `count` statements whose cursors are 0, 1, ... in list order.
std::pmr::list<CTraceStatement> StatementsByCursor(int count) {
    std::pmr::list<CTraceStatement> statements;
    for (int i = 0; i < count; ++i) {
        statements.emplace_back();
        statements.back().cursor = i;
    }
    return statements;
}

std::string Numbers(int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "<" + std::to_string(i) + ">";
    return s;
}

TEST(ParallelDocument, SectionsInListOrderAndFailuresRethrownAfterTheThreadsEnded) {
    const std::pmr::list<CTraceStatement> statements = StatementsByCursor(500);
    TempDir dir;
    struct Case {
        int failAt;  // -1: none
        bool badAlloc;
        int bigCursor;
        unsigned threads;
        size_t batchBytes;
        int estimateFailAt = -1;
    };
    const Case kCases[] = {
        {-1, false, -1, 3, 40},    // many batches of five statements
        {-1, false, 250, 2, 40},   // one statement formatted by the calling thread midway
        {-1, false, -1, 8, 8},     // one statement per batch
        {-1, false, -1, 3, 1},     // each statement beyond a batch: all on the calling thread
        {300, true, -1, 3, 40},    // std::bad_alloc on a worker
        {301, false, -1, 2, 8},    // another exception on a worker
        {250, false, 250, 3, 40},  // a failure on the calling thread while workers run
        {0, true, -1, 4, 40},      // in the very first batch
        {-1, true, -1, 3, 40, 400},  // while cutting the batches
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("fail at " + std::to_string(c.failAt) + ", threads " + std::to_string(c.threads));
        const std::string path = dir.file("numbers.txt");
        NumberingFormatter formatter(c.failAt, c.badAlloc);
        formatter.bigCursor_ = c.bigCursor;
        formatter.estimateFailAt_ = c.estimateFailAt;
        bool threw = false;
        {
            platform::TextFile file;
            ASSERT_TRUE(file.Open(path, "wb"));
            DocumentBuffer out(file);
            try {
                WriteStatementSections(out, statements, formatter, DocumentWriterSettings{c.threads, c.batchBytes});
            } catch (const std::bad_alloc&) {
                threw = true;
                EXPECT_TRUE(c.badAlloc);
            } catch (const std::runtime_error& e) {
                threw = true;
                EXPECT_FALSE(c.badAlloc);
                EXPECT_STREQ(e.what(), "format failed");
            }
        }
        const std::string written = ReadFile(path);
        const int failAt = c.failAt >= 0 ? c.failAt : c.estimateFailAt;
        if (failAt < 0) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(written, Numbers(0, 500));
            EXPECT_EQ(formatter.formatted_, 500);  // the workers' counts taken over
            // Only statements estimated beyond four batches are formatted by the calling thread.
            EXPECT_EQ(formatter.onWorkers_, 4 * c.batchBytes < 8 ? 0 : c.bigCursor < 0 ? 500 : 499);
        } else {
            EXPECT_TRUE(threw);
            // What reached the document is the sections before the failing batch, in order.
            const std::string before = Numbers(0, failAt);
            EXPECT_LE(written.size(), before.size());
            EXPECT_EQ(written, before.substr(0, written.size()));
            EXPECT_TRUE(written.empty() || written.back() == '>');
        }
    }
}

// Writes "<n>" per statement as NumberingFormatter does, counting the statements being formatted
// at once by every copy of it (each writer's formatter and its clones share `busy`).
class CountingFormatter : public StatementFormatter {
public:
    struct Busy {
        std::atomic<int> now{0};
        std::atomic<int> most{0};
    };
    explicit CountingFormatter(Busy& busy) : busy_(busy) {}
    std::unique_ptr<StatementFormatter> Clone() const override { return std::make_unique<CountingFormatter>(*this); }
    size_t EstimateBytes(const CTraceStatement&) const override { return 8; }
    void Format(DocumentBuffer& out, CTraceStatement& s) override {
        const int now = ++busy_.now;
        for (int most = busy_.most; now > most && !busy_.most.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // so formatting overlaps
        out.Text("<").Int(s.cursor).Text(">");
        --busy_.now;
    }

private:
    Busy& busy_;
};

// Two documents written at once on four workers each, sharing two turns: both come out whole and
// in order, and no more than two statements are ever formatted at once.
TEST(ParallelDocument, WritersSharingTurnsFormatOnNoMoreThreadsThanTheTurns) {
    const std::pmr::list<CTraceStatement> statements = StatementsByCursor(400);
    TempDir dir;
    FormattingTurns turns(2);
    CountingFormatter::Busy busy;
    auto write = [&](const std::string& path) {
        platform::TextFile file;
        ASSERT_TRUE(file.Open(path, "wb"));
        DocumentBuffer out(file);
        CountingFormatter formatter(busy);
        DocumentWriterSettings settings{4, 16};
        settings.turns = &turns;
        WriteStatementSections(out, statements, formatter, settings);
    };
    std::thread second([&] { write(dir.file("second.txt")); });
    write(dir.file("first.txt"));
    second.join();
    EXPECT_EQ(ReadFile(dir.file("first.txt")), Numbers(0, 400));
    EXPECT_EQ(ReadFile(dir.file("second.txt")), Numbers(0, 400));
    EXPECT_GE(busy.most, 1);
    EXPECT_LE(busy.most, 2);
}

TEST(DocumentBuffer, NumbersAsToChars) {
    std::vector<int64_t> values = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -987654321,
                                   std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::min() + 1};
    for (int64_t p = 1, k = 0; k < 19; ++k, p *= 10) {
        for (int64_t v : {p - 1, p, p + 1, -p, -(p - 1), 2 * p}) values.push_back(v);
        if (k < 18) values.push_back(10 * p - 1);  // all nines
    }
    for (int64_t v : values) {
        char expected[24];
        char got[24];
        const std::string_view want(expected, static_cast<size_t>(std::to_chars(expected, expected + 24, v).ptr - expected));
        EXPECT_EQ(std::string_view(got, static_cast<size_t>(DocumentBuffer::Number(got, v) - got)), want) << v;
    }
}

std::string Joined(const DocumentMemory& memory) {
    std::string text;
    for (size_t i = 0; i < memory.PieceCount(); ++i) text += memory.Piece(i);
    return text;
}

TEST(DocumentBuffer, MemoryGrowsByBlocksAndKeepsLineEndsOfItsMode) {
    DocumentBlockPool pool;
    DocumentMemory memory(pool);
    std::string expected;
    {
        DocumentBuffer out(memory, DocumentBuffer::LineEnds::CrLf);
        for (int i = 0; i < 20000; ++i) {
            out.Text("line ").Int(i).Text("\n").Escaped("a\"b\n");
            expected += "line " + std::to_string(i) + "\r\na&quot;b\r\n";
        }
        out.Raw(std::string(300000, 'x'));  // longer than a block
        expected += std::string(300000, 'x');
        out.Text("<").Int(-5).Fixed2(2.5);
        expected += "<-52.50";
    }
    EXPECT_GT(memory.PieceCount(), 3u);
    EXPECT_EQ(memory.Size(), expected.size());
    EXPECT_TRUE(Joined(memory) == expected);
    // Cleared memory gives its blocks back for reuse; a second buffer appends after what is there.
    memory.Clear();
    { DocumentBuffer(memory).Text("a\n"); }
    { DocumentBuffer(memory).Text("b"); }
    EXPECT_EQ(Joined(memory), "a\nb");
    EXPECT_EQ(memory.PieceCount(), 1u);
}

// The sections WriteStatementSections writes of statements with cursors 0 .. count-1.
std::string SectionsOfAll(int count, StatementFormatter& formatter, const DocumentWriterSettings& settings) {
    std::pmr::list<CTraceStatement> statements = StatementsByCursor(count);
    DocumentBlockPool pool;
    DocumentMemory memory(pool);
    {
        DocumentBuffer out(memory);
        WriteStatementSections(out, statements, formatter, settings);
    }
    return Joined(memory);
}

enum class Ending { End, EndBeforeWrite, Abandon };

struct Streamed {
    std::string written;
    std::string failure;  // what Write threw, "" when nothing
    size_t count = 0;     // Written() once Write returned
};

// Hands the statements with cursors 0 .. count-1 to StreamedSections as a parse does: the list
// grows by pieces (some empty), each time every statement but the newest is handed over, and
// those Written() counts are taken off the front of the list (freed: a section read later is a
// use after free under the sanitizers) while Write runs on a thread of its own. Written() never
// counts more than was handed over, nor goes back.
Streamed Stream(int count, StatementFormatter& formatter, const DocumentWriterSettings& settings, Ending ending) {
    static const int kPieces[] = {1, 0, 37, 0, 0, 211, 5, 1, 90, 2};
    std::pmr::list<CTraceStatement> list;
    int made = 0;
    auto grow = [&](int n) {
        for (; n > 0 && made < count; --n) {
            list.emplace_back();
            list.back().cursor = made++;
        }
    };
    grow(1);
    DocumentBlockPool pool;
    DocumentMemory memory(pool);
    Streamed result;
    StreamedSections sections(StatementRange::PositionOf(list.begin()), formatter, settings);
    std::thread writer;
    auto startWriting = [&] {
        writer = std::thread([&] {
            DocumentBuffer out(memory);
            try {
                sections.Write(out);
            } catch (const std::exception& e) {
                result.failure = e.what();
            }
        });
    };
    if (ending != Ending::EndBeforeWrite) startWriting();
    size_t handedOver = 0;
    size_t released = 0;
    auto release = [&] {
        const size_t written = sections.Written();
        EXPECT_LE(written, handedOver);
        EXPECT_GE(written, released);
        for (; released < written; ++released) list.pop_front();
    };
    for (size_t piece = 0; made < count; ++piece) {
        grow(kPieces[piece % std::size(kPieces)]);
        release();
        sections.Add(StatementRange::PositionOf(std::prev(list.end())));
        handedOver = static_cast<size_t>(made) - 1;
        if (ending == Ending::Abandon && made > count / 2) break;
    }
    if (ending == Ending::Abandon) {
        sections.Abandon();
    } else {
        release();
        sections.Add(StatementRange::PositionOf(list.end()));
        handedOver = static_cast<size_t>(made);
        sections.End();
        if (ending == Ending::EndBeforeWrite) startWriting();
    }
    writer.join();
    release();
    result.count = sections.Written();
    result.written = Joined(memory);
    return result;
}

TEST(StreamedSections, StatementsHandedOverInPiecesGiveTheSectionsOfTheWholeList) {
    constexpr int kCount = 2000;
    struct Case {
        unsigned threads;
        size_t batchBytes;
        Ending ending;
        int bigCursor = -1;
        int failAt = -1;  // a Format that throws, on the statement of this cursor
        bool badAlloc = false;
        int estimateFailAt = -1;  // an EstimateBytes that throws
    };
    const Case kCases[] = {
        {1, 40, Ending::End},
        {3, 40, Ending::End},
        {8, 8, Ending::End},                       // one statement per batch
        {3, 1, Ending::End},                       // each statement formatted by the writing thread
        {2, 40, Ending::End, 1000},                // one of them midway
        {3, 40, Ending::EndBeforeWrite},           // everything handed over before Write starts
        {3, 40, Ending::Abandon},                  // Write stops without the rest
        {1, 40, Ending::Abandon},
        {3, 40, Ending::End, -1, 1500},            // a worker's failure
        {2, 8, Ending::End, -1, 700, true},        // std::bad_alloc on a worker
        {3, 40, Ending::End, 1200, 1200},          // the writing thread's failure
        {3, 40, Ending::End, -1, -1, true, 1300},  // while cutting the batches
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", batch " + std::to_string(c.batchBytes) + ", ending " +
                     std::to_string(static_cast<int>(c.ending)) + ", fail at " +
                     std::to_string(std::max(c.failAt, c.estimateFailAt)));
        const DocumentWriterSettings settings{c.threads, c.batchBytes};
        NumberingFormatter whole(-1, false);
        whole.bigCursor_ = c.bigCursor;
        const std::string expected = SectionsOfAll(kCount, whole, settings);
        NumberingFormatter formatter(c.failAt, c.badAlloc);
        formatter.bigCursor_ = c.bigCursor;
        formatter.estimateFailAt_ = c.estimateFailAt;
        const Streamed streamed = Stream(kCount, formatter, settings, c.ending);
        const int failAt = std::max(c.failAt, c.estimateFailAt);
        if (failAt >= 0) {
            EXPECT_EQ(streamed.failure, c.badAlloc ? "std::bad_alloc" : "format failed");
            EXPECT_LE(streamed.count, static_cast<size_t>(failAt));
        } else {
            EXPECT_EQ(streamed.failure, "");
        }
        if (c.ending == Ending::Abandon || failAt >= 0) {
            // Whole sections from the first on, as many as Written() counts.
            EXPECT_EQ(streamed.written, Numbers(0, static_cast<int>(streamed.count)));
        } else {
            EXPECT_TRUE(streamed.written == expected) << "sizes " << streamed.written.size() << " and "
                                                      << expected.size();
            EXPECT_EQ(streamed.count, static_cast<size_t>(kCount));
            EXPECT_EQ(formatter.formatted_, kCount);  // the workers' counts taken over
        }
    }
}

}  // namespace
