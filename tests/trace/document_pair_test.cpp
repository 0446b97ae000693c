// The detailed and the aggregated document written side by side (CTraceParser::CreateDocuments)
// have the outcome of CreateXML followed by CreateTkprofXML: the same files with the same bytes,
// the same failure, and no aggregated document where the detailed one failed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "exceptions/exceptions.h"
#include "tkprof_test_traces.h"
#include "trace/trace_parser.h"

namespace {

using namespace tkprof_test;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// `count` statements with binds, waits, fetches and row sources (so the detailed document is the
// larger one), on four cursors, a tenth of them recursive.
std::string Trace(int count) {
    std::string t = std::string(kRelease9Banner) + "*** 2026-12-19 04:00:00.000\n";
    for (int i = 0; i < count; ++i) {
        const int cursor = i % 4 + 1;
        t += Pic(cursor, "select c" + std::to_string(i % 23) + " from t where a = :1 and b = '<&>'", i % 10 == 9);
        t += Call("PARSE", cursor, 1000 * (i % 3), 1200 + i, i % 2);
        t += "BINDS #" + std::to_string(cursor) +
             ":\n bind 0: dty=1 mxl=32(07) mal=00 scl=00 pre=00 oacflg=03 oacfl2=10 size=32 offset=0\n"
             "   bfp=0a1b2c50 bln=32 avl=07 flg=05\n   value=\"v" + std::to_string(i) + "\"\n";
        t += Call("EXEC", cursor, 0, 80 + i, 0, i % 5);
        for (int k = 0; k < 4 + i % 8; ++k) {
            t += Wait(cursor, k % 2 ? "db file sequential read" : "SQL*Net message to client", 10 * k + i);
            t += Call("FETCH", cursor, 100 * k, 150 * k + 7, 0, 4, k, k % 3, 2 * k);
        }
        for (int k = 1; k <= i % 3; ++k) t += Stat(cursor, k, "TABLE ACCESS FULL EMP (cr=7 r=1 w=0 time=210 us)");
    }
    return t;
}

// A working directory's names with their bytes ("<directory>" for a directory).
using Listing = std::map<std::string, std::string>;

Listing Contents(const std::string& dir) {
    Listing files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] =
            entry.is_directory() ? std::string("<directory>") : ReadFile(entry.path().string());
    }
    return files;
}

struct Outcome {
    std::string failure;  // method and message, or "" when none
    Listing files;
};

// How the two documents are asked for, and what is there before.
struct Request {
    const char* name;
    std::string detailedName;
    std::string aggregatedName;
    std::string failure;  // expected, "" for none
    // Prepares the working directory, given the path of the trace the parse reads.
    void (*prepare)(const TempDir& work, const std::string& trace);
    // Files cannot grow past this many bytes while the documents are written (0: no limit).
    uint64_t sizeLimit;
};

struct Writing {
    unsigned threads;
    size_t batchBytes;
    bool aggregate;
};

Outcome Write(const std::string& traceText, const Request& request, const Writing& w, bool sideBySide) {
    TempDir traces, work;
    const std::string trace = traces.file("input.trc");
    WriteFile(trace, traceText);
    if (request.prepare) request.prepare(work, trace);
    CTraceParser parser(nullptr, w.aggregate);
    parser.SetWorkingDir(work.path());
    parser.SetWriterThreads(w.threads);
    parser.SetWriterBatchBytes(w.batchBytes);
    parser.Parse(trace, 0);
    Outcome o;
    {
        std::optional<testing_support::FileSizeLimit> full;
        if (request.sizeLimit != 0) full.emplace(request.sizeLimit);
        try {
            if (sideBySide) {
                parser.CreateDocuments(request.detailedName, request.aggregatedName);
            } else {
                parser.CreateXML(request.detailedName);
                parser.CreateTkprofXML(request.aggregatedName);
            }
        } catch (const exceptions::ExceptionBase& e) {
            o.failure = e.GetMethod() + ": " + e.GetMessage();
        }
    }
    o.files = Contents(work.path());
    return o;
}

void OldDocuments(const TempDir& work, const std::string&) {
    WriteFile(work.file("det_ora_1.xml"), "old detailed");
    WriteFile(work.file("agg_ora_1.xml"), "old aggregated");
}

void DetailedTargetADirectory(const TempDir& work, const std::string&) {
    WriteFile(work.file("agg_ora_1.xml"), "old aggregated");
    ASSERT_EQ(::mkdir(work.file("det_ora_1.xml").c_str(), 0755), 0);
}

void DetailedTargetTheTrace(const TempDir& work, const std::string& trace) {
    std::filesystem::create_hard_link(trace, work.file("det_ora_1.xml"));
}

void AggregatedTargetADirectory(const TempDir& work, const std::string&) {
    ASSERT_EQ(::mkdir(work.file("agg_ora_1.xml").c_str(), 0755), 0);
}

constexpr const char* kDetailedFailure = "CreateXML: Trace parser failed to create output XML file!";
constexpr const char* kAggregatedFailure =
    "CreateTkprofXML: Trace parser could not create the output XML file specified!";
const Request kTwoNames{"two names", "det_ora_1.trc", "agg_ora_1.trc", "", nullptr, 0};
const Request kDetailedFails{"detailed target a directory", "det_ora_1.trc", "agg_ora_1.trc", kDetailedFailure,
                             DetailedTargetADirectory, 0};
const Request kAggregatedFails{"aggregated target a directory", "det_ora_1.trc", "agg_ora_1.trc", kAggregatedFailure,
                               AggregatedTargetADirectory, 0};

}  // namespace

TEST(DocumentPair, SideBySideIsWhatOneAfterTheOtherGives) {
    const std::string trace = Trace(200);
    const Writing kPlain{8, 700, false};
    const Outcome plain = Write(trace, kTwoNames, kPlain, false);
    ASSERT_EQ(plain.failure, "");
    const size_t detailedSize = plain.files.at("det_ora_1.xml").size();
    const size_t aggregatedSize = plain.files.at("agg_ora_1.xml").size();
    ASSERT_GT(detailedSize, aggregatedSize + aggregatedSize / 2);

    const Request kRequests[] = {
        kTwoNames,
        {"one name for both, as ParseFile gives it", "doc_ora_1.trc", "doc_ora_1.trc", "", nullptr, 0},
        {"old documents replaced", "det_ora_1.trc", "agg_ora_1.trc", "", OldDocuments, 0},
        kDetailedFails,
        {"detailed target the trace being read", "det_ora_1.trc", "agg_ora_1.trc", kDetailedFailure,
         DetailedTargetTheTrace, 0},
        // The aggregated document fits, the detailed one does not.
        {"detailed cut short by a full disk", "det_ora_1.trc", "agg_ora_1.trc", kDetailedFailure, OldDocuments,
         (detailedSize + aggregatedSize) / 2},
        kAggregatedFails,
        {"aggregated name without its extension", "det_ora_1.trc", "agg_ora_1.log",
         "CreateSortedXML: Trace parser found that filename specified is invalid!", nullptr, 0},
    };
    // One thread (one after the other), two (one each), more (the aggregated one on several from 16).
    const Writing kWritings[] = {{1, 700, false}, {2, 700, false}, {3, 3000, true}, {8, 700, false}, {16, 700, true}};
    for (const Request& request : kRequests) {
        for (const Writing& w : kWritings) {
            SCOPED_TRACE(std::string(request.name) + ", threads " + std::to_string(w.threads) + ", batch " +
                         std::to_string(w.batchBytes) + (w.aggregate ? ", aggregated" : ""));
            const Outcome before = Write(trace, request, w, false);
            const Outcome now = Write(trace, request, w, true);
            EXPECT_EQ(before.failure, request.failure);
            EXPECT_EQ(now.failure, before.failure);
            EXPECT_TRUE(now.files == before.files);
        }
    }
}

// Where the detailed document fails, the aggregated one is never put in place, even when it was
// complete first; where the aggregated one fails, the detailed one is in place.
TEST(DocumentPair, TheAggregatedDocumentFollowsOnlyADetailedOne) {
    const std::string trace = Trace(200);
    const Writing w{8, 700, false};
    const Outcome written = Write(trace, kTwoNames, w, true);
    const Outcome a = Write(trace, kDetailedFails, w, true);
    EXPECT_EQ(a.failure, kDetailedFailure);
    EXPECT_TRUE(a.files == (Listing{{"agg_ora_1.xml", "old aggregated"}, {"det_ora_1.xml", "<directory>"}}));
    const Outcome b = Write(trace, kAggregatedFails, w, true);
    EXPECT_EQ(b.failure, kAggregatedFailure);
    const Listing detailedOnly{{"agg_ora_1.xml", "<directory>"}, {"det_ora_1.xml", written.files.at("det_ora_1.xml")}};
    EXPECT_TRUE(b.files == detailedOnly);
}
