/*
 * Checks two ways to learn which grammar a trace follows. ReadReleaseBanner takes the release from
 * a banner line and derives the time unit and dialect from it; ShowsModernShape judges an ordinary
 * line by features that only the newer form has. Both look at a single line and keep no state.
 */
#include "trace/reading/dialect_release.h"

#include <gtest/gtest.h>

namespace {

using dialect::ReadReleaseBanner;
using dialect::ShowsModernShape;

// The major number comes from the text after "Release", not from the product name: "26ai ...
// Release 23.26.0.0.0" gives 23. The divisor is the number of time units in a second, so 1000000
// stands for microseconds and 100, for release 8, for hundredths. Unit and dialect are separate
// results, since release 9 has the finer unit without being modern.
TEST(ReleaseBanner, ReleaseAfterTheWordReleaseSetsUnitAndDialect) {
    struct Case {
        const char* line;
        bool isBanner;
        int32_t major;
        uint64_t divisor;
        bool modern;
    } cases[] = {
        {"Oracle Database 10g Enterprise Edition Release 10.2.0.1.0 - Production\n", true, 10, 1000000, true},
        {"Oracle Database 11g Enterprise Edition Release 11.2.0.3.0 - 64bit Production\n", true, 11, 1000000, true},
        {"Oracle Database 12c Enterprise Edition Release 12.2.0.1.0 - 64bit Production\n", true, 12, 1000000, true},
        {"Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n", true, 19, 1000000, true},
        {"Oracle AI Database 26ai Enterprise Edition Release 23.26.0.0.0 - Production\n", true, 23, 1000000, true},
        {"Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production", true, 19, 1000000, true},  // no LF
        // Release 9 counts microseconds but keeps the 8i/9i grammar.
        {"Oracle Database 9i Release 9.2.0.8.0 - Production\n", true, 9, 1000000, false},
        {"Oracle Database Lite Release 8.0.1\n", true, 8, 100, false},
        // A banner whose release cannot be read sets nothing.
        {"Oracle Database 23ai Free\n", true, 0, 0, false},
        {"Oracle Database 19c Release x\n", true, 0, 0, false},
        // Not banners of this form: the 8i/9i banners and the lines that only look alike.
        {"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production\n", false, 0, 0, false},
        {"Oracle8i Enterprise Edition Release 8.1.6.1.0 - Production\n", false, 0, 0, false},
        {"Oracle process number: 79\n", false, 0, 0, false},
        {"ORACLE_HOME:    /u01/app/oracledb/product/12.2.0/db1\n", false, 0, 0, false},
        {"Oracle Database\n", false, 0, 0, false},
        {"", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A banner with no readable release still has isBanner set, with major and timeDivisor at
        // 0. Callers must therefore check the divisor before dividing by it; isBanner alone is not
        // enough.
        dialect::ReleaseBanner b = ReadReleaseBanner(c.line);
        EXPECT_EQ(b.isBanner, c.isBanner) << c.line;
        EXPECT_EQ(b.major, c.major) << c.line;
        EXPECT_EQ(b.timeDivisor, c.divisor) << c.line;
        EXPECT_EQ(b.modern, c.modern) << c.line;
    }
}

// The start of the line decides which feature counts: sqlid= for PARSING IN CURSOR, plh= for
// PARSE, EXEC and FETCH. The same words inside a select prove nothing. A timestamp needs the "T"
// form with two-digit month right after "*** ", so 2019-7-09T09:57:07 fails, as does a full stamp
// behind SESSION ID.
TEST(ModernShape, TheShapesOnly10gAndLaterWrite) {
    struct Case {
        const char* line;
        bool modern;
    } cases[] = {
        {"PARSING IN CURSOR #140472196919200 len=221 dep=1 uid=0 oct=3 lid=0 tim=664028831154 hv=2723145788 "
         "ad='6677d490' sqlid='50vxqdkj4zu1w'\n",
         true},
        {"PARSE #1:c=233,e=523,p=0,cr=0,cu=0,mis=1,r=0,dep=1,og=4,plh=0,tim=664028831154\n", true},
        {"EXEC #1:c=4254,e=187354,p=0,cr=0,cu=0,mis=1,r=0,dep=1,og=4,plh=1457651150,tim=664029018588\n", true},
        {"FETCH #1:c=0,e=64,p=0,cr=2,cu=0,mis=0,r=1,dep=1,og=4,plh=1457651150,tim=664029018727\n", true},
        {"CLOSE #140472196919200:c=0,e=3,dep=1,type=3,tim=664029040682\n", true},
        {" Bind#0\n", true},
        {"WAIT #1: nam='SQL*Net message to client' ela= 1 driver id=1413697536 #bytes=1 p3=0 obj#=-1 tim=664028734122\n",
         true},
        {"WAIT #1: nam='PGA memory operation' ela= 31 p1=0 p2=0 p3=0 obj#=89437 tim=5793959273211\n", true},
        {"*** 2019-07-09T09:57:07.703476-07:00 (EXAMPLESPDB(8))\n", true},
        {"*** 2023-05-19T05:28:00.339263+02:00\n", true},
        // The 8i/9i forms of the same lines.
        {"PARSING IN CURSOR #1 len=55 dep=0 uid=57 oct=3 lid=57 tim=1000000 hv=2716291113 ad='5a3c9e10'\n", false},
        {"PARSE #1:c=1000,e=1200,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=4,tim=1000100\n", false},
        {"EXEC #1:c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1000200\n", false},
        {" bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0\n", false},
        {"WAIT #1: nam='db file sequential read' ela= 12 p1=1 p2=2 p3=3\n", false},
        {"*** 2024-03-01 10:00:00.000\n", false},
        {"*** SESSION ID:(9.33) 2024-03-01 10:00:00.000\n", false},
        {"*** SESSION ID:(504.46635) 2019-07-09T09:57:07.703508-07:00\n", false},  // no stamp right after "*** "
        {"*** 2019-7-09T09:57:07\n", false},
        // The words elsewhere in a line do not count.
        {"select sqlid=' from t where plh=1\n", false},
        {"PARSE ERROR #1:len=15 dep=0 uid=57 oct=3 lid=57 tim=1000900 err=923\n", false},
        {"", false},
    };
    // The answer false means only that this line shows no modern feature, not that the trace is
    // old: an empty line gives false too.
    for (const Case& c : cases) EXPECT_EQ(ShowsModernShape(c.line), c.modern) << c.line;
}

}  // namespace
