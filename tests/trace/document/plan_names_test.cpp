/*
 * Pins the operation and option tables that turn the text of a plan row into two numbers and those
 * numbers back into names. SplitPlanOperation reports a number from each table, and OperationName
 * and OptionName look such numbers up. Row order matters twice: it fixes the numbers, and it
 * decides which name wins when several fit the same text.
 */
#include "trace/document/plan_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlanNameTables, HaveTheirFixedShape) {
    EXPECT_EQ(planOperationTable.size(), 62u);
    EXPECT_EQ(planOperationTable[0], "TABLE ACCESS");
    EXPECT_EQ(planOperationTable[21], "SELECT STATEMENT");
    EXPECT_EQ(planOperationTable[25], "SELECT");
    EXPECT_EQ(planOperationTable[61], "PX SEND");
    for (std::string_view name : planOperationTable) EXPECT_FALSE(name.empty());

    // A wrong size has to stop the test here, because the checks below index fixed rows up to 69.
    ASSERT_EQ(planOptionTable.size(), 70u);
    for (size_t i = 0; i < planOptionTable.size(); ++i) {
        // Row 60 carries index 20 instead of its own position, so an option's number can differ
        // from its row.
        if (i == 60) continue;
        EXPECT_EQ(planOptionTable[i].index, static_cast<int>(i)) << i;
        EXPECT_EQ(planOptionTable[i].name.empty(), i == 69) << i;
    }
    EXPECT_EQ(planOptionTable[60].name, "GROUP BY NOSORT");
    EXPECT_EQ(planOptionTable[60].index, 20);
    EXPECT_EQ(planOptionTable[68].name, "QC (RANDOM), HASH, RANGE");
}

TEST(PlanNameTables, NamesOutsideTheTablesAreEmpty) {
    EXPECT_EQ(OperationName(2), "INDEX");
    EXPECT_EQ(OperationName(62), "");
    EXPECT_EQ(OperationName(-1), "");
    EXPECT_EQ(OptionName(7), "UNIQUE SCAN");
    // Row 69 exists but has an empty name, while 70 and -5 lie outside the table; callers get the
    // same empty result for both.
    EXPECT_EQ(OptionName(69), "");
    EXPECT_EQ(OptionName(70), "");
    EXPECT_EQ(OptionName(-5), "");
}

// An operation name must start the text and be followed by a blank: "FIXED TABLE FIXED INDEX #3"
// gives 29, not 2 for the INDEX inside it. An option may end the text, as "SORT GROUP BY" giving
// 19 and 23 shows. Without an operation both results are the kNo values; with an operation but no
// option, the option is 69.
TEST(SplitPlanOperation, FirstMatchOfEachTableWins) {
    struct Case {
        const char* op;
        int operation;
        int option;
    } cases[] = {
        {"TABLE ACCESS FULL EMP (cr=7 r=0 w=0 time=210 us)", 0, 2},
        {"TABLE ACCESS FULL DUAL ", 0, 2},
        {"INDEX UNIQUE SCAN PK_EMP", 2, 7},
        {"HASH JOIN OUTER", 6, 12},
        {"SORT AGGREGATE", 19, 16},
        {"NESTED LOOPS (cr=10 r=0 w=0 time=55 us)", 7, 69},  // no option: the empty row
        {"NESTED LOOPS ", 7, 69},
        {"SELECT STATEMENT ", 21, 69},
        // Exactly SELECT STATEMENT: that name is not followed by a blank, SELECT is.
        {"SELECT STATEMENT", 25, 69},
        {"UPDATE STATEMENT", 27, 69},
        {"DELETE", kNoPlanOperation, kNoPlanOption},  // name at the very end: no match
        {"table access full emp", kNoPlanOperation, kNoPlanOption},
        {"", kNoPlanOperation, kNoPlanOption},
        {"INDEX FULL SCAN DESCENDING PK", 2, 1},          // behind FULL SCAN
        {"INDEX FULL SCAN (MIN/MAX) PK", 2, 0},
        {"INDEX RANGE SCAN DESCENDING I", 2, 8},
        {"TABLE ACCESS SAMPLE BY ROWID RANGE T", 0, 59},  // behind SAMPLE
        {"FIXED TABLE FIXED INDEX #3 X$KQFP", 29, 50},    // behind FIXED INDEX
        {"SORT GROUP BY NOSORT", 19, 20},
        {"SORT GROUP BY", 19, 23},
        {"VIEW PUSHED PREDICATE  V", 13, 69},
        {"VIEW V", 14, 69},
        {"CONNECT BY PUMP ", 3, 69},
        {"CONNECT BY WITH FILTERING", 4, 56},
        {"UNION-ALL PARTITION", 11, 69},
        {"PX SEND QC (RANDOM), HASH, RANGE :TQ1", 61, 68},
        {"INDEXED THING", kNoPlanOperation, kNoPlanOption},
        {"TABLE ACCESS BY INDEX ROWID EMP", 0, 25},
        {"TABLE ACCESS BY ROWID RANGE EMP", 0, 5},
    };
    for (const Case& c : cases) {
        PlanSplit split = SplitPlanOperation(c.op);
        EXPECT_EQ(split.operation, c.operation) << '"' << c.op << '"';
        EXPECT_EQ(split.option, c.option) << '"' << c.op << '"';
    }
}

}  // namespace
