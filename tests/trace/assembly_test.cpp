// Reading the sources, statement assembly through cursor numbers, aggregation and the
// incremental parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "exceptions/exceptions.h"
#include "trace_test_util.h"

using testing_support::TempDir;
using testing_support::WriteFile;
using trace_test::Finished;
using trace_test::FixturePath;
using trace_test::MemoryDatabaseSource;
using trace_test::MemoryStreamSource;
using trace_test::ParseText;

namespace {

std::string Pic(int cursor, const std::string& sql, int64_t tim = 0, int dep = 0) {
    return "PARSING IN CURSOR #" + std::to_string(cursor) + " len=" + std::to_string(sql.size()) +
           " dep=" + std::to_string(dep) + " uid=5 oct=3 lid=5 tim=" + std::to_string(tim) + " hv=1 ad='a" +
           std::to_string(cursor) + "'\n" + sql + "\nEND OF STMT\n";
}

std::string Parse(int cursor, int c) {
    return "PARSE #" + std::to_string(cursor) + ":c=" + std::to_string(c) +
           ",e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n";
}

std::string Exec(int cursor, int c) {
    return "EXEC #" + std::to_string(cursor) + ":c=" + std::to_string(c) +
           ",e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n";
}

std::vector<std::string> Texts(const CTraceParser& parser) {
    std::vector<std::string> out;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) out.emplace_back(s.pic.sqlText);
    return out;
}

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const exceptions::ExceptionBase& e) {
        return e.GetModule() + "|" + e.GetClass() + "|" + e.GetMethod() + "|" + e.GetMessage();
    }
    return "no exception";
}

}  // namespace

TEST(StatementAssembly, ReusedCursorClosesThePreviousStatement) {
    auto parser = ParseText(Pic(1, "select a", 10) + Parse(1, 1) + Pic(1, "select b", 20) + Parse(1, 2) + Exec(1, 2) +
                            Pic(1, "select c", 30) + Parse(1, 3) + Exec(7, 9));
    auto statements = Finished(*parser);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(Texts(*parser), (std::vector<std::string>{"select a\n", "select b\n", "select c\n"}));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(statements[i]->sequenceNo, i);
        ASSERT_EQ(statements[i]->parses.size(), 1u);
        EXPECT_EQ(statements[i]->parses[0].c, static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(statements[1]->execs.size(), 1u);
    EXPECT_TRUE(statements[2]->execs.empty());  // cursor 7 was never parsed
    EXPECT_EQ(parser->GetFirstParseInCursorTim(), 10);
    EXPECT_TRUE(parser->GetActiveStatements().empty());
}

TEST(StatementAssembly, AggregationMergesFinishedStatementsWithTheSameText) {
    const std::string trace = Pic(1, "select a", 10) + Parse(1, 1) + Pic(1, "select a", 20) + Parse(1, 2) +
                              Pic(1, "select a", 30) + Parse(1, 3);
    auto merged = ParseText(trace, true);
    auto statements = Finished(*merged);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0]->parses.size(), 3u);
    EXPECT_EQ(statements[0]->pic.tim, 10);  // the first occurrence's data
    EXPECT_EQ(merged->GetFirstParseInCursorTim(), 10);
    EXPECT_EQ(Finished(*ParseText(trace, false)).size(), 3u);
}

TEST(StatementAssembly, AggregationReopensOnANewCursorAndOnlyFinishedOnes) {
    // T on 1, U on 1 (closing T), T on 3: T is reopened on cursor 3 while U stays open on 1.
    auto parser = ParseText(Pic(1, "T", 10) + Exec(1, 1) + Pic(1, "U", 20) + Exec(1, 2) + Pic(3, "T", 30) +
                                Exec(3, 3) + Exec(1, 4) +
                                // T again while it is open on cursor 3: a new statement.
                                Pic(5, "T", 40) + Exec(5, 5),
                            true);
    auto statements = Finished(*parser);
    ASSERT_EQ(statements.size(), 3u);
    // CloseAll at the end keeps the opening order of the active list: U, T (reopened), T (new).
    EXPECT_EQ(statements[0]->pic.sqlText, "U\n");
    EXPECT_EQ(statements[0]->execs.size(), 2u);
    EXPECT_EQ(statements[1]->pic.sqlText, "T\n");
    EXPECT_EQ(statements[1]->cursor, 3);
    EXPECT_EQ(statements[1]->pic.cursor, 1);
    ASSERT_EQ(statements[1]->execs.size(), 2u);
    EXPECT_EQ(statements[1]->execs[1].c, 3);
    EXPECT_EQ(statements[1]->sequenceNo, 0u);
    EXPECT_EQ(statements[2]->pic.sqlText, "T\n");
    EXPECT_EQ(statements[2]->cursor, 5);
    EXPECT_EQ(statements[2]->sequenceNo, 2u);
}

TEST(StatementAssembly, FindStatementCacheNeverReturnsAClosedStatement) {
    CTraceParser parser;
    parser.ProcessLine("PARSE ERROR #4:len=0 dep=0\n");  // no source: the SQL text is empty
    CTraceStatement* s4 = parser.FindStatement(4);
    ASSERT_NE(s4, nullptr);
    EXPECT_EQ(s4->isParseError, 1);
    EXPECT_EQ(parser.FindStatement(5), nullptr);
    EXPECT_EQ(parser.FindStatement(4), s4);
    parser.CloseCursor(4);
    EXPECT_EQ(parser.FindStatement(4), nullptr);
    EXPECT_EQ(parser.GetFinishedStatements().size(), 1u);
    parser.CloseCursor(4);  // nothing left to close
    EXPECT_EQ(parser.GetFinishedStatements().size(), 1u);
}

TEST(StatementAssembly, CloseStatementsClosesFromTheFront) {
    CTraceParser parser;
    for (int c = 1; c <= 4; ++c) parser.ProcessLine("PARSE ERROR #" + std::to_string(c) + ":len=0\n");
    EXPECT_EQ(parser.CloseStatements(0), 4u);
    EXPECT_EQ(parser.CloseStatements(-3), 4u);
    EXPECT_EQ(parser.CloseStatements(3), 1u);
    std::vector<int32_t> cursors;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) cursors.push_back(s.cursor);
    EXPECT_EQ(cursors, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(parser.CloseStatements(10), 0u);
    parser.ClearFinished();
    EXPECT_TRUE(parser.GetFinishedStatements().empty());
}

// ReopenBySql goes through an index; it must answer as a front-to-back search of the finished
// list would, whatever mix of closes, reopens and clears came before.
// An observer is told of every call and wait record as it joins its statement, merged
// statements included, and of no record that finds none.
TEST(StatementAssembly, ObserverIsToldOfEachRecordAsItIsAdded) {
    struct Told : AssemblyObserver {
        std::map<const CTraceStatement*, std::vector<std::pair<char, int64_t>>> records;  // kind, c or ela
        void OnCall(const CTraceStatement& s, Call kind, const CallRecord& r) override {
            records[&s].emplace_back("PEF"[static_cast<int>(kind)], r.c);
        }
        void OnWait(const CTraceStatement& s, const WaitRecord& w, uint32_t) override { records[&s].emplace_back('W', w.ela); }
    };
    auto wait = [](int cursor, int ela) {
        return "WAIT #" + std::to_string(cursor) + ": nam='db file sequential read' ela= " + std::to_string(ela) +
               " p1=1 p2=2 p3=3\n";
    };
    const std::string trace = Pic(1, "select a", 10) + Parse(1, 1) + wait(1, 5) + Exec(1, 2) + Pic(2, "select b", 20) +
                              Exec(2, 3) + wait(9, 7) + Pic(1, "select a", 30) + Exec(1, 4) + wait(1, 6) +
                              "FETCH #1:c=5,e=0,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=4,tim=1\n";
    testing_support::TempDir dir;
    const std::string path = dir.file("t_ora_1.trc");
    WriteFile(path, trace);
    CTraceParser parser(nullptr, true);
    Told told;
    parser.SetAssemblyObserver(&told);
    parser.Parse(path, 0);
    auto statements = Finished(parser);
    ASSERT_EQ(statements.size(), 2u);
    ASSERT_EQ(told.records.size(), 2u);
    using Records = std::vector<std::pair<char, int64_t>>;
    EXPECT_EQ(told.records[statements[0]], (Records{{'E', 3}}));
    EXPECT_EQ(told.records[statements[1]], (Records{{'P', 1}, {'W', 5}, {'E', 2}, {'E', 4}, {'W', 6}, {'F', 5}}));
}

TEST(StatementAssembly, ReopenBySqlFindsTheFirstFinishedStatementWithTheText) {
    struct Model {
        int id;
        int cursor;
        std::string_view text;
    };
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        CTraceParser parser;
        std::vector<Model> active, finished;
        std::map<const CTraceStatement*, int> ids;
        int nextId = 0;
        const char* texts[] = {"A\n", "B\n", "C\n"};
        auto close = [&](size_t index) {
            finished.push_back(active[index]);
            active.erase(active.begin() + static_cast<long>(index));
        };
        for (int step = 0; step < 200; ++step) {
            int op = static_cast<int>(random() % 10);
            int cursor = static_cast<int>(random() % 4) + 1;
            const char* text = texts[random() % 3];
            if (op < 5) {
                // An ordinary statement: the cursor's previous one closes first.
                for (size_t i = 0; i < active.size(); ++i)
                    if (active[i].cursor == cursor) {
                        close(i);
                        break;
                    }
                active.push_back({nextId, cursor, text});
                // The statement is opened through a parse error so the text comes from the test.
                parser.ProcessLine("PARSE ERROR #" + std::to_string(cursor) + ":len=0\n");
                CTraceStatement* s = parser.FindStatement(cursor);
                ASSERT_NE(s, nullptr);
                s->pic.sqlText = text;  // set before the statement is ever finished
                ids[s] = nextId++;
            } else if (op < 8) {
                CTraceStatement* got = parser.ReopenBySql(text);
                auto it = std::find_if(finished.begin(), finished.end(), [&](const Model& m) { return m.text == text; });
                if (it == finished.end()) {
                    EXPECT_EQ(got, nullptr);
                } else {
                    ASSERT_NE(got, nullptr);
                    EXPECT_EQ(ids[got], it->id);
                    active.push_back(*it);
                    finished.erase(it);
                }
            } else if (op == 8) {
                size_t n = random() % 3;
                for (size_t i = 0; i < n && !active.empty(); ++i) close(0);
                EXPECT_EQ(parser.CloseStatements(static_cast<int64_t>(n)), active.size());
            } else if (random() % 4 == 0) {
                parser.ClearFinished();
                finished.clear();
            }
            ASSERT_EQ(parser.GetFinishedStatements().size(), finished.size());
            ASSERT_EQ(parser.GetActiveStatements().size(), active.size());
        }
        size_t i = 0;
        for (const CTraceStatement& s : parser.GetFinishedStatements()) EXPECT_EQ(ids[&s], finished[i++].id);
    }
}

// Aggregation merges a statement into the first finished one with its text, found through the
// index, also when statements stay open across incremental calls while the finished list is
// cleared or sorted between them. Each statement's EXEC carries its own number as c, so a
// statement is the list of numbers merged into it; a model of the rules follows the same trace.
TEST(StatementAssembly, AggregationAcrossIncrementalCallsClearsAndSorts) {
    using Merged = std::vector<int64_t>;
    std::mt19937 random(99);
    for (int round = 0; round < 12; ++round) {
        const int cursors = 2 + round % 5;
        const uint16_t count = static_cast<uint16_t>(1 + round % 3);
        struct Open {
            int cursor;
            std::string text;
        };
        std::vector<Open> opens;
        std::string trace;
        for (int n = 0; n < 150; ++n) {
            opens.push_back({static_cast<int>(random() % cursors) + 1, std::string(1, static_cast<char>('A' + random() % 4))});
            trace += Pic(opens.back().cursor, opens.back().text) + Exec(opens.back().cursor, n);
        }

        struct Active {
            int cursor;
            Merged merged;
            std::string text;
        };
        std::vector<Active> active;  // in the active list's order
        std::vector<std::pair<Merged, std::string>> finished;
        auto closeAt = [&](size_t i) {
            finished.emplace_back(active[i].merged, active[i].text);
            active.erase(active.begin() + static_cast<long>(i));
        };
        auto parserFinished = [](const CTraceParser& parser) {
            std::vector<std::pair<Merged, std::string>> out;
            for (const CTraceStatement& s : parser.GetFinishedStatements()) {
                Merged merged;
                for (const ExecRecord& e : s.execs) merged.push_back(e.c);
                out.emplace_back(merged, std::string(s.pic.sqlText));
            }
            return out;
        };

        CSortOptions options(false, true, false, 1);  // by the sum of c: merged statements move
        CTraceParser parser(&options, true);
        MemoryStreamSource source(trace);
        size_t next = 0;           // the next statement of the trace the model opens
        bool execPending = false;  // the parser stopped after an opening, before its EXEC
        bool ended = false;
        bool more = true;
        while (more) {
            more = parser.ParseEx(source, "ora_1.trc", count, 0);
            // The model runs to the same point: an opening that leaves `count` statements
            // finished stops the call, or the trace ends.
            bool stopped = false;
            while (!stopped && (execPending || next < opens.size())) {
                if (execPending) {
                    const Open& o = opens[next - 1];
                    for (Active& a : active)
                        if (a.cursor == o.cursor) a.merged.push_back(static_cast<int64_t>(next - 1));
                    execPending = false;
                    continue;
                }
                const Open& o = opens[next++];
                for (size_t i = 0; i < active.size(); ++i)
                    if (active[i].cursor == o.cursor) {
                        closeAt(i);
                        break;
                    }
                const std::string text = o.text + "\n";  // as the parser keeps it
                auto same = std::find_if(finished.begin(), finished.end(), [&](const auto& f) { return f.second == text; });
                if (same != finished.end()) {
                    active.push_back({o.cursor, same->first, text});
                    finished.erase(same);
                } else {
                    active.push_back({o.cursor, {}, text});
                }
                execPending = true;
                stopped = finished.size() >= count;
            }
            if (!stopped && !ended) {  // the end: the first active statements close up to the count
                ended = true;
                while (finished.size() < count && !active.empty()) closeAt(0);
            } else if (!stopped) {  // after the end, each call closes `count` more
                for (uint16_t k = 0; k < count && !active.empty(); ++k) closeAt(0);
            }
            ASSERT_EQ(more, stopped || !active.empty());
            ASSERT_EQ(parserFinished(parser), finished) << "round " << round << ", statement " << next;
            ASSERT_EQ(parser.GetActiveStatements().size(), active.size());
            switch (random() % 3) {
                case 0:
                    parser.ClearFinished();
                    finished.clear();
                    break;
                case 1:
                    parser.Sort();
                    finished = parserFinished(parser);  // the sort's order is the sort tests' business
                    break;
                default: break;
            }
        }
        EXPECT_EQ(next, opens.size());
        EXPECT_TRUE(active.empty());
    }
}

TEST(TraceReading, LocalFileFromAnOffset) {
    TempDir dir;
    std::string path = dir.file("t_ora_5.trc");
    const std::string first = Pic(1, "select a");
    WriteFile(path, first + Pic(2, "select b"));

    CTraceParser fromMiddle(nullptr, false);
    fromMiddle.Parse(path, static_cast<int32_t>(first.size()));
    EXPECT_EQ(Texts(fromMiddle), std::vector<std::string>{"select b\n"});
    EXPECT_EQ(fromMiddle.GetFileName(), path);

    CTraceParser pastEnd(nullptr, false);
    pastEnd.Parse(path, 1 << 30);
    EXPECT_TRUE(pastEnd.GetFinishedStatements().empty());

    CTraceParser negative(nullptr, false);
    EXPECT_EQ(MessageOf([&] { negative.Parse(path, -1); }),
              "TraceParser|CTraceParser::Parse|fopen|Trace parser failed to move file cursor to offset!");
    CTraceParser missing(nullptr, false);
    EXPECT_EQ(MessageOf([&] { missing.Parse(dir.file("none.trc"), 0); }),
              "TraceParser|CTraceParser::Parse|fopen|Trace parser failed to open parse file!");
}

TEST(TraceReading, DumpSizeMarkerEndsTheParse) {
    const std::string marker = "*** DUMP FILE SIZE IS LIMITED TO 5000 BYTES ***\n";
    const std::string expected = "TraceParser|CTraceParser::Parse|Parse|Trace file has reached max_dump_file_size!";
    {
        // A main-loop line of a local file; what was assembled stays in the parser.
        TempDir dir;
        WriteFile(dir.file("t.trc"), Pic(1, "select a") + marker + Pic(2, "select b"));
        CTraceParser parser(nullptr, false);
        EXPECT_EQ(MessageOf([&] { parser.Parse(dir.file("t.trc"), 0); }), expected);
        EXPECT_EQ(parser.GetActiveStatements().size(), 1u);
    }
    {
        // Inside SQL text the line is read through the check, so also from a stream; "file" in
        // lower case counts too.
        MemoryStreamSource source("PARSING IN CURSOR #1 len=30 dep=0\nselect '*** file' from dual\n");
        CTraceParser parser(nullptr, false);
        EXPECT_EQ(MessageOf([&] { parser.Parse(source, "t.trc", 0); }), expected);
        EXPECT_EQ(source.closes, 1);
    }
    {
        // Main-loop lines of a stream are not checked.
        MemoryStreamSource source(marker + Pic(1, "select a"));
        CTraceParser parser(nullptr, false);
        parser.Parse(source, "t.trc", 0);
        EXPECT_EQ(parser.GetFinishedStatements().size(), 1u);
    }
    {
        // Every line of a database source is (a continuation line would not end it: see
        // ModernReading below).
        MemoryDatabaseSource source(Pic(1, "select a") + "*** FILE x ***\n");
        CTraceParser parser(nullptr, false);
        EXPECT_EQ(MessageOf([&] { parser.Parse(source, "t.trc", "m"); }), expected);
    }
    {
        // "***" without "file" and "file" without "***" are ordinary.
        auto parser = ParseText(Pic(1, "select '** file' from dual") + "*** 2024-01-01 FIL\n");
        EXPECT_EQ(parser->GetFinishedStatements().size(), 1u);
    }
}

TEST(TraceReading, StreamAndDatabaseSources) {
    const std::string text = "*** SESSION ID:(1.2) T\n" + Pic(1, "select a") + Exec(1, 5);
    MemoryStreamSource stream(text);
    CTraceParser fromStream(nullptr, false);
    fromStream.Parse(stream, "ora_1.trc", 77);
    EXPECT_EQ(stream.openedName, "ora_1.trc");
    EXPECT_EQ(stream.openedOffset, 77);
    EXPECT_EQ(stream.opens, 1);
    EXPECT_EQ(stream.closes, 1);
    EXPECT_EQ(fromStream.GetFileName(), "ora_1.trc");
    EXPECT_EQ(fromStream.GetSessionTime(), "T\n");
    ASSERT_EQ(fromStream.GetFinishedStatements().size(), 1u);
    EXPECT_EQ(fromStream.GetFinishedStatements().front().execs.size(), 1u);

    MemoryDatabaseSource database(text);
    CTraceParser fromDatabase(nullptr, false);
    fromDatabase.Parse(database, "ora_1.trc", "MARK-1");
    EXPECT_EQ(database.openedMarker, "MARK-1");
    EXPECT_EQ(database.closes, 1);
    ASSERT_EQ(fromDatabase.GetFinishedStatements().size(), 1u);
    EXPECT_EQ(fromDatabase.GetFinishedStatements().front().pic.sqlText, "select a\n");
}

TEST(TraceReading, ConstructorsSetTheirState) {
    CSortOptions options(true, false, true, 6);
    CTraceParser withOptions(&options, true);
    EXPECT_EQ(withOptions.GetSortOptions(), &options);
    EXPECT_TRUE(withOptions.IsAggregate());
    EXPECT_EQ(withOptions.GetTimeDivisor(), 100u);
    EXPECT_EQ(options.GetKey(), 6u);
    EXPECT_TRUE(options.IsParse() && !options.IsExec() && options.IsFetch());

    CTraceParser request("stmt-42", "10.2.0.1.0");
    EXPECT_EQ(request.GetStatementId(), "stmt-42");
    EXPECT_EQ(request.GetOracleVersion(), (std::array<uint16_t, 5>{10, 2, 0, 1, 0}));
    EXPECT_EQ(request.GetSortOptions(), nullptr);
    EXPECT_FALSE(request.IsAggregate());
    EXPECT_EQ(CTraceParser("x", "V9").GetOracleVersion(), (std::array<uint16_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(CTraceParser("x", "8.1").GetOracleVersion(), (std::array<uint16_t, 5>{8, 1, 0, 0, 0}));

    CTraceParser plain;
    plain.SetWorkingDir("C:\\work");
    EXPECT_EQ(plain.GetWorkingDir(), "C:\\work\\");
}

// The five-statement traces: five cursors, or one cursor reused by all five.
TEST(IncrementalParse, FiveCursorsCountTwoDeliversTwoTwoOne) {
    CTraceParser parser;
    std::vector<size_t> delivered;
    std::vector<bool> more;
    for (int call = 0; call < 3; ++call) {
        more.push_back(parser.ParseEx(FixturePath("five-cursors-8i.trc"), 2, 0));
        delivered.push_back(parser.GetFinishedStatements().size());
        parser.ClearFinished();
    }
    EXPECT_EQ(delivered, (std::vector<size_t>{2, 2, 1}));
    EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(parser.IsEndReached());
}

TEST(IncrementalParse, CountZeroDeliversEverythingAtOnce) {
    CTraceParser parser;
    EXPECT_FALSE(parser.ParseEx(FixturePath("five-cursors-8i.trc"), 0, 0));
    EXPECT_EQ(parser.GetFinishedStatements().size(), 5u);
    EXPECT_EQ(parser.GetTimeDivisor(), 100u);
    EXPECT_EQ(parser.GetSessionTime(), "2024-03-02 09:30:00.000\n");
}

TEST(IncrementalParse, CountOneStopsAfterTheLineThatClosesAStatement) {
    CTraceParser parser;
    std::vector<std::string> delivered;
    std::vector<bool> more;
    for (int call = 0; call < 6 && (more.empty() || more.back()); ++call) {
        more.push_back(parser.ParseEx(FixturePath("one-cursor-8i.trc"), 1, 0));
        for (const CTraceStatement& s : parser.GetFinishedStatements()) {
            delivered.emplace_back(s.pic.sqlText);
            // Each statement holds its own calls: the next call went on with the following line.
            EXPECT_EQ(s.parses.size(), 1u);
            EXPECT_EQ(s.execs.size(), 1u);
            EXPECT_EQ(s.fetches.size(), 1u);
        }
        parser.ClearFinished();
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"select 1 from dual\n", "select 2 from dual\n", "select 3 from dual\n",
                                                   "select 4 from dual\n", "select 5 from dual\n"}));
    EXPECT_EQ(more, (std::vector<bool>{true, true, true, true, false}));
}

TEST(IncrementalParse, StreamSourceAndOpenFailure) {
    MemoryStreamSource source(testing_support::ReadFile(FixturePath("one-cursor-8i.trc")));
    CTraceParser parser;
    EXPECT_TRUE(parser.ParseEx(source, "ora_777.trc", 1, CTraceParser::kTopLevelOnly));
    EXPECT_TRUE(parser.IsTopLevelOnly());
    EXPECT_EQ(parser.GetFinishedStatements().size(), 1u);
    const size_t delivered = source.Delivered();
    parser.ClearFinished();
    EXPECT_TRUE(parser.ParseEx(source, "ora_777.trc", 1, 0));
    EXPECT_GT(source.Delivered(), delivered);
    EXPECT_EQ(source.opens, 0);  // the caller opens and closes the stream
    EXPECT_EQ(source.closes, 0);

    TempDir dir;
    CTraceParser failing;
    EXPECT_EQ(MessageOf([&] { failing.ParseEx(dir.file("later.trc"), 1, 0); }),
              "TraceParser|CTraceParser::Parse|fopen|Trace parser failed to open parse file.");
    WriteFile(dir.file("later.trc"), Pic(1, "select a"));
    EXPECT_FALSE(failing.ParseEx(dir.file("later.trc"), 1, 0));  // a later call tries again
    EXPECT_EQ(failing.GetFinishedStatements().size(), 1u);
}

TEST(StatementAssembly, RecordsLeftOutLeaveEveryOtherRecordAsItWas) {
    // Each statement's records other than binds, as text: calls and waits from the model or as told.
    struct Told : AssemblyObserver {
        std::map<uint64_t, std::string> calls;  // by statement
        std::map<uint64_t, std::string> waits;
        void OnCall(const CTraceStatement& s, Call kind, const CallRecord& r) override {
            calls[s.sequenceNo] += std::string(" ") + "PEF"[static_cast<int>(kind)] + std::to_string(r.c);
        }
        void OnWait(const CTraceStatement& s, const WaitRecord& w, uint32_t) override {
            waits[s.sequenceNo] += " W" + std::string(w.nam) + "=" + std::to_string(w.ela) + "@" + std::to_string(w.tim);
        }
    };
    auto records = [](const CTraceParser& parser, const Told* told) {
        std::string out;
        for (const CTraceStatement& s : parser.GetFinishedStatements()) {
            out += std::string(s.pic.sqlText) + "|" + std::to_string(s.getBindSetCount());
            for (const CallTotals* t : {&s.parseTotals, &s.execTotals, &s.fetchTotals})
                out += " " + std::to_string(t->count) + "/" + std::to_string(t->cpu);
            // Calls in the order read, as the told log gives them.
            std::vector<std::pair<int64_t, std::string>> calls;
            for (const CallRecord& r : s.parses) calls.emplace_back(r.tim, " P" + std::to_string(r.c));
            for (const ExecRecord& r : s.execs) calls.emplace_back(r.tim, " E" + std::to_string(r.c));
            for (const CallRecord& r : s.fetches) calls.emplace_back(r.tim, " F" + std::to_string(r.c));
            std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& call : calls) out += call.second;
            if (told != nullptr) {
                for (const auto* byStatement : {&told->calls, &told->waits}) {
                    auto it = byStatement->find(s.sequenceNo);
                    if (it != byStatement->end()) out += it->second;
                }
            }
            for (const WaitRecord& w : s.waits)
                out += " W" + std::string(w.nam) + "=" + std::to_string(w.ela) + "@" + std::to_string(w.tim);
            for (const StatRecord& row : s.stats) out += " S" + std::string(row.op);
            out += "\n";
        }
        return out;
    };
    // By the 8i/9i rules the line that ends a BINDS block is dropped unless it is an EXEC: the
    // WAIT after the first block is no wait of the statement, whether binds are kept or not.
    const std::string dropped = Pic(1, "select a", 10) + Parse(1, 1) +
                                "BINDS #1:\n bind 0: dty=1 mxl=32(01) mal=00 scl=00 pre=00 oacflg=03 oacfl2=10 "
                                "size=32 offset=0\n   bfp=0a1b bln=32 avl=01 flg=05\n   value=\"x\"\n"
                                "WAIT #1: nam='db file sequential read' ela= 9 p1=1 p2=2 p3=3\n" +
                                Exec(1, 2) + "WAIT #1: nam='db file scattered read' ela= 4 p1=1 p2=2 p3=3\n" +
                                "BINDS #1:\n bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 "
                                "oacflg=03 oacfl2=0 size=24 offset=0\n   bfp=0a1c bln=22 avl=02 flg=05\n   value=7\n" +
                                Exec(1, 3);
    testing_support::TempDir dir;
    WriteFile(dir.file("dropped.trc"), dropped);
    // The 8.1.6 block after an empty line holds no binds by those rules, and the lines after it
    // are ordinary ones.
    const std::pair<std::string, bool> cases[] = {{dir.file("dropped.trc"), true},
                                                  {FixturePath("session-9i.trc"), true},
                                                  {FixturePath("binds-10g.trc"), true},
                                                  {FixturePath("waits-named.trc"), false},
                                                  {FixturePath("binds-816-empty-line.trc"), false}};
    for (const auto& [path, hasBinds] : cases) {
        SCOPED_TRACE(path);
        CTraceParser kept(nullptr, true);
        kept.Parse(path, 0);
        CTraceParser left(nullptr, true);
        left.SetKeepBinds(false);
        left.SetKeepWaits(false);
        left.SetKeepCalls(false);
        Told told;
        left.SetAssemblyObserver(&told);
        left.Parse(path, 0);
        size_t binds = 0;
        size_t waits = 0;
        for (const CTraceStatement& s : kept.GetFinishedStatements()) {
            binds += s.binds.size();
            waits += s.waits.size();
        }
        EXPECT_EQ(binds > 0, hasBinds);
        EXPECT_GT(waits, 0u);
        for (const CTraceStatement& s : left.GetFinishedStatements()) {
            EXPECT_TRUE(s.binds.empty());
            EXPECT_TRUE(s.waits.empty());
            EXPECT_TRUE(s.parses.empty() && s.execs.empty() && s.fetches.empty());
        }
        EXPECT_EQ(records(left, &told), records(kept, nullptr));
    }
}

TEST(StatementAssembly, WithoutLaterPlansAStatementKeepsItsFirstPlanOnly) {
    auto stat = [](int id, int pid, const std::string& op) {
        return "STAT #1 id=" + std::to_string(id) + " cnt=1 pid=" + std::to_string(pid) + " pos=1 obj=0 op='" + op + "'\n";
    };
    // Two openings of one text, merged: the second closing's plan has a row the first lacks, and a
    // statement of its own holds a plan whose ids come again only in a later closing.
    const std::string trace = Pic(1, "select a", 10) + Exec(1, 1) + stat(1, 0, "SORT") + stat(2, 1, "SCAN A") +
                              Pic(1, "select b", 20) + Exec(1, 2) + stat(1, 0, "VIEW") + Pic(1, "select a", 30) +
                              Exec(1, 3) + stat(1, 0, "SORT") + stat(2, 1, "SCAN A") + stat(3, 1, "SCAN B") +
                              Pic(1, "select c", 40);
    testing_support::TempDir dir;
    WriteFile(dir.file("plans.trc"), trace);
    auto plans = [](const CTraceParser& parser) {
        std::string out;
        for (const CTraceStatement& s : parser.GetFinishedStatements()) {
            out += std::string(s.pic.sqlText) + ":" + std::to_string(s.execTotals.count);
            for (const StatRecord& row : s.stats) out += " " + std::to_string(row.id) + std::string(row.op);
            out += "\n";
        }
        return out;
    };
    CTraceParser kept(nullptr, true);
    kept.Parse(dir.file("plans.trc"), 0);
    CTraceParser first(nullptr, true);
    first.SetKeepLaterPlans(false);
    first.Parse(dir.file("plans.trc"), 0);
    EXPECT_EQ(plans(kept), "select b\n:1 1VIEW\nselect a\n:2 1SORT 2SCAN A 1SORT 2SCAN A 3SCAN B\nselect c\n:0\n");
    EXPECT_EQ(plans(first), "select b\n:1 1VIEW\nselect a\n:2 1SORT 2SCAN A\nselect c\n:0\n");
}
