// The grammar table: every line kind is told by its lead and character tests, a position past the
// end of a line never matches, rows are tried in order, and each row's own pattern is a line of
// its kind.
#include "trace/reading/grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "trace/reading/line_scan.h"

using grammar::Kind;

namespace {

// A line and the kind expected for it, None where no row of the table may match.
struct Case {
    const char* line;
    Kind kind;
};

// Both classification tests below run over this list, so a line added here is checked in Classify
// and in ScanAhead. Bare lead words such as "CLOSE", "BINDS" and "WAIT" are listed because a lead
// alone must not match when a later character is still to be tested. "PARSE #1" and "PARSE ERROR
// #4" share their first word and must still come out as different kinds.
const Case kCases[] = {
    {"*** SESSION ID:(7.3) 2024-01-01 10:00:00.000\n", Kind::SessionHeader},
    {"*** SERVICE NAME:(SYS$USERS)\n", Kind::SessionHeader},
    {"*** 2024-01-01 10:00:00.000\n", Kind::None},
    {"*** S", Kind::SessionHeader},
    {"***S", Kind::None},  // position 4 is past the end
    {"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n", Kind::Banner},
    {"Oracle8i Enterprise Edition Release 8.1.7.0.0 - Production\n", Kind::Banner},
    {"Oracle process number: 12\n", Kind::ProcessNumber},
    {"Oracle Database 10g Enterprise Edition Release 10.2.0.1.0 - Production\n", Kind::ReleaseBanner},
    {"Oracle AI Database 26ai Enterprise Edition Release 23.26.0.0.0 - Production\n", Kind::ReleaseBanner},
    {"Oracle A", Kind::None},
    {"Oracle Data Guard\n", Kind::ReleaseBanner},  // the handler finds no release in it
    {"CLOSE #140472196919200:c=0,e=3,dep=2,type=3,tim=5793959277162\n", Kind::Close},
    {"CLOSE", Kind::None},
    {"Oracle", Kind::None},  // "not a blank" at position 6 needs a character there
    {"Orac", Kind::None},
    {"PARSING IN CURSOR #1 len=9 dep=0 uid=5 oct=3 lid=5 tim=1 hv=2 ad='ab'\n", Kind::ParsingInCursor},
    {"PARSE #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1\n", Kind::Parse},
    {"PARSE ERROR #4:len=10 dep=0 uid=5 oct=3 lid=5 tim=1 err=942\n", Kind::ParseError},
    {"PARSE", Kind::None},
    {"EXEC #1:c=0\n", Kind::Exec},
    {"END OF STMT\n", Kind::None},
    {"FETCH #1:c=0\n", Kind::Fetch},
    {"BINDS #1:\n", Kind::Binds},
    {"BINDS", Kind::None},
    {"STAT #1 id=1 cnt=1 pid=0 pos=0 obj=0 op='SORT AGGREGATE '\n", Kind::Stat},
    {"WAIT #1: nam='db file sequential read' ela= 12 p1=1 p2=2 p3=3\n", Kind::Wait},
    {"WAIT", Kind::None},
    {" bind 0: dty=2 mxl=22(21) mal=01 scl=02 pre=03 oacflg=03 oacfl2=10 size=24 offset=4\n", Kind::Bind},
    {" bind 1: (No oacdef for this bind)\n", Kind::Bind},
    {"   bfp=0a1b2c3d bln=22 avl=02 flg=05\n", Kind::Bfp},
    {"   value=123\n", Kind::Value},
    {"   bfp", Kind::None},
    {"XCTEND rlbk=0, rd_only=1\n", Kind::None},
    {"=====================\n", Kind::None},
    {"\n", Kind::None},
    {"", Kind::None},
};

}  // namespace

TEST(GrammarTable, ClassifiesEachKindOfLine) {
    for (const Case& c : kCases) {
        EXPECT_EQ(grammar::Classify(c.line), c.kind) << c.line;
    }
}

// Each line gets a fresh ScannedLine, so a kind left over from the line before cannot make the
// comparison pass.
TEST(GrammarTable, TheScanAheadTakesTheSameKind) {
    for (const Case& c : kCases) {
        linescan::ScannedLine scan;
        linescan::ScanAhead(c.line, scan);
        EXPECT_EQ(scan.kind, c.kind) << c.line;
    }
}

TEST(GrammarTable, EachRowsPatternIsALineOfItsKind) {
    for (const grammar::Rule& rule : grammar::kRules) {
        // A row without a first pattern has no sample text to classify and is skipped.
        if (rule.patterns[0] == nullptr) continue;
        // The pattern text still holds its conversions, such as %d, which the kind must not depend
        // on. If a row tried earlier took this text as another kind, the comparison would fail.
        EXPECT_EQ(grammar::Classify(rule.patterns[0]->text()), rule.kind) << rule.patterns[0]->text();
    }
}

TEST(GrammarTable, DumpLimitMarker) {
    // Three asterisks and the word "file" make a marker, in either letter case and in either
    // order, wherever they stand in the line. The next line shows that statement text holding both
    // counts as well.
    EXPECT_TRUE(grammar::IsDumpLimitMarker("*** DUMP FILE SIZE IS LIMITED TO 5000 BYTES ***\n"));
    EXPECT_TRUE(grammar::IsDumpLimitMarker("select '*** file' from dual\n"));
    EXPECT_TRUE(grammar::IsDumpLimitMarker("file ***"));
    // The refused lines each lack one part: an asterisk too few, "FIL" without its last letter,
    // and a line shorter than the asterisks alone.
    EXPECT_FALSE(grammar::IsDumpLimitMarker("select '** file' from dual\n"));
    EXPECT_FALSE(grammar::IsDumpLimitMarker("*** 2024-01-01 FIL\n"));
    EXPECT_FALSE(grammar::IsDumpLimitMarker("**"));
}
