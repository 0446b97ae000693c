/*
 * Turns the op text of a plan row into an operation index and an option index by prefix search,
 * and turns such indexes back into names. Both searches take the first table entry that fits, so
 * the order of the tables is part of the result. The option search works on the text the operation
 * search leaves over, and runs only if that one found a name. The two "none" indexes equal the
 * table sizes, so the name lookups answer them with empty text.
 */
#include "trace/document/plan_names.h"

// An entry inserted in the middle renumbers those after it. Order also settles overlaps: with
// "MERGE" ahead of "MERGE JOIN", the text "MERGE JOIN OUTER" would split into MERGE and the option
// JOIN.
const std::array<std::string_view, 62> planOperationTable = {{
    "TABLE ACCESS",            // 0
    "AND-EQUAL",
    "INDEX",
    "CONNECT BY PUMP",
    "CONNECT BY",
    "MERGE JOIN",              // 5
    "HASH JOIN",
    "NESTED LOOPS",
    "CONCATENATION",
    "INTERSECTION",
    "MINUS",                   // 10
    "UNION-ALL",
    "UNION",
    "VIEW PUSHED PREDICATE",
    "VIEW",
    "FOR UPDATE",              // 15
    "FILTER",
    "REMOTE",
    "SEQUENCE",
    "SORT",
    "COUNT",                   // 20
    "SELECT STATEMENT",
    "INSERT STATEMENT",
    "UPDATE STATEMENT",
    "DELETE STATEMENT",
    "SELECT",                  // 25
    "INSERT",
    "UPDATE",
    "DELETE",
    "FIXED TABLE",
    "BITMAP CONVERSION",       // 30
    "BITMAP INDEX",
    "PARTITION RANGE",
    "PARTITION HASH",
    "PARTITION",
    "BITMAP AND",              // 35
    "BITMAP OR",
    "BITMAP MERGE",
    "BITMAP KEY ITERATION",
    "FIRST ROW",
    "INLIST ITERATOR",         // 40
    "WINDOW",
    "TEMP TABLE GENERATION",
    "COLLECTION ITERATOR",
    "BUFFER",
    "GENERATE",                // 45
    "MERGE STATEMENT",
    "MERGE",
    "RECURSIVE EXECUTION",
    "MULTI-TABLE INSERT",
    "INTO",                    // 50
    "CREATE TABLE STATEMENT",
    "LOAD AS SELECT",
    "BITMAP MINUS",
    "DOMAIN INDEX",
    "TEMP TABLE TRANSFORMATION",  // 55
    "DIRECT LOAD INTO",
    "PX ITERATOR",
    "PX COORDINATOR",
    "PX PARTITION",
    "PX RECEIVE",              // 60
    "PX SEND",
}};

// OptionName reads the row at the position a split reported as index, so both must lead to the
// same name. They are equal except in the repeated row, at position 60 with index 20. "FULL SCAN"
// stands before "FULL", so "FULL SCAN IX" gives 1 and not 2.
const std::array<PlanOptionRow, 70> planOptionTable = {{
    {"FULL SCAN (MIN/MAX)", 0},
    {"FULL SCAN", 1},
    {"FULL", 2},
    {"CLUSTER", 3},
    {"HASH", 4},
    {"BY ROWID RANGE", 5},
    {"BY ROWID", 6},
    {"UNIQUE SCAN", 7},
    {"RANGE SCAN DESCENDING", 8},
    {"RANGE SCAN (MIN/MAX)", 9},
    {"RANGE SCAN", 10},
    {"FAST FULL SCAN", 11},
    {"OUTER", 12},
    {"ORDER BY STOPKEY", 13},
    {"ORDER BY", 14},
    {"STOPKEY", 15},
    {"AGGREGATE", 16},
    {"JOIN", 17},
    {"UNIQUE NOSORT", 18},
    {"UNIQUE", 19},
    {"GROUP BY NOSORT", 20},
    {"GROUP BY STOPKEY", 21},
    {"GROUP BY ROLLUP", 22},
    {"GROUP BY", 23},
    {"CARTESIAN", 24},
    {"BY INDEX ROWID", 25},
    {"TO ROWIDS", 26},
    {"FROM ROWIDS", 27},
    {"SINGLE VALUE", 28},
    {"CONCATENATED", 29},
    {"BY LOCAL INDEX ROWID", 30},
    {"BUFFER", 31},
    {"SEMI", 32},
    {"SORT", 33},
    {"ANTI", 34},
    {"COUNT", 35},
    {"MERGE", 36},
    {"MINUS", 37},
    {"OR", 38},
    {"AND", 39},
    {"SINGLE", 40},
    {"ITERATOR", 41},
    {"ALL", 42},
    {"INLIST", 43},
    {"INVALID", 44},
    {"BY USER ROWID", 45},
    {"BY GLOBAL INDEX ROWID", 46},
    {"SUBQUERY FETCH", 47},
    {"PICKLER FETCH", 48},
    {"REMOTE", 49},
    {"FIXED INDEX", 50},
    {"FIXED INDEX #1", 51},
    {"FIXED INDEX #2", 52},
    {"FIXED INDEX #3", 53},
    {"FIXED INDEX #4", 54},
    {"FIXED INDEX #5", 55},
    {"WITH FILTERING", 56},
    {"WITHOUT FILTERING", 57},
    {"CUBE", 58},
    {"SAMPLE", 59},
    {"GROUP BY NOSORT", 20},  // repeats row 20 and so never matches
    {"SAMPLE BY ROWID RANGE", 61},
    {"SKIP SCAN", 62},
    {"RIGHT ANTI", 63},
    {"RIGHT SEMI", 64},
    {"RIGHT OUTER", 65},
    {"FULL SCAN DESCENDING", 66},
    {"BLOCK, CHUNK", 67},
    {"QC (RANDOM), HASH, RANGE", 68},
    {"", 69},
}};

namespace {

// An empty prefix matches any text, even an empty one, which the last option row relies on.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

PlanSplit SplitPlanOperation(std::string_view op) {
    PlanSplit split;
    std::string_view rest;
    for (size_t i = 0; i < planOperationTable.size(); ++i) {
        std::string_view name = planOperationTable[i];
        // The length test must come before op[name.size()], which would otherwise read past the
        // end. The blank keeps "UNION" from matching "UNION-ALL"; a bare "SORT" has none, so it
        // matches nothing and yields 62 and 70.
        if (StartsWith(op, name) && op.size() > name.size() && op[name.size()] == ' ') {
            split.operation = static_cast<int>(i);
            // Skips exactly one blank. In "HASH JOIN  (cr=3" the second blank stays in front, no
            // named option begins with one, and the result is operation 6 with the empty option
            // 69.
            rest = op.substr(name.size() + 1);
            break;
        }
    }
    if (split.operation == kNoPlanOperation) return split;
    for (const PlanOptionRow& row : planOptionTable) {
        // Unlike an operation, an option needs no blank after it. "TABLE ACCESS FULL T" leaves
        // "FULL T", which passes over both "FULL SCAN" rows and stops at index 2.
        if (StartsWith(rest, row.name)) {
            split.option = row.index;
            break;
        }
    }
    return split;
}

std::string_view OperationName(int index) {
    // The negative check has to precede the cast to size_t, which would turn -1 into a huge
    // position.
    if (index < 0 || index >= static_cast<int>(planOperationTable.size())) return "";
    return planOperationTable[static_cast<size_t>(index)];
}

std::string_view OptionName(int index) {
    if (index < 0 || index >= static_cast<int>(planOptionTable.size())) return "";
    return planOptionTable[static_cast<size_t>(index)].name;
}
