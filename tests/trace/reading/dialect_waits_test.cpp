#include "trace/reading/dialect_waits.h"

#include <gtest/gtest.h>

namespace {

TEST(WaitParameters, NamedPairsAfterElaLeavingOutObjAndTim) {
    struct Case {
        const char* line;
        bool hasEla;
        int64_t ela, p1, p2, p3;
        uint32_t count;
        bool hasTim;
        int64_t tim;
    } cases[] = {
        {"WAIT #1: nam='SQL*Net message to client' ela= 1 driver id=1413697536 #bytes=1 p3=0 obj#=-1 tim=664028734122\n",
         true, 1, 1413697536, 1, 0, 3, true, 664028734122},
        {"WAIT #1: nam='db file sequential read' ela= 335 file#=414 block#=3286763 blocks=1 obj#=89440 "
         "tim=5793964643459\n",
         true, 335, 414, 3286763, 1, 3, true, 5793964643459},
        {"WAIT #1: nam='library cache lock' ela= 20 handle address=1800000000 lock address=1900000000 "
         "100*mode+namespace=301 obj#=-1 tim=99\n",
         true, 20, 1800000000, 1900000000, 301, 3, true, 99},
        {"WAIT #1: nam='enq: TX - row lock contention' ela= 3000123 name|mode=1415053318 usn<<16 | slot=65564 "
         "sequence=1234 obj#=7 tim=500\n",
         true, 3000123, 1415053318, 65564, 1234, 3, true, 500},
        // The obj# before the parameters does not count either; a fourth parameter is not kept.
        {"WAIT #1: nam='x' ela= 5 obj#=3 a=1 b=2 c=3 d=4 tim=10", true, 5, 1, 2, 3, 3, true, 10},
        // The form with p1= p2= p3= that some events keep, with tim.
        {"WAIT #1: nam='PGA memory operation' ela= 31 p1=0 p2=7 p3=0 obj#=89437 tim=5793959273211\n", true, 31, 0, 7,
         0, 3, true, 5793959273211},
        // The 8i/9i form: p1, p2, p3, no tim.
        {"WAIT #1: nam='db file sequential read' ela= 12 p1=1 p2=2 p3=3\n", true, 12, 1, 2, 3, 3, false, 0},
        // Fewer than three parameters.
        {"WAIT #1: nam='SQL*Net message from client' ela= 214 driver id=675562835 obj#=1 tim=7\n", true, 214,
         675562835, 0, 0, 1, true, 7},
        // "ela" inside the name is not the ela field.
        {"WAIT #1: nam='relative ela=9 wait' ela= 4 a=1 tim=8\n", true, 4, 1, 0, 0, 1, true, 8},
        // Pairs end at a name without a number.
        {"WAIT #1: nam='x' ela= 4 a=1 b=zz c=3 tim=8\n", true, 4, 1, 0, 0, 1, false, 0},
        {"WAIT #1: nam='x' ela= 4 a=0x1f c=3\n", true, 4, 0, 0, 0, 0, false, 0},
        // No ela, or no name: nothing.
        {"WAIT #1: nam='x' p1=4\n", false, 0, 0, 0, 0, 0, false, 0},
        {"WAIT #1: ela= 4 p1=4\n", false, 0, 0, 0, 0, 0, false, 0},
        {"WAIT #1: nam='x' ela= \n", false, 0, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        dialect::WaitParameters w = dialect::ReadWaitParameters(c.line);
        EXPECT_EQ(w.hasEla, c.hasEla) << c.line;
        EXPECT_EQ(w.ela, c.ela) << c.line;
        EXPECT_EQ(w.p1, c.p1) << c.line;
        EXPECT_EQ(w.p2, c.p2) << c.line;
        EXPECT_EQ(w.p3, c.p3) << c.line;
        EXPECT_EQ(w.parameterCount, c.count) << c.line;
        EXPECT_EQ(w.hasTim, c.hasTim) << c.line;
        EXPECT_EQ(w.tim, c.tim) << c.line;
    }
}

TEST(WaitParameters, AWaitBeganAtItsTimLessItsEla) {
    dialect::WaitParameters w =
        dialect::ReadWaitParameters("WAIT #1: nam='db file sequential read' ela= 335 file#=414 tim=5793964643459\n");
    EXPECT_EQ(w.StartTim(), 5793964643459 - 335);
    dialect::WaitParameters old = dialect::ReadWaitParameters("WAIT #1: nam='x' ela= 12 p1=1 p2=2 p3=3\n");
    EXPECT_EQ(old.StartTim(), 0);  // without tim the parser keeps counting on from the last call
}

}  // namespace
