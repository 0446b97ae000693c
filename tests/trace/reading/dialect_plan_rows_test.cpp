/*
 * Checks that the statistics in the parentheses of a plan operation are read into numbers and a
 * time text, and that operations of another form are refused.
 */
#include "trace/reading/dialect_plan_rows.h"

#include <gtest/gtest.h>

namespace {

// The form is known by pr= within the parentheses: the 9.2 keys r= and w= do not qualify, nor does
// a bare "INDEX pr=3". The time stays text with its unit, "82010 us", and stops before cost=. A
// missing time gives empty text but no refusal.
TEST(ModernRowSource, PhysicalReadsWritesAndTheTimeAlone) {
    struct Case {
        const char* op;
        bool applies;
        int64_t cr, pr, pw;
        const char* time;
    } cases[] = {
        {"TABLE ACCESS FULL OOF (cr=21626 pr=3 pw=2 str=1 time=82010 us cost=4418 size=3499902 card=37233)", true,
         21626, 3, 2, "82010 us"},
        {"NESTED LOOPS  (cr=1 pr=0 pw=0 str=1 time=8 us cost=3 size=137 card=1)", true, 1, 0, 0, "8 us"},
        {"TABLE ACCESS BY INDEX ROWID SOMETHING(cr=1 pr=0 pw=0 str=1 time=8 us cost=1 size=43 card=1)", true, 1, 0, 0,
         "8 us"},
        {"INDEX RANGE SCAN I_X (cr=5 pr=1 pw=0 time=412 us)", true, 5, 1, 0, "412 us"},  // 10.2/11.1
        {"SORT AGGREGATE (cr=5 pr=1 pw=0 time=412 cost=1)", true, 5, 1, 0, "412"},
        {"SORT AGGREGATE (cr=5 pr=1 pw=0)", true, 5, 1, 0, ""},
        // The 9.2 form and ops without statistics are not of this form.
        {"TABLE ACCESS FULL EMP (cr=7 r=0 w=0 time=210 us)", false, 0, 0, 0, ""},
        {"TABLE ACCESS FULL DUAL ", false, 0, 0, 0, ""},
        {"INDEX pr=3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // A new record for each case, so the zeros expected after a refusal are its untouched
        // initial values.
        dialect::ModernRowSource s;
        EXPECT_EQ(dialect::ReadModernRowSource(c.op, s), c.applies) << c.op;
        EXPECT_EQ(s.cr, c.cr) << c.op;
        EXPECT_EQ(s.pr, c.pr) << c.op;
        EXPECT_EQ(s.pw, c.pw) << c.op;
        EXPECT_EQ(s.time, c.time) << c.op;
    }
}

}  // namespace
