/*
 * Holds tracescan::Scan to the behaviour of the C library's sscanf. The call-line test runs each
 * line through both and compares the count and every field. The blank test adds a table of
 * expected values to that comparison, and the text test relies on written expectations alone.
 * Destinations are passed in the order of the pattern's conversions and are preset, so a field the
 * scan never reached can be told from one it read.
 */
#include "trace/field_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The patterns the grammar uses, with their C library spelling for comparison.
struct Pattern {
    const char* ours;
    const char* libc;
};

// Both spellings must list the same conversions in the same order, because the results are
// compared by position.
const Pattern kCall = {"EXEC #%d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d",
                       "EXEC #%d:c=%lld,e=%lld,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%lld"};

// Scans a call line both ways and expects the same fields and the same count.
void ExpectCallLikeLibc(const std::string& line) {
    SCOPED_TRACE(line);
    int32_t a[8];
    int64_t b[3];
    // No line in the tests holds -7, so a field that a scan leaves alone still shows it and a
    // write past the stopping point is caught.
    for (auto& v : a) v = -7;
    for (auto& v : b) v = -7;
    int ours = tracescan::Scan(line, kCall.ours, {&a[0], &b[0], &b[1], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &b[2]});
    int ia[8];
    long long ib[3];
    for (auto& v : ia) v = -7;
    for (auto& v : ib) v = -7;
    int libc = std::sscanf(line.c_str(), kCall.libc, &ia[0], &ib[0], &ib[1], &ia[1], &ia[2], &ia[3], &ia[4], &ia[5],
                           &ia[6], &ia[7], &ib[2]);
    // sscanf returns EOF, a negative number, when the input ends before the first conversion, as
    // with an empty line; Scan gives 0 there.
    EXPECT_EQ(ours, libc < 0 ? 0 : libc);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], ia[i]) << "int field " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], ib[i]) << "64-bit field " << i;
}

}  // namespace

TEST(FieldScanner, CallLinesScanAsTheCLibraryDoes) {
    const std::vector<std::string> lines = {
        "EXEC #1:c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=1000200\n",
        "EXEC #1:c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0\n",                 // ends after r
        "EXEC #1:c=0,e=80,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=9\n",  // 10g+ plh stops the scan
        "EXEC #140527448061152:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10\n",  // wraps to 32 bits
        "EXEC #-5:c=-1,e=+2,p=-2147483649,cr=2147483648,cu=4294967296,mis=0,r=0,dep=0,og=0,tim=-3\n",
        "EXEC #1:c=99999999999999999999,e=-99999999999999999999,p=99999999999999999999,cr=-99999999999999999999,"
        "cu=1,mis=1,r=1,dep=1,og=1,tim=9223372036854775808\n",  // past 64 bits: saturates, then truncates
        "EXEC # 1:c= 5,e=\t6,p=7\n",   // conversions skip white space
        "EXEC #1 :c=5\n",               // a literal does not skip white space
        "EXEC #:c=5\n",
        "EXEC #-:c=5\n",
        "EXEC #1:c=12abc,e=3\n",
        "EXEC #1",
        "EXEC",
        "",
        "EXEC #1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,tim=",
    };
    for (const auto& line : lines) ExpectCallLikeLibc(line);
}

TEST(FieldScanner, BlankMatchesAnyRunOfWhiteSpaceIncludingNone) {
    const char* pattern = "ela= %I64d p1=%I64d p2=%I64d p3=%I64d";
    struct Case {
        const char* line;
        int count;
        int64_t ela, p1, p2, p3;
    };
    // In the third row the p of p1 meets the d of driver, so the scan ends with ela alone read and
    // a count of 1.
    const Case cases[] = {
        {"ela= 12 p1=1 p2=2 p3=3\n", 4, 12, 1, 2, 3},
        {"ela=12p1=1p2=2 \t p3=3", 4, 12, 1, 2, 3},
        {"ela= 5 driver id=1413697536 #bytes=1 p3=0 obj#=-1", 1, 5, 0, 0, 0},
        {"ela 5", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int64_t ela = 0, p1 = 0, p2 = 0, p3 = 0;
        EXPECT_EQ(tracescan::Scan(c.line, pattern, {&ela, &p1, &p2, &p3}), c.count);
        EXPECT_EQ(ela, c.ela);
        EXPECT_EQ(p1, c.p1);
        EXPECT_EQ(p2, c.p2);
        EXPECT_EQ(p3, c.p3);
        long long le = 0, l1 = 0, l2 = 0, l3 = 0;
        std::sscanf(c.line, "ela= %lld p1=%lld p2=%lld p3=%lld", &le, &l1, &l2, &l3);
        EXPECT_EQ(ela, le);
        EXPECT_EQ(p3, l3);
    }
}

TEST(FieldScanner, TextFieldsAreRunsOfNonBlanksAndUnreadOnesStayUntouched) {
    const char* pattern = "   bfp=%s bln=%d avl=%d flg=%d";
    std::string_view bfp = "untouched";
    int32_t bln = -1, avl = -1, flg = -1;
    // %d reads decimal digits with or without leading zeros, so avl=02 gives 2.
    EXPECT_EQ(tracescan::Scan("   bfp=0a1b2c3d bln=22 avl=02 flg=05\n", pattern, {&bfp, &bln, &avl, &flg}), 4);
    EXPECT_EQ(bfp, "0a1b2c3d");
    EXPECT_EQ(avl, 2);

    bfp = "untouched";
    bln = -1;
    // %s skips the blanks and finds nothing to take, so it counts as unread and the fields after
    // it are not tried.
    EXPECT_EQ(tracescan::Scan("   bfp=   \n", pattern, {&bfp, &bln, &avl, &flg}), 0);
    EXPECT_EQ(bfp, "untouched");
    EXPECT_EQ(bln, -1);

    // The quote after a text is part of the run, as in ad='...'.
    std::string_view ad;
    int32_t cursor = 0;
    // The run ends only at the blank, so the pattern's own closing quote is left with nothing to
    // match.
    tracescan::Scan("X #4 ad='5a3c9e10' next", "X #%d ad='%s'", {&cursor, &ad});
    EXPECT_EQ(ad, "5a3c9e10'");
}
