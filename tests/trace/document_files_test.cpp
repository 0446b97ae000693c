// How the three writers put their documents on disk: whole or not at all, never through a link,
// never over the trace being read, with the mode of a new file; and (the crash test) what a
// writer killed half-way leaves under the name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include "exceptions/exceptions.h"
#include "support/test_support.h"
#include "tkprof_test_traces.h"
#include "trace/trace_parser.h"
#include "trace_test_util.h"

using testing_support::DirectoryNames;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr const char* kStatementId = "STMT-ID";

// A release-9 trace of `count` statements on five cursors; the first carries the statement id
// and `plan` plan rows, so every writer's document grows with `plan`. `tag` tells two traces apart.
std::string Trace(int count, int plan, const std::string& tag) {
    std::string t = "Oracle9i Enterprise Edition Release 9.2.0.4.0 - Production\n*** 2026-12-18 10:00:00.000\n";
    for (int i = 0; i < count; ++i) {
        const std::string c = std::to_string(i % 5 + 1);
        const std::string tim = std::to_string(1000000 + 100 * i);
        std::string sql = "select c" + std::to_string(i) + " from t /* " + tag + " */";
        if (i == 0) sql += std::string(" /* ") + kStatementId + " */";
        t += "=====================\nPARSING IN CURSOR #" + c + " len=" + std::to_string(sql.size()) +
             " dep=0 uid=57 oct=3 lid=57 tim=" + tim + " hv=" + std::to_string(7000 + i) + " ad='5a3c9e10'\n" +
             sql + "\nEND OF STMT\n";
        t += "PARSE #" + c + ":c=1000,e=1200,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=" + tim + "\n";
        t += "EXEC #" + c + ":c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=" + tim + "\n";
        t += "WAIT #" + c + ": nam='db file sequential read' ela= 12 p1=1 p2=2 p3=3\n";
        t += "FETCH #" + c + ":c=0,e=310,p=2,cr=7,cu=0,mis=0,r=3,dep=0,og=4,tim=" + tim + "\n";
        const int rows = i == 0 ? plan : 1;
        for (int k = 1; k <= rows; ++k) {
            t += "STAT #" + c + " id=" + std::to_string(k) + " cnt=1 pid=" + std::to_string(k - 1) +
                 " pos=1 obj=0 op='TABLE ACCESS FULL EMP (cr=7 r=1 w=0 time=210 us)'\n";
        }
    }
    return t;
}

struct WriterCase {
    const char* name;
    void (*write)(CTraceParser&, const std::string&);
    std::string failure;  // method and message of the create failure
};

const WriterCase kWriters[] = {
    {"detailed", [](CTraceParser& p, const std::string& n) { p.CreateXML(n); },
     "CreateXML: Trace parser failed to create output XML file!"},
    {"aggregated", [](CTraceParser& p, const std::string& n) { p.CreateTkprofXML(n); },
     "CreateTkprofXML: Trace parser could not create the output XML file specified!"},
    {"statement", [](CTraceParser& p, const std::string& n) { p.CreateSortedXML(n); },
     "CreateXML: Trace parser could not create the output XML file specified!"},
};

// The method and message of the writer's failure, or "" when it succeeded.
std::string Failure(const std::function<void()>& write) {
    try {
        write();
    } catch (const exceptions::ExceptionBase& e) {
        return e.GetMethod() + ": " + e.GetMessage();
    }
    return "";
}

// A parse of one trace file, ready to write documents into a working directory.
struct Parsed {
    Parsed(const std::string& tracePath, const std::string& workingDir)
        : parser(std::string(kStatementId), std::string("9.2.0.4.0")) {
        parser.SetWorkingDir(workingDir);
        parser.Parse(tracePath, 0);
    }
    CTraceParser parser;
};

// The document a writer makes of `text` (as trace doc_ora_1.trc), made in a scratch directory.
std::string DocumentOf(const WriterCase& w, const std::string& text) {
    TempDir dir;
    WriteFile(dir.file("doc_ora_1.trc"), text);
    Parsed p(dir.file("doc_ora_1.trc"), dir.path());
    EXPECT_EQ(Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }), "") << w.name;
    return ReadFile(dir.file("doc_ora_1.xml"));
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A parse of the trace at `tracePath` (a local file, or its lines through a stream source) that
// writes the detailed document of doc_ora_1.trc into `workingDir` while it reads.
struct StreamedParse {
    StreamedParse(const std::string& tracePath, bool fromStream, const std::string& workingDir) {
        parser.SetWorkingDir(workingDir);
        parser.StreamDetailedDocument("doc_ora_1.trc");
        if (fromStream) source.emplace(ReadFile(tracePath));
        failure = Failure([&] {
            if (source) return parser.Parse(*source, "doc_ora_1.trc", 0);
            parser.Parse(tracePath, 0);
        });
    }
    CTraceParser parser{nullptr, false};
    std::optional<trace_test::MemoryStreamSource> source;
    std::string failure;
};

}  // namespace

// Writes that fail half-way (a full disk) leave the old document as it was and no other file.
TEST(DocumentFiles, AFullDiskKeepsTheOldDocument) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir traces, work;
        WriteFile(traces.file("doc_ora_1.trc"), Trace(50, 3000, "new"));
        Parsed p(traces.file("doc_ora_1.trc"), work.path());
        const std::string old = DocumentOf(w, Trace(50, 3000, "old"));
        WriteFile(work.file("doc_ora_1.xml"), old);
        {
            testing_support::FileSizeLimit full(old.size() / 2);
            EXPECT_EQ(Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }), w.failure);
        }
        EXPECT_TRUE(ReadFile(work.file("doc_ora_1.xml")) == old);
        EXPECT_EQ(DirectoryNames(work.path()), std::vector<std::string>{"doc_ora_1.xml"});
    }
}

// A streamed document fails as a parse followed by CreateXML does: a parse that fails throws its
// own failure, also after statements were written and released, and one whose document cannot
// be made throws CreateXML's failure once the whole trace was read. Either way the old document
// stays as it was and nothing else is left.
TEST(DocumentFiles, AStreamedDocumentThatFailsKeepsTheOldDocument) {
    using namespace tkprof_test;
    const std::string trace = std::string(kMixedBanner) + kSessionHeader + MixedStatements(0, 3000);
    const size_t lines = static_cast<size_t>(std::count(trace.begin(), trace.end(), '\n'));
    const std::string kCreateFailed = "CreateXML: Trace parser failed to create output XML file!";
    struct Case {
        const char* name;
        std::string trace;  // "" for none: the file is missing
        bool fromStream;
        uint64_t sizeLimit;  // files cannot grow past this many bytes during the parse (0: no limit)
        bool workingDirMissing;
        std::string failure;
        bool documentIsTheTrace = false;  // a hard link to the trace under the document's name
    };
    const Case kCases[] = {
        {"the size limit marker", trace + "*** DUMP FILE SIZE IS LIMITED TO 5000 BYTES ***\n" + MixedStatements(3000, 5),
         false, 0, false, "Parse: Trace file has reached max_dump_file_size!"},
        // A stream's lines are checked for it inside SQL texts.
        {"the size limit marker, streamed in", trace + Pic(1, "select '*** file' from dual"), true, 0, false,
         "Parse: Trace file has reached max_dump_file_size!"},
        {"a missing trace", "", false, 0, false, "fopen: Trace parser failed to open parse file!"},
        {"a full disk", trace, false, 100000, false, kCreateFailed},
        {"a full disk, streamed in", trace, true, 100000, false, kCreateFailed},
        {"no working directory", trace, false, 0, true, kCreateFailed},
        {"no working directory, streamed in", trace, true, 0, true, kCreateFailed},
        {"the trace being read", trace, false, 0, false, kCreateFailed, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir traces, work;
        if (!c.trace.empty()) WriteFile(traces.file("doc_ora_1.trc"), c.trace);
        const std::string old = c.documentIsTheTrace ? c.trace : "the old document";
        if (c.documentIsTheTrace) {
            std::filesystem::create_hard_link(traces.file("doc_ora_1.trc"), work.file("doc_ora_1.xml"));
        } else {
            WriteFile(work.file("doc_ora_1.xml"), old);
        }
        std::optional<testing_support::FileSizeLimit> full;
        if (c.sizeLimit > 0) full.emplace(c.sizeLimit);
        StreamedParse p(traces.file("doc_ora_1.trc"), c.fromStream,
                        c.workingDirMissing ? work.file("absent") : work.path());
        full.reset();
        EXPECT_EQ(p.failure, c.failure);
        EXPECT_TRUE(ReadFile(work.file("doc_ora_1.xml")) == old);
        EXPECT_EQ(DirectoryNames(work.path()), std::vector<std::string>{"doc_ora_1.xml"});
        if (c.failure == kCreateFailed) {
            EXPECT_EQ(p.parser.CountStatements().statements, 3000u) << "the parse read on to the end";
            if (p.source) {
                EXPECT_EQ(p.source->Delivered(), lines);
                EXPECT_EQ(p.source->closes, 1);
            }
        }
        // The stream was for that parse alone: the next one keeps its statements, and those the
        // failed one left, and writes nothing.
        WriteFile(traces.file("next.trc"), MixedTrace(10));
        const size_t held = p.parser.GetFinishedStatements().size() + p.parser.GetActiveStatements().size();
        const uint64_t counted = p.parser.CountStatements().statements + p.parser.GetActiveStatements().size();
        EXPECT_EQ(Failure([&] { p.parser.Parse(traces.file("next.trc"), 0); }), "");
        EXPECT_EQ(p.parser.GetFinishedStatements().size(), held + 10);
        EXPECT_EQ(p.parser.CountStatements().statements, counted + 10);
        EXPECT_TRUE(ReadFile(work.file("doc_ora_1.xml")) == old);
        EXPECT_EQ(DirectoryNames(work.path()), std::vector<std::string>{"doc_ora_1.xml"});
    }
}

// A link under the document's name is replaced by the document; what it pointed to stays.
TEST(DocumentFiles, ALinkUnderTheNameIsReplacedNotFollowed) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir traces, work;
        WriteFile(traces.file("doc_ora_1.trc"), Trace(5, 2, "t"));
        WriteFile(traces.file("precious"), "not a document");
        std::filesystem::create_symlink(traces.file("precious"), work.file("doc_ora_1.xml"));
        Parsed p(traces.file("doc_ora_1.trc"), work.path());
        EXPECT_EQ(Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }), "");
        EXPECT_EQ(ReadFile(traces.file("precious")), "not a document");
        EXPECT_FALSE(std::filesystem::is_symlink(work.file("doc_ora_1.xml")));
        EXPECT_EQ(ReadFile(work.file("doc_ora_1.xml")), DocumentOf(w, Trace(5, 2, "t")));
    }
}

// "sess.xml.trc" converts to itself; a hard link to the trace under the document's name is the
// same file too. Either way the document fails before anything is written, and the trace stays.
TEST(DocumentFiles, ADocumentThatIsTheTraceBeingReadFails) {
    const std::string text = Trace(5, 2, "t");
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        {
            TempDir dir;
            WriteFile(dir.file("sess.xml.trc"), text);
            Parsed p(dir.file("sess.xml.trc"), dir.path());
            EXPECT_EQ(Failure([&] { w.write(p.parser, "sess.xml.trc"); }), w.failure);
            EXPECT_EQ(ReadFile(dir.file("sess.xml.trc")), text);
            EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"sess.xml.trc"});
        }
        {
            TempDir traces, work;
            WriteFile(traces.file("doc_ora_1.trc"), text);
            std::filesystem::create_hard_link(traces.file("doc_ora_1.trc"), work.file("doc_ora_1.xml"));
            Parsed p(traces.file("doc_ora_1.trc"), work.path());
            EXPECT_EQ(Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }), w.failure);
            EXPECT_EQ(ReadFile(traces.file("doc_ora_1.trc")), text);
        }
    }
}

// A new document has the mode a new file gets under the umask, also when it replaces an older
// document of another mode.
TEST(DocumentFiles, ANewDocumentHasTheModeOfANewFile) {
    const mode_t oldMask = ::umask(027);
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir traces, work;
        WriteFile(traces.file("doc_ora_1.trc"), Trace(5, 2, "t"));
        Parsed p(traces.file("doc_ora_1.trc"), work.path());
        WriteFile(work.file("doc_ora_1.xml"), "old");
        ASSERT_EQ(::chmod(work.file("doc_ora_1.xml").c_str(), 0604), 0);
        EXPECT_EQ(Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }), "");
        EXPECT_EQ(ModeOf(work.file("doc_ora_1.xml")), 0640u);
    }
    ::umask(oldMask);
}

// Two processes write one document name at once (two traces both named doc_ora_1.trc, one
// working directory): both succeed and the name holds one of the two documents, whole.
TEST(DocumentFiles, TwoWritersOfOneNameBothSucceedAndOneDocumentWins) {
    const WriterCase& w = kWriters[0];
    TempDir a, b, work;
    WriteFile(a.file("doc_ora_1.trc"), Trace(2000, 2000, "first"));
    WriteFile(b.file("doc_ora_1.trc"), Trace(2000, 2000, "second"));
    const std::string first = DocumentOf(w, ReadFile(a.file("doc_ora_1.trc")));
    const std::string second = DocumentOf(w, ReadFile(b.file("doc_ora_1.trc")));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Parsed pa(a.file("doc_ora_1.trc"), work.path());
        Parsed pb(b.file("doc_ora_1.trc"), work.path());
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                ::close(start[1]);
                char c;
                while (::read(start[0], &c, 1) < 0) {
                }  // both start when the pipe closes
                const std::string failure = Failure([&] { w.write(i == 0 ? pa.parser : pb.parser, "doc_ora_1.trc"); });
                ::_exit(failure.empty() ? 0 : 1);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string now = ReadFile(work.file("doc_ora_1.xml"));
        EXPECT_TRUE(now == first || now == second) << "a document of " << now.size() << " bytes, mixed";
        EXPECT_EQ(DirectoryNames(work.path()), std::vector<std::string>{"doc_ora_1.xml"});
    }
}

// A writer killed at several points of a large document: the name holds the old document or the
// new one, each complete. The kill is the kernel's SIGXFSZ when the file being written reaches a
// chosen size, so the points are exact and no timing is involved.
TEST(DocumentFilesCrash, AWriterKilledHalfWayLeavesTheOldDocumentOrTheNewOne) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir traces, work;
        WriteFile(traces.file("doc_ora_1.trc"), Trace(3000, 20000, "new"));
        const std::string old = DocumentOf(w, Trace(3000, 20000, "old"));
        const std::string fresh = DocumentOf(w, ReadFile(traces.file("doc_ora_1.trc")));
        ASSERT_GT(fresh.size(), 1000000u);
        Parsed p(traces.file("doc_ora_1.trc"), work.path());
        const size_t kPoints[] = {1, 65536, fresh.size() / 3, fresh.size() / 2, fresh.size() - 1, fresh.size()};
        for (size_t limit : kPoints) {
            SCOPED_TRACE(limit);
            WriteFile(work.file("doc_ora_1.xml"), old);
            const testing_support::ChildEnd end = testing_support::RunInChild([&] {
                struct rlimit none {0, 0};
                ::setrlimit(RLIMIT_CORE, &none);
                struct rlimit size {limit, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &size);
                std::signal(SIGXFSZ, SIG_DFL);
                return Failure([&] { w.write(p.parser, "doc_ora_1.trc"); }).empty();
            });
            const std::string now = ReadFile(work.file("doc_ora_1.xml"));
            if (limit < fresh.size()) {
                EXPECT_FALSE(end.exited);
                EXPECT_EQ(end.code, SIGXFSZ);
                EXPECT_TRUE(now == old) << "a document of " << now.size() << " bytes";
            } else {
                EXPECT_TRUE(end.exited && end.code == 0);
                EXPECT_TRUE(now == fresh) << "a document of " << now.size() << " bytes";
            }
        }
    }
}
