// The host-side entries: a parse over a stream source the host supplies, with the documents under
// the names the host chose, and the interface's message convention.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exceptions/exceptions.h"
#include "service/korvu_trace.h"
#include "service_fixture.h"
#include "support/test_support.h"
#include "trace/reading/line_source.h"
#include "trace/reading/read_progress.h"
#include "trace/trace_parser.h"

using namespace service_testing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Lines from memory; can be told to fail after some lines. Records how it was opened.
class MemorySource : public CStreamSource {
public:
    // Cuts the text after each '\n' and keeps the newline, so "a\nb" becomes "a\n" and "b"; an
    // empty text gives no lines. The default failAfter is a position that next_ does not reach, so
    // such a source does not fail.
    explicit MemorySource(const std::string& text, size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            lines_.push_back(text.substr(start, end - start));
            start = end;
        }
    }
    // Reading starts at the first line whatever the offset: it is only recorded. Tests may pass
    // any offset and still expect the document of the whole text.
    void OpenDataStream(const std::string&, int32_t offset) override {
        ++opens;
        openedAt = offset;
        next_ = 0;
    }
    const char* ReadLine() override {
        // The check comes before the line is handed out, so failAfter 3 delivers three lines and
        // throws on the fourth call. next_ stays put, so a further call would throw again.
        if (next_ == failAfter_) throw exceptions::ExceptionBase("test", "MemorySource", "read", "the pipe broke");
        // The pointer stays valid between calls because lines_ is not changed after construction.
        // A null pointer marks the end.
        return next_ < lines_.size() ? lines_[next_++].c_str() : nullptr;
    }
    void CloseDataStream() override { ++closes; }
    int opens = 0;
    int closes = 0;
    // -1 stands for a source that was not opened.
    int32_t openedAt = -1;

private:
    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t failAfter_;
};

// The last report of a reading's progress.
class LastProgress : public ReadProgress {
public:
    // Keeps the latest values instead of adding them up, so the reports are taken as running
    // totals.
    void Read(uint64_t readBytes, uint64_t readLines) override {
        bytes = readBytes;
        lines = readLines;
    }
    uint64_t bytes = 0;
    uint64_t lines = 0;
};

// Two statements with one wait, built anew on each call, so the streams and local.trc get
// identical text.
std::string Trace() { return std::string(SessionHeader()) + MarkedStatement("demo-7", "SQL*Net message to client", "4"); }

// Puts the same trace on disk as local.trc and in memory through MemorySource. The tests compare
// what trace_ writes with what a parser used directly, or a local file read, makes of it.
class HostEntries : public ::testing::Test {
protected:
    void SetUp() override {
        CollectMsg([&](BSTR* msg) { return trace_.SetWorkingDir(Arg(dir_.path()), msg); });
        WriteFile(dir_.file("local.trc"), Trace());
    }
    // ParseFile's documents of the same trace read as a local file (xmlType 0 and 1).
    std::string LocalDocument(USHORT xmlType) {
        CTraceParser parser(nullptr, false);
        parser.SetWorkingDir(dir_.path());
        parser.Parse(dir_.file("local.trc"), 0);
        // Both branches write local.xml, so the text is read back at once, before the next call
        // can overwrite it.
        if (xmlType == 0) parser.CreateXML("local.trc");
        else parser.CreateTkprofXML("local.trc");
        return ReadFile(dir_.file("local.xml"));
    }
    // An absent name asks for that document to be left out, and a null tally for no counts.
    Result ParseStream(MemorySource& source, Text detailed, Text summary, ParseTally* tally = nullptr) {
        return CollectMsg([&](BSTR* msg) {
            // The Arg temporaries live until the full expression ends, which covers the whole
            // call.
            return trace_.ParseStream(source, 0, 0, Arg(detailed), Arg(summary), tally, msg);
        });
    }

    TempDir dir_;
    CKorvuTrace trace_;
};

}  // namespace

TEST_F(HostEntries, ParseStreamKeepsBothDocumentsUnderTheirNames) {
    MemorySource source(Trace());
    ParseTally tally;
    Result r = ParseStream(source, "d.trc", "s.trc", &tally);
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ("OK", r.msg);
    // One opening serves both documents: the source is read once, not once per name.
    EXPECT_EQ(1, source.opens);
    EXPECT_EQ(1, source.closes);
    EXPECT_EQ(2u, tally.statements);
    EXPECT_EQ(4u, tally.calls);
    EXPECT_EQ(1u, tally.waits);
    // Times in this trace count millionths of a second, so dividing by 1000000 gives seconds.
    EXPECT_EQ(1000000u, tally.timeDivisor);
    EXPECT_EQ(LocalDocument(0), ReadFile(dir_.file("d.xml")));
    EXPECT_EQ(LocalDocument(1), ReadFile(dir_.file("s.xml")));

    // One name alone writes that document alone.
    MemorySource again(Trace());
    // The first parse left d.xml behind; without removing it the check below could not tell
    // whether the second call wrote one.
    std::filesystem::remove(dir_.file("d.xml"));
    ASSERT_EQ("OK", ParseStream(again, std::nullopt, "only.trc").msg);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("d.xml")));
    EXPECT_EQ(LocalDocument(1), ReadFile(dir_.file("only.xml")));
}

TEST_F(HostEntries, NamesAreCheckedBeforeAnythingIsRead) {
    for (const char* bad : {"x.log", "x.Trc"}) {
        MemorySource source(Trace());
        // The first name is good and only the second is bad, so both must be checked before the
        // source is opened. "x.Trc" shows that case counts.
        Result r = ParseStream(source, "d.trc", bad);
        EXPECT_EQ(S_FALSE, r.hr);
        EXPECT_EQ("Filename does not contain '.trc' !", r.msg);
        EXPECT_EQ(0, source.opens) << bad;
        MemorySource statement(Trace());
        r = CollectMsg([&](BSTR* msg) {
            return trace_.StreamTraceInfo(statement, 0, Arg("demo-7"), Arg("9.2"), Arg(bad), nullptr, msg);
        });
        EXPECT_EQ("Filename does not contain '.trc' !", r.msg);
        EXPECT_EQ(0, statement.opens);
    }
}

TEST_F(HostEntries, ASourcesFailureIsTheMessage) {
    // Three lines are delivered, then the reading throws in the middle of the trace.
    MemorySource source(Trace(), 3);
    Result r = ParseStream(source, "d.trc", std::nullopt);
    EXPECT_EQ(S_FALSE, r.hr);
    EXPECT_EQ("the pipe broke", r.msg);
    EXPECT_EQ(1, source.closes) << "the source is closed on a failure too";
    // What was parsed before the failure must not be left behind as a document under the requested
    // name.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("d.xml")));
}

TEST_F(HostEntries, StreamTraceInfoWritesTheStatementDocumentFromTheOffset) {
    // The expected text comes from a parser built for one statement id and version, and from its
    // sorted document, not from the two forms LocalDocument makes.
    CTraceParser parser(std::string("demo-7"), std::string("9.2.0.1.0"));
    parser.SetWorkingDir(dir_.path());
    parser.Parse(dir_.file("local.trc"), 0);
    parser.CreateSortedXML("local.trc");
    const std::string expected = ReadFile(dir_.file("local.xml"));

    MemorySource source(Trace());
    Result r = CollectMsg([&](BSTR* msg) {
        return trace_.StreamTraceInfo(source, 123, Arg("demo-7"), Arg("9.2.0.1.0"), Arg("st.trc"), nullptr, msg);
    });
    EXPECT_EQ("OK", r.msg);
    // The offset is passed on to the source, which has to apply it. This one does not, so the
    // document still equals that of the full trace.
    EXPECT_EQ(123, source.openedAt);
    EXPECT_EQ(expected, ReadFile(dir_.file("st.xml")));

    MemorySource none(Trace());
    r = CollectMsg([&](BSTR* msg) {
        return trace_.StreamTraceInfo(none, 0, Arg("no-such-id"), Arg("9.2.0.1.0"), Arg("st.trc"), nullptr, msg);
    });
    EXPECT_EQ(S_FALSE, r.hr);
    // rfind with position 0 can only match at the start, so this is a prefix test, and the rest of
    // the message is left open.
    EXPECT_EQ(0u, r.msg.rfind("Trace parser did not find a SQL with ", 0)) << r.msg;
}

TEST_F(HostEntries, ALocalFileGivesTheStreamsDocumentsAndTellsHowFarItRead) {
    MemorySource source(Trace());
    ParseTally streamed;
    ASSERT_EQ("OK", ParseStream(source, "d.trc", "s.trc", &streamed).msg);
    LastProgress progress;
    ParseTally local;
    Result r = CollectMsg([&](BSTR* msg) {
        // LocalFile takes the place of a source object: the path is read directly and the progress
        // object, when there is one, is told how far.
        return trace_.ParseStream(HostTrace::LocalFile(dir_.file("local.trc"), &progress), 0, 0, Arg("ld.trc"),
                                  Arg("ls.trc"), &local, msg);
    });
    ASSERT_EQ("OK", r.msg);
    EXPECT_EQ(ReadFile(dir_.file("d.xml")), ReadFile(dir_.file("ld.xml")));
    EXPECT_EQ(ReadFile(dir_.file("s.xml")), ReadFile(dir_.file("ls.xml")));
    EXPECT_EQ(streamed.statements, local.statements);
    EXPECT_EQ(streamed.calls, local.calls);
    EXPECT_EQ(streamed.waits, local.waits);
    EXPECT_EQ(streamed.linesSkipped, local.linesSkipped);
    EXPECT_GT(local.linesSkipped, 0u) << "the separators and END OF STMT match no row";
    const std::string text = Trace();
    // The last report must cover the whole file, in bytes and in lines, not just the last full
    // block.
    EXPECT_EQ(text.size(), progress.bytes);
    EXPECT_EQ(static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')), progress.lines);

    // The statement document too; a file that is not there is the parser's own message.
    MemorySource statement(Trace());
    ASSERT_EQ("OK", CollectMsg([&](BSTR* msg) {
                        return trace_.StreamTraceInfo(statement, 0, Arg("demo-7"), Arg("9.2.0.1.0"), Arg("st.trc"),
                                                      nullptr, msg);
                    }).msg);
    r = CollectMsg([&](BSTR* msg) {
        return trace_.StreamTraceInfo(HostTrace::LocalFile(dir_.file("local.trc"), nullptr), 0, Arg("demo-7"),
                                      Arg("9.2.0.1.0"), Arg("lst.trc"), nullptr, msg);
    });
    ASSERT_EQ("OK", r.msg);
    EXPECT_EQ(ReadFile(dir_.file("st.xml")), ReadFile(dir_.file("lst.xml")));
    // No exception reaches the caller for a missing file; it comes back as S_FALSE with the
    // parser's text.
    r = CollectMsg([&](BSTR* msg) {
        return trace_.ParseStream(HostTrace::LocalFile(dir_.file("missing.trc"), nullptr), 0, 0, Arg("m.trc"),
                                  Arg(std::nullopt), nullptr, msg);
    });
    EXPECT_EQ(S_FALSE, r.hr);
    EXPECT_EQ("Trace parser failed to open parse file!", r.msg);
}

// The detailed document alone, asked for with neither merging nor sorting, is written while the
// trace is read and its statements released; with either it is written after the parse. Every
// way it is the detailed document written beside the summary, with the same tally, from a stream
// as from a local file.
TEST_F(HostEntries, TheDetailedDocumentAloneIsTheOneWrittenBesideTheSummary) {
    std::string text = SessionHeader();
    // 2500 statements share 50 ids, so each id occurs 50 times and merging has work to do. Every
    // third one, 834 in all, waits on "latch free", and the elapsed value rises with i.
    for (int i = 0; i < 2500; ++i) {
        text += MarkedStatement("demo-" + std::to_string(i % 50), i % 3 ? "db file sequential read" : "latch free",
                                std::to_string(i));
    }
    WriteFile(dir_.file("big.trc"), text);
    auto parse = [&](bool local, USHORT aggregated, Text detailed, Text summary, ParseTally& tally) {
        // A source is made per call, because a reading uses it up; the local branch leaves it
        // unopened.
        MemorySource source(text);
        return CollectMsg([&](BSTR* msg) {
                   if (local) {
                       return trace_.ParseStream(HostTrace::LocalFile(dir_.file("big.trc"), nullptr), 0, aggregated,
                                                 Arg(detailed), Arg(summary), &tally, msg);
                   }
                   return trace_.ParseStream(source, 0, aggregated, Arg(detailed), Arg(summary), &tally, msg);
               }).msg;
    };
    struct Case {
        const char* name;
        USHORT aggregated;
        bool sorted;  // by exec elapsed, which puts the first statement last
    };
    // "sorted" has to come last: SetSortOption changes trace_ itself, and the setting would still
    // hold for cases after it.
    const Case kCases[] = {{"as read", 0, false}, {"merged", 1, false}, {"sorted", 0, true}};
    std::string asRead;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.sorted) {
            ASSERT_EQ("OK", CollectMsg([&](BSTR* msg) { return trace_.SetSortOption(0, 1, 0, 2, msg); }).msg);
        }
        for (bool local : {false, true}) {
            SCOPED_TRACE(local ? "local file" : "stream");
            ParseTally beside, alone;
            // Every round writes to the same names, so the comparison below must take place before
            // the next round.
            ASSERT_EQ("OK", parse(local, c.aggregated, "both.trc", "summary.trc", beside));
            ASSERT_EQ("OK", parse(local, c.aggregated, "alone.trc", std::nullopt, alone));
            const std::string document = ReadFile(dir_.file("both.xml"));
            // Comparing inside EXPECT_TRUE keeps a failure from printing two very large documents.
            EXPECT_TRUE(ReadFile(dir_.file("alone.xml")) == document);
            EXPECT_EQ(alone.statements, beside.statements);
            EXPECT_EQ(alone.calls, beside.calls);
            EXPECT_EQ(alone.waits, beside.waits);
            EXPECT_EQ(alone.linesSkipped, beside.linesSkipped);
            if (c.aggregated == 0) {
                // 2500 generated statements and the header's one, and one wait for each generated
                // statement. The merged case is held only to equal tallies.
                EXPECT_EQ(alone.statements, 2501u);
                EXPECT_EQ(alone.waits, 2500u);
            }
            // Set once, by the first round of "as read", and then the yardstick for the sorted
            // rounds.
            if (asRead.empty()) asRead = document;
            if (c.sorted) {
                EXPECT_NE(document, asRead) << "the sort applies";
            }
        }
    }
}
