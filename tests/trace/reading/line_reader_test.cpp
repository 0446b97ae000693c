// The line reader: lines of each source with their kinds, the size-limit check of every source
// (but the lines a stream hands to the parse loop), and the put-back of a line read one too far.
#include "trace/reading/line_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exceptions/exceptions.h"
#include "trace_test_util.h"

using grammar::Kind;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kMarker = "*** DUMP FILE SIZE IS LIMITED TO 5000 BYTES ***\n";
// The tests rely on details of this line: it ends in a plain LF, its tim is 1000, and its first
// ten characters are "EXEC #1:c=".
const std::string kExec = "EXEC #1:c=7,e=8,p=0,cr=1,cu=2,mis=0,r=9,dep=0,og=4,tim=1000\n";

// Tells whether the read raised the size-limit failure. An ExceptionBase with another message
// still returns true but fails the expectation inside; an exception of another type passes through
// and fails the test.
bool Throws(const std::function<void()>& read) {
    try {
        read();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetMessage(), "Trace file has reached max_dump_file_size!");
        return true;
    }
    return false;
}

}  // namespace

TEST(LineReader, LocalFileLinesWithTheirKinds) {
    TempDir dir;
    WriteFile(dir.file("t.trc"), kExec + "END OF STMT\r\nlast");
    // The same three lines are read directly and ahead, and the texts and kinds must not differ.
    // They end in LF, in CR LF, which arrives as LF, and in nothing at all.
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        LineReader reader;
        ASSERT_TRUE(reader.OpenFile(dir.file("t.trc")));
        reader.ReadFile();
        if (ahead) {
            ASSERT_TRUE(reader.StartReadAhead(1));
        }
        TraceLine line;
        ASSERT_TRUE(reader.NextToDispatch(line));
        EXPECT_EQ(line.text, kExec);
        EXPECT_EQ(line.kind(), Kind::Exec);
        // Read ahead, the line comes with its fields; read here, the handler scans it.
        ASSERT_EQ(line.Scanned(Kind::Exec) != nullptr, ahead);
        if (ahead) {
            EXPECT_EQ(line.scan->call.record.tim, 1000);
        }
        // Asking for a kind other than the line's own gives null even when the line was read
        // ahead, so a handler cannot pick up the fields of another kind.
        EXPECT_EQ(line.Scanned(Kind::Fetch), nullptr);
        ASSERT_TRUE(reader.Next(line));
        EXPECT_EQ(line.text, "END OF STMT\n");
        EXPECT_EQ(line.kind(), Kind::None);
        ASSERT_TRUE(reader.Next(line));
        EXPECT_EQ(line.text, "last");
        EXPECT_FALSE(reader.Next(line));
        // Reading on after the end keeps returning false.
        EXPECT_FALSE(reader.Next(line));
        // Reading ahead is stopped before the file is closed.
        if (ahead) reader.StopReadAhead();
        reader.CloseFile();
    }
}

TEST(LineReader, APutBackLineIsReadAgainOnce) {
    trace_test::MemoryStreamSource source(kExec + "FETCH #1:c=1\n");
    LineReader reader;
    reader.ReadStream(source);
    TraceLine line;
    TraceLine back;
    // With nothing put back, TakeBack returns false and does not read the source: the first line
    // is still there for the next call.
    EXPECT_FALSE(reader.TakeBack(back));
    ASSERT_TRUE(reader.Next(line));
    reader.PutBack(line);
    ASSERT_TRUE(reader.NextToDispatch(back));
    // The same address shows that the line put back still refers to the text first read, not to a
    // copy.
    EXPECT_EQ(back.text.data(), line.text.data());
    EXPECT_EQ(back.kind(), Kind::Exec);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.kind(), Kind::Fetch);
    reader.PutBack(line);
    ASSERT_TRUE(reader.TakeBack(back));
    EXPECT_EQ(back.kind(), Kind::Fetch);
    EXPECT_FALSE(reader.TakeBack(back));
    EXPECT_FALSE(reader.Next(line));
    // Both lines were put back once, yet the source delivered only two: a line put back does not
    // come from the source again.
    EXPECT_EQ(source.Delivered(), 2u);
}

TEST(LineReader, TheSizeLimitCheckOfEachSource) {
    struct Case {
        const char* source;
        bool dispatched;
        bool checked;
    };
    // Each source is read through both calls, NextToDispatch when dispatched is true and Next
    // otherwise. Only a dispatched stream line passes unchecked.
    const Case cases[] = {
        {"file", false, true},      {"file", true, true},      {"ahead", false, true}, {"ahead", true, true},
        {"stream", false, true},    {"stream", true, false},   {"database", false, true},
        {"database", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.dispatched ? " dispatched" : " read by a handler"));
        TempDir dir;
        WriteFile(dir.file("t.trc"), kMarker);
        // Both memory sources are built for every case, but at most one of them is attached to the
        // reader.
        trace_test::MemoryStreamSource stream(kMarker);
        trace_test::MemoryDatabaseSource database(kMarker);
        LineReader reader;
        const std::string source = c.source;
        if (source == "file" || source == "ahead") {
            ASSERT_TRUE(reader.OpenFile(dir.file("t.trc")));
            reader.ReadFile();
            if (source == "ahead") {
                ASSERT_TRUE(reader.StartReadAhead(0));
            }
        } else if (source == "stream") {
            reader.ReadStream(stream);
        } else {
            reader.ReadDatabase(database);
        }
        TraceLine line;
        const bool thrown = Throws([&] { c.dispatched ? reader.NextToDispatch(line) : reader.Next(line); });
        EXPECT_EQ(thrown, c.checked);
        // An unchecked marker line must come through with its text unchanged, so that the caller
        // can still test it.
        if (!thrown) {
            EXPECT_EQ(line.text, kMarker);
        }
    }
}

TEST(LineReader, NoSourceNoLines) {
    LineReader reader;
    TraceLine line;
    EXPECT_FALSE(reader.Next(line));
    trace_test::MemoryDatabaseSource database("x\n");
    reader.ReadDatabase(database);
    // The database still has an unread line, so the false that follows comes from forgetting the
    // source, not from its end.
    reader.ForgetSource();
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(reader.ReadFromFile(), nullptr);
    EXPECT_EQ(reader.ReadFromStream(), nullptr);
}

TEST(LineReader, SetOffReadAheadDoesNotStart) {
    TempDir dir;
    WriteFile(dir.file("t.trc"), kExec);
    LineReader reader;
    reader.SetReadAhead(false);
    ASSERT_TRUE(reader.OpenFile(dir.file("t.trc")));
    // StartReadAhead reports the refusal by returning false, and the reader then reads the file
    // itself, so the line carries no scanned fields.
    EXPECT_FALSE(reader.StartReadAhead(1));
    TraceLine line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.scan, nullptr);
}

TEST(TraceLine, APrefixKeepsItsKindAndDropsFieldsOfTheWhole) {
    linescan::ScannedLine scan;
    linescan::ScanAhead(kExec, scan);
    // The line keeps a pointer to scan, as the check on its address shows, so scan must outlive
    // the line and its prefixes.
    const TraceLine line(kExec, scan);
    EXPECT_EQ(line.Prefix(kExec.size()).scan, &scan);
    // The first ten characters, "EXEC #1:c=", still tell the kind, but the fields were scanned
    // from the whole line and would not fit the shorter text. A prefix of full length keeps them.
    const TraceLine cut = line.Prefix(10);
    EXPECT_EQ(cut.text, kExec.substr(0, 10));
    EXPECT_EQ(cut.kind(), Kind::Exec);
    EXPECT_EQ(cut.scan, nullptr);
}
