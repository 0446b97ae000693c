#pragma once
// The parts of the cursor and call lines that 10g and later write differently: cursor numbers
// that are addresses of up to 15 digits, the sql id at the end of PARSING IN CURSOR, the plan hash
// (",plh=N") that 11.1.0.7 and later put between og= and tim= of PARSE, EXEC and FETCH lines, and
// the CLOSE line of 11.1.0.7 and later.

#include <cstdint>
#include <string_view>

namespace dialect {

// The number right after the first '#' of a record line ("PARSE #140472196919200:c=...",
// "WAIT #0: nam=...", "STAT #1 id=..."), as a 64-bit value. False, leaving `cursor` unchanged,
// when no '#' followed by a decimal number is there.
bool ReadCursorNumber(std::string_view line, int64_t& cursor);

// The sql id of a PARSING IN CURSOR line (" sqlid='50vxqdkj4zu1w'"), as a view into the line
// without its quotes; empty when the line has none (8i to 10.2) or it is not closed.
std::string_view ReadSqlId(std::string_view line);

// The tail ",plh=<digits>,tim=<digits>" of a PARSE, EXEC or FETCH line, after its og= field.
struct PlanHashTail {
    bool hasPlh = false;
    bool hasTim = false;
    int64_t plh = 0;  // the plan hash value
    int64_t tim = 0;
};

// Reads the tail of a call line; fields not there keep their defaults (a line without ",plh="
// after ",og=" gives neither).
PlanHashTail ReadPlanHashTail(std::string_view line);

// One "CLOSE #n:c=0,e=3,dep=2,type=3,tim=..." line. type 0 closes the cursor; 1 to 3 keep it in
// the session cursor cache, from which later PARSE/EXEC/FETCH lines use it again without a new
// PARSING IN CURSOR. A CLOSE is neither timed nor counted.
struct CloseFields {
    int64_t cursor = 0;
    int64_t c = -1;
    int64_t e = -1;
    int32_t dep = -1;
    int32_t type = -1;
    int64_t tim = 0;
};

// Whether `line` is a CLOSE line; if so its fields go into `fields` (those it lacks keep theirs).
bool ReadClose(std::string_view line, CloseFields& fields);

}  // namespace dialect
