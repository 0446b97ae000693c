// Every real trace parses, and the detailed document of each valid UTF-8 trace is well-formed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "exceptions/exceptions.h"
#include "trace_test_util.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Walks the string one sequence at a time: the lead byte gives the length, and each byte after it
// must have the form 10xxxxxx. For c3 a9, 0xc3 >> 5 is 6, so two bytes, and 0xa9 & 0xc0 is 0x80,
// so the pair is accepted. An empty string is valid.
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        // Length 0 means a byte that cannot lead, such as 0x80. The size test refuses a sequence
        // cut off by the end of the string before the loop reads past it.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Any status but 0 counts as not well-formed, including the one the shell gives when it finds no
// xmllint.
bool WellFormed(const std::string& path) {
    std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(RealTraces, EachParsesAndItsDocumentIsWellFormed) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    auto files = trace_test::RealTraceFiles();
    // An empty folder fails here; the loop below would otherwise pass with nothing parsed.
    ASSERT_FALSE(files.empty()) << "no traces in " << trace_test::RealTraces();
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        for (bool aggregate : {false, true}) {
            TempDir out;
            CTraceParser parser(nullptr, aggregate);
            parser.SetWorkingDir(out.path());
            try {
                parser.Parse(file.string(), 0);
            } catch (const exceptions::ExceptionBase& e) {
                // Only the size-limit marker may stop a parse.
                EXPECT_EQ(e.GetMessage(), "Trace file has reached max_dump_file_size!");
                // A stopped parse does not end the check: after CloseAll the document is still
                // written and examined.
                parser.CloseAll();
            }
            parser.CreateXML("real.trc");
            // For a trace with other bytes, only the parse and the writing of the document are
            // exercised.
            if (IsValidUtf8(ReadFile(file.string()))) {
                EXPECT_TRUE(WellFormed(out.file("real.xml"))) << "aggregate " << aggregate;
            }
        }
    }
}

TEST(RealTraces, KnownContentOfTheRelease9AndRelease8Traces) {
    KORVU_SKIP_WITHOUT_REAL_TRACES();
    const std::string dir = trace_test::RealTraces();
    {
        CTraceParser parser(nullptr, false);
        parser.Parse(dir + "/gitpan-oracle-trace_test-9201.trc", 0);
        EXPECT_EQ(parser.GetTimeDivisor(), 1000000u);
        size_t parseErrors = 0, stats = 0;
        for (const CTraceStatement& s : parser.GetFinishedStatements()) {
            // The flag adds 1 for each statement whose parse failed.
            parseErrors += static_cast<size_t>(s.isParseError);
            stats += s.stats.size();
        }
        EXPECT_EQ(parser.GetFinishedStatements().size(), 25u);  // 24 PARSING IN CURSOR, 1 PARSE ERROR
        EXPECT_EQ(parseErrors, 1u);
        EXPECT_GT(stats, 0u);
    }
    {
        CTraceParser parser(nullptr, false);
        parser.Parse(dir + "/page-dba-oracle_freeman-9i-excerpt.trc", 0);
        // "BINDS #2:" directly followed by "EXEC #2:": the EXEC is recorded, after bind set 0.
        bool sawExec = false;
        for (const CTraceStatement& s : parser.GetFinishedStatements())
            for (const ExecRecord& e : s.execs) {
                sawExec = true;
                EXPECT_EQ(e.exebnd, 0);
            }
        // Guards the check in the loop, which would pass unseen if no EXEC had been recorded.
        EXPECT_TRUE(sawExec);
    }
}
