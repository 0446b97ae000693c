// The writers from the model alone: statements made by hand in a list of their own, no parser.
#include "trace/document/documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>

#include "exceptions/exceptions.h"
#include "platform/files/paths.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

// Makes a statement with one set of parse data. The cursor is set twice because the document shows
// it in both CURSORNO and PARSEINCURSOR. len counts the line break, so "select 1\n" gives 9, and
// the '&' in ad makes escaping visible.
CTraceStatement Statement(int32_t cursor, int32_t dep, std::string_view sql) {
    CTraceStatement s;
    s.cursor = cursor;
    s.pic.cursor = cursor;
    s.pic.len = static_cast<int32_t>(sql.size());
    s.pic.dep = dep;
    s.pic.uid = 5;
    s.pic.oct = 3;
    s.pic.lid = 5;
    s.pic.tim = 10;
    s.pic.hv = 99;
    s.pic.ad = "a&b";
    s.pic.sqlText = sql;
    return s;
}

// Turns the outcome of a writer into text: the exception's message, or "OK" when it returns.
// Taking a function pointer lets one helper serve the different writers.
std::string Message(void (*write)(const DocumentInput&), const DocumentInput& input) {
    try {
        write(input);
    } catch (const exceptions::ExceptionBase& e) {
        return e.GetMessage();
    }
    return "OK";
}

// Each test gets a new fixture, and with it an empty list and its own directory. Inputs refer to
// statements_ itself, so what a writer changes in a statement can be read from the list
// afterwards.
class Documents : public ::testing::Test {
protected:
    DocumentInput Input() {
        DocumentInput input(statements_);
        input.workingDir = prefix_;
        input.traceName = "ora_3.trc";
        input.settings.threads = 1;
        return input;
    }
    std::string Document() const { return testing_support::ReadFile(dir_.file("ora_3.xml")); }

    TempDir dir_;
    // Initialised from dir_, so it has to be declared after it. The document name is put straight
    // behind this prefix.
    std::string prefix_ = platform::DirectoryPrefix(dir_.path());
    std::list<CTraceStatement> statements_;
};

TEST_F(Documents, DetailedDocumentShowsWhatItsInputSays) {
    statements_.push_back(Statement(3, 0, "select 1\n"));
    // Only c and e are set; the other numbers keep their defaults and are expected as -1, and tim
    // as 0.
    CallRecord parse;
    parse.c = 1;
    parse.e = 2;
    statements_.back().parses.push_back(parse);
    statements_.push_back(Statement(4, 1, "select 2\n"));  // recursive: left out below
    DocumentInput input = Input();
    input.sessionTime = "S\n";
    input.firstParseInCursorTim = 10;
    // Leaves out the statement with dep 1 when writing; the list itself still holds both.
    input.topLevelOnly = true;
    WriteDetailedDocument(input);
    EXPECT_EQ(Document(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS tim=\"S\r\n\" FirstParseInCursorTim=\"10\">\r\n"
              "<STATEMENT>\r\n<CURSORNO cursor=\"3\"></CURSORNO>\r\n<SQL><![CDATA[select 1\r\n]]></SQL>"
              "<PARSEINCURSOR cursor=\"3\" len=\"9\" dep=\"0\" uid=\"5\" oct=\"3\" lid=\"5\" tim=\"10\" hv=\"99\" "
              "ad=\"a&amp;b\"></PARSEINCURSOR>\r\n"
              "<PARSE>\r\n<PARSEDATA c=\"1\" e=\"2\" p=\"-1\" cr=\"-1\" cu=\"-1\" mis=\"-1\" r=\"-1\" dep=\"-1\" "
              "og=\"-1\" tim=\"0\"></PARSEDATA>\r\n</PARSE>\r\n"
              "</STATEMENT>\r\n</STATEMENTS>\r\n");
}

// Fixes the order of the checks: an empty list is reported first, then a missing statement id,
// then the name. "ora_3.Trc" is refused because only all-lower or all-upper trc counts.
TEST_F(Documents, SummaryWritersCheckTheirInputBeforeWriting) {
    EXPECT_EQ(Message(WriteAggregatedDocument, Input()), "Trace parser did not find the parsed trace info!");
    statements_.push_back(Statement(3, 0, "select x FROM dual\n"));
    DocumentInput badName = Input();
    badName.traceName = "ora_3.Trc";
    EXPECT_EQ(Message(WriteAggregatedDocument, badName), "Trace parser found that filename specified is invalid!");
    EXPECT_EQ(Message(WriteStatementDocument, badName),
              "Trace parser did not find a SQL with given statement id! Please check if the trace file has reached "
              "max_dump_file_size.");  // no statement id: checked before the name
    badName.statementId = "FROM";
    EXPECT_EQ(Message(WriteStatementDocument, badName), "Trace parser found that filename specified is invalid!");
    // None of the refused calls may leave a file behind, as the checks come before the document is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("ora_3.xml")));
}

TEST_F(Documents, SummaryWritersAddTheCallTotalsAndUseTheInputsUnit) {
    statements_.push_back(Statement(3, 0, "select x FROM dual\n"));
    statements_.back().parseTotals.count = 1;
    statements_.back().parseTotals.cpu = 250;
    statements_.back().execTotals.count = 2;
    statements_.push_back(Statement(4, 0, "commit\n"));
    DocumentInput input = Input();
    // The id is looked up in the SQL text: "FROM" occurs in the first statement and not in
    // "commit", so only the first is written.
    input.statementId = "FROM";
    input.timeDivisor = 100;
    EXPECT_EQ(Message(WriteStatementDocument, input), "OK");
    // The writer adds the call counts to the statement's own total: 1 parse and 2 executions make
    // 3. The total is not reset first, so the next writer on the same list brings it to 6.
    EXPECT_EQ(statements_.front().total.count, 3);
    // cpu is divided by the input's unit: 250 / 100 gives 2.50. With 1000000 below, the same 250
    // is 0.00025 and shows as 0.00.
    EXPECT_NE(Document().find("<PARSE count=\"1\" cpu=\"2.50\""), std::string::npos);
    EXPECT_EQ(Document().find("commit"), std::string::npos);

    input.timeDivisor = 1000000;
    EXPECT_EQ(Message(WriteAggregatedDocument, input), "OK");
    EXPECT_EQ(statements_.front().total.count, 6);  // added again
    EXPECT_NE(Document().find("<PARSE count=\"1\" cpu=\"0.00\""), std::string::npos);
    EXPECT_NE(Document().find("commit"), std::string::npos);

    input.statementId = "nowhere";
    EXPECT_EQ(Message(WriteStatementDocument, input),
              "Trace parser did not find a SQL with the statement id! Please check if the trace file has reached "
              "max_dump_file_size.");
    // An id that matches nothing is noticed only after writing, so the earlier document has been
    // replaced by one without statements when the exception arrives.
    EXPECT_EQ(Document(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATEMENTS>\r\n</STATEMENTS>\r\n");
}

// The boundary lies between 8 and 9: up to 8, and for 0, times are in hundredths of a second, from
// 9 on in microseconds.
TEST(StatementTimeDivisor, ByTheCallersMajorRelease) {
    EXPECT_EQ(StatementTimeDivisor(8), 100u);
    EXPECT_EQ(StatementTimeDivisor(0), 100u);
    EXPECT_EQ(StatementTimeDivisor(9), 1000000u);
    EXPECT_EQ(StatementTimeDivisor(19), 1000000u);
}

}  // namespace
