/*
 * Checks how lines with asterisks are sorted into marker kinds, and which kinds end the parse.
 * ClassifyMarker judges the text of one line; MarkerEndsParse takes such a kind together with
 * whether a modern banner has been seen. The two are tested apart, each with its own table.
 */
#include "trace/reading/dialect_markers.h"

#include <gtest/gtest.h>

namespace {

using dialect::ClassifyMarker;
using dialect::MarkerEndsParse;
using dialect::MarkerKind;

// The known forms must match to the end of the line, the line end aside: a missing closing "***"
// or text after it gives Other. A size has to be all digits, so 0 is accepted and 10M is not.
// Other also takes lines with the asterisks further in, such as the select, while a SESSION ID
// line gives None although it starts with them.
TEST(Markers, ContinuationSizeLimitAndOtherLines) {
    struct Case {
        const char* line;
        MarkerKind kind;
    } cases[] = {
        {"*** TRACE DUMP CONTINUED FROM FILE  ***\n", MarkerKind::Continuation},  // empty name (10.2)
        {"*** TRACE DUMP CONTINUED FROM FILE d:\\oracle\\udump\\orcl_ora_1.trc ***\n", MarkerKind::Continuation},
        {"*** TRACE DUMP CONTINUES IN FILE orcl_ora_1_2.trc ***\n", MarkerKind::Continuation},
        {"*** TRACE DUMP CONTINUES IN FILE  ***\n", MarkerKind::Continuation},
        {"*** TRACE CONTINUED FROM FILE /u01/app/oracle/diag/rdbms/cdb1/cdb1/trace/cdb1_ora_6337.trc ***\n",
         MarkerKind::Continuation},
        {"*** TRACE CONTINUES IN FILE /u01/app/oracle/diag/rdbms/cdb1/cdb1/trace/cdb1_ora_6337_2.trc ***\n",
         MarkerKind::Continuation},
        {"*** TRACE CONTINUED FROM FILE  ***\n", MarkerKind::Continuation},
        {"*** TRACE FILE RECREATED AFTER BEING REMOVED ***\n", MarkerKind::Continuation},
        {"*** TRACE FILE RECREATED AFTER BEING REMOVED ***\r\n", MarkerKind::Continuation},
        {"*** TRACE FILE RECREATED AFTER BEING REMOVED ***", MarkerKind::Continuation},  // last line, no LF
        {"*** DUMP FILE SIZE IS LIMITED TO 5242880 BYTES ***\n", MarkerKind::SizeLimit},
        {"*** DUMP FILE SIZE IS LIMITED TO 0 BYTES ***", MarkerKind::SizeLimit},
        // Near misses are other markers: they end an 8i/9i parse as they always did.
        {"*** DUMP FILE SIZE IS LIMITED TO  BYTES ***\n", MarkerKind::Other},
        {"*** DUMP FILE SIZE IS LIMITED TO 10M BYTES ***\n", MarkerKind::Other},
        {"*** TRACE CONTINUED FROM FILE /u01/x.trc\n", MarkerKind::Other},
        {"*** TRACE FILE RECREATED AFTER BEING REMOVED *** again\n", MarkerKind::Other},
        {"*** trace file has reached its size ***\n", MarkerKind::Other},
        {"select '***' from file$\n", MarkerKind::Other},
        // No marker at all.
        {"*** SESSION ID:(9.33) 2024-03-01 10:00:00.000\n", MarkerKind::None},
        {"*** [ Unix process pid: 9850 ]\n", MarkerKind::None},
        {"Trace file /u01/app/oracledb/diag/rdbms/js122a/js122a1/trace/js122a1_ora_9850.trc\n", MarkerKind::None},
        {"", MarkerKind::None},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyMarker(c.line), c.kind) << c.line;
}

// The banner matters for Other alone, which ends an 8i/9i parse but is passed over afterwards. A
// size limit ends both, a continuation neither.
TEST(Markers, WhichKindsEndTheParseBeforeAndAfterAModernBanner) {
    struct Case {
        MarkerKind kind;
        bool before;
        bool after;
    } cases[] = {
        {MarkerKind::None, false, false},
        {MarkerKind::Continuation, false, false},
        {MarkerKind::SizeLimit, true, true},
        {MarkerKind::Other, true, false},
    };
    for (const Case& c : cases) {
        // The cast lets the kind be printed as a number in the failure message.
        EXPECT_EQ(MarkerEndsParse(c.kind, false), c.before) << static_cast<int>(c.kind);
        EXPECT_EQ(MarkerEndsParse(c.kind, true), c.after) << static_cast<int>(c.kind);
    }
}

}  // namespace
