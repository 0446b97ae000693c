/*
 * Checks the readers that take numbers and ids out of cursor call lines: the cursor number, the
 * SQL id, the plan hash with its tim, and the fields of a CLOSE line. Each reader works on one
 * line by itself and keeps nothing for the next. Beside whole lines the tables hold cut or older
 * ones, which fix what a caller finds when a field is absent.
 */
#include "trace/reading/dialect_calls.h"

#include <gtest/gtest.h>

namespace {

// The value 4294967297 is 2^32 + 1, so a 32-bit reading would take it for cursor 1, and 2147483648
// would turn negative.
TEST(CursorNumber, ReadAsSixtyFourBitsFromEveryRecordLine) {
    struct Case {
        const char* line;
        bool found;
        int64_t cursor;
    } cases[] = {
        {"PARSING IN CURSOR #140472196919200 len=221 dep=1 uid=0 oct=3", true, 140472196919200},
        {"PARSE ERROR #140604232973104:len=67 dep=1 uid=112 oct=3", true, 140604232973104},
        {"PARSE #140472196919200:c=233,e=523", true, 140472196919200},
        {"EXEC #139623166535832:c=14,e=14", true, 139623166535832},
        {"FETCH #139623166535832:c=8,e=8", true, 139623166535832},
        {"CLOSE #140472196482632:c=0,e=10,dep=0,type=1,tim=664028828663", true, 140472196482632},
        {"BINDS #140472196198512:\n", true, 140472196198512},
        {"WAIT #140472196482632: nam='SQL*Net message to client' ela= 1", true, 140472196482632},
        {"STAT #140472196919200 id=1 cnt=1 pid=0 pos=1", true, 140472196919200},
        // Numbers whose low 32 bits are the same stay apart; those below 2^31 are as before.
        {"EXEC #4294967297:c=0", true, 4294967297},
        {"EXEC #1:c=0", true, 1},
        {"EXEC #2147483648:c=0", true, 2147483648},
        {"WAIT #0: nam='SQL*Net message to client'", true, 0},
        {"EXEC #:c=0", false, 77},
        {"EXEC 1:c=0", false, 77},
    };
    for (const Case& c : cases) {
        // The 77 shows whether the reader wrote anything: without a number after "#" it must
        // return false and leave the argument alone. A start of 0 would prove nothing, since WAIT
        // #0 is a real result.
        int64_t cursor = 77;
        EXPECT_EQ(dialect::ReadCursorNumber(c.line, cursor), c.found) << c.line;
        EXPECT_EQ(cursor, c.cursor) << c.line;
    }
}

// An id counts only with its closing quote. The cut sqlid='50vxq gives empty text, just like a
// line that has no sqlid, because the fragment could otherwise pass for a whole id.
TEST(SqlId, TheQuotedIdAtTheEndOfAParsingInCursorLine) {
    struct Case {
        const char* line;
        const char* sqlId;
    } cases[] = {
        {"PARSING IN CURSOR #140472196919200 len=221 dep=1 uid=0 oct=3 lid=0 tim=664028831154 hv=2723145788 "
         "ad='6677d490' sqlid='50vxqdkj4zu1w'\n",
         "50vxqdkj4zu1w"},
        {"PARSING IN CURSOR #1 len=2 dep=0 uid=0 oct=3 lid=0 tim=1 hv=2 ad='6677d490' sqlid='0sbbcuruzd66f'", "0sbbcuruzd66f"},
        {"PARSING IN CURSOR #1 len=55 dep=0 uid=57 oct=3 lid=57 tim=1000000 hv=2716291113 ad='5a3c9e10'\n", ""},
        {"PARSING IN CURSOR #1 len=55 dep=0 uid=57 oct=3 lid=57 tim=1 hv=2 ad='5a3c9e10' sqlid='50vxq", ""},  // cut
    };
    for (const Case& c : cases) EXPECT_EQ(dialect::ReadSqlId(c.line), c.sqlId) << c.line;
}

// The flags are needed because plh=0 is a real value, as in the first case. Without a plh after
// og= the tim is not reported either, even when the line has one: tim=1000100 leaves hasTim false.
// The largest plh here, 4294967295, does not fit in a signed 32-bit field.
TEST(PlanHashTail, GivesPlanHashAndTimAfterOg) {
    struct Case {
        const char* line;
        bool hasPlh;
        int64_t plh;
        bool hasTim;
        int64_t tim;
    } cases[] = {
        {"PARSE #140472196919200:c=233,e=523,p=0,cr=0,cu=0,mis=1,r=0,dep=1,og=4,plh=0,tim=664028831154\n", true, 0,
         true, 664028831154},
        {"EXEC #1:c=4254,e=187354,p=0,cr=0,cu=0,mis=1,r=0,dep=1,og=4,plh=1457651150,tim=664029018588\n", true,
         1457651150, true, 664029018588},
        {"FETCH #1:c=0,e=64,p=0,cr=2,cu=0,mis=0,r=1,dep=1,og=4,plh=4294967295,tim=5799082622569", true, 4294967295,
         true, 5799082622569},
        // A line cut after plh keeps tim unread.
        {"FETCH #1:c=0,e=64,p=0,cr=2,cu=0,mis=0,r=1,dep=1,og=4,plh=12", true, 12, false, 0},
        // 8i/9i and 10.2 lines have no plh.
        {"PARSE #1:c=1000,e=1200,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=1000100\n", false, 0, false, 0},
        // plh= must come after og=.
        {"PARSE #1:c=1,plh=5,og=4,tim=9\n", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        dialect::PlanHashTail tail = dialect::ReadPlanHashTail(c.line);
        EXPECT_EQ(tail.hasPlh, c.hasPlh) << c.line;
        EXPECT_EQ(tail.plh, c.plh) << c.line;
        EXPECT_EQ(tail.hasTim, c.hasTim) << c.line;
        EXPECT_EQ(tail.tim, c.tim) << c.line;
    }
}

TEST(CloseLine, FieldsOfTheLineAndNothingElse) {
    dialect::CloseFields f;
    ASSERT_TRUE(dialect::ReadClose("CLOSE #140472196919200:c=7,e=3,dep=1,type=3,tim=664029040682\n", f));
    EXPECT_EQ(f.cursor, 140472196919200);
    EXPECT_EQ(f.c, 7);
    EXPECT_EQ(f.e, 3);
    EXPECT_EQ(f.dep, 1);
    EXPECT_EQ(f.type, 3);
    EXPECT_EQ(f.tim, 664029040682);

    // A cut line still succeeds with what it holds. The missing fields keep their initial values,
    // -1 for type and 0 for tim, so a caller can see that type was absent.
    dialect::CloseFields cut;
    ASSERT_TRUE(dialect::ReadClose("CLOSE #5:c=0,e=1", cut));
    EXPECT_EQ(cut.cursor, 5);
    EXPECT_EQ(cut.type, -1);
    EXPECT_EQ(cut.tim, 0);

    // One line lacks the "#" and the other belongs to a different call. Both use the same record,
    // so its cursor of 0 shows that neither refusal let the 5 through.
    dialect::CloseFields none;
    EXPECT_FALSE(dialect::ReadClose("CLOSE 5:c=0", none));
    EXPECT_FALSE(dialect::ReadClose("EXEC #5:c=0,e=1", none));
    EXPECT_EQ(none.cursor, 0);
}

}  // namespace
