/*
 * Checks tracescan::Scan mainly by running it beside the C library's sscanf on the same line. A
 * pattern is then spelled twice, with %I64d for Scan and %lld for sscanf, and the targets on both
 * sides start from the same preset value. Comparing them afterwards covers the returned count, the
 * values read and the fields the scan never reached. Fixed lines pin the edges of number, blank
 * and text matching, and a seeded generator then derives random lines from the patterns
 * themselves. An end of input that sscanf reports as a negative result is counted as zero fields.
 */
#include "trace/reading/field_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The patterns the grammar uses, with their C library spelling for comparison.
struct Pattern {
    const char* ours;
    const char* libc;
};

// Eleven conversions: c, e and tim are 64-bit, the cursor number and the seven fields from p to og
// are 32-bit.
const Pattern kCall = {"EXEC #%d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d",
                       "EXEC #%d:c=%lld,e=%lld,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%lld"};

// Scans a call line both ways and expects the same fields and the same count.
void ExpectCallLikeLibc(const std::string& line) {
    SCOPED_TRACE(line);
    int32_t a[8];
    int64_t b[3];
    // A field the scan does not reach must still hold -7 on both sides, so a write beyond the
    // point where the scan stopped shows up as a difference.
    for (auto& v : a) v = -7;
    for (auto& v : b) v = -7;
    // The targets follow the order of the conversions, not of the arrays: b[0] and b[1] (c and e)
    // come between the cursor number a[0] and p in a[1], and b[2] (tim) comes last.
    int ours = tracescan::Scan(line, kCall.ours, {&a[0], &b[0], &b[1], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &b[2]});
    int ia[8];
    long long ib[3];
    for (auto& v : ia) v = -7;
    for (auto& v : ib) v = -7;
    int libc = std::sscanf(line.c_str(), kCall.libc, &ia[0], &ib[0], &ib[1], &ia[1], &ia[2], &ia[3], &ia[4], &ia[5],
                           &ia[6], &ia[7], &ib[2]);
    // sscanf returns EOF, a negative number, when the input ends before the first conversion, as
    // for the empty line; Scan returns 0 there.
    EXPECT_EQ(ours, libc < 0 ? 0 : libc);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], ia[i]) << "int field " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], ib[i]) << "64-bit field " << i;
}

}  // namespace

TEST(FieldScanner, CallLinesScanAsTheCLibraryDoes) {
    // No expected values are listed, because sscanf supplies them. In the plh line ten fields are
    // read up to og=1, then the pattern's "tim" meets "plh" and tim keeps its preset. Where a
    // number is cut to its low 32 bits, cu=4294967296 gives 0 and p=-2147483649 gives 2147483647.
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
    // The third line shows that Scan does not search ahead: ela reads 5, then the pattern's "p1"
    // meets "driver", so the count is 1 and the later p3=0 is not picked up. In the last line "="
    // meets a blank before any conversion.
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
        // The table already fixes all four values; sscanf confirms the first and the last of them.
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
    EXPECT_EQ(tracescan::Scan("   bfp=0a1b2c3d bln=22 avl=02 flg=05\n", pattern, {&bfp, &bln, &avl, &flg}), 4);
    EXPECT_EQ(bfp, "0a1b2c3d");
    EXPECT_EQ(avl, 2);

    // The scan before this one filled both variables, so they are set again to make an unwanted
    // write visible. Here %s skips the blanks, meets the end of the line and converts nothing.
    bfp = "untouched";
    bln = -1;
    EXPECT_EQ(tracescan::Scan("   bfp=   \n", pattern, {&bfp, &bln, &avl, &flg}), 0);
    EXPECT_EQ(bfp, "untouched");
    EXPECT_EQ(bln, -1);

    // The quote after a text is part of the run, as in ad='...'.
    std::string_view ad;
    int32_t cursor = 0;
    // The run taken by %s ends only at the blank before "next", so it has already swallowed the
    // quote and the pattern's own closing quote finds nothing to match. The text is stored by then
    // and stays.
    tracescan::Scan("X #4 ad='5a3c9e10' next", "X #%d ad='%s'", {&cursor, &ad});
    EXPECT_EQ(ad, "5a3c9e10'");
}

// Random lines built from pieces of the patterns, digits, signs and white space: every pattern of
// the grammar must read the same fields as the C library's sscanf.
TEST(FieldScanner, RandomLinesScanAsTheCLibraryDoes) {
    struct Case {
        const char* ours;
        const char* libc;
    };
    // The closing quote after %s stands only in some spellings; a literal after the last
    // conversion changes neither the count nor the fields. The patterns have 9, 8, 7, 11, 4, 4 and
    // 11 conversions, and the switch below needs a case for each of these counts.
    const Case patterns[] = {
        {"PARSING IN CURSOR #%d len=%d dep=%d uid=%d oct=%d lid=%d tim=%I64d hv=%I64d ad='%s'",
         "PARSING IN CURSOR #%d len=%d dep=%d uid=%d oct=%d lid=%d tim=%lld hv=%lld ad='%s"},
        {"PARSE ERROR #%d:len=%d dep=%d uid=%I64d oct=%I64d lid=%I64d tim=%I64d err=%I64d",
         "PARSE ERROR #%d:len=%d dep=%d uid=%lld oct=%lld lid=%lld tim=%lld err=%lld"},
        {"STAT #%d id=%d cnt=%d pid=%d pos=%d obj=%d op='%s'", "STAT #%d id=%d cnt=%d pid=%d pos=%d obj=%d op='%s"},
        {" bind %d: dty=%d mxl=%d(%d) mal=%d scl=%d pre=%d oacflg=%d oacfl2=%d size=%d offset=%d",
         " bind %d: dty=%d mxl=%d(%d) mal=%d scl=%d pre=%d oacflg=%d oacfl2=%d size=%d offset=%d"},
        {"   bfp=%s bln=%d avl=%d flg=%d", "   bfp=%s bln=%d avl=%d flg=%d"},
        {"ela= %I64d p1=%I64d p2=%I64d p3=%I64d", "ela= %lld p1=%lld p2=%lld p3=%lld"},
        {"EXEC #%d:c=%I64d,e=%I64d,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%I64d",
         "EXEC #%d:c=%lld,e=%lld,p=%d,cr=%d,cu=%d,mis=%d,r=%d,dep=%d,og=%d,tim=%lld"},
    };
    // Values on both sides of the 32-bit and 64-bit limits, and three entries that are no number
    // and end the scan. 4294967301 is 2^32 + 5, so its low 32 bits are 5.
    const char* numbers[] = {"0", "7", "-3", "+12", "007", "2147483647", "2147483648", "-2147483649",
                             "4294967301", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
                             "123456789012345678901234", "-", "+", "x"};
    const char* blanks[] = {"", " ", "  ", "\t", " \n", "\r\n"};
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case& pattern : patterns) {
        // The conversions of the pattern in order: 'd' (32-bit), 'l' (64-bit) or 's'.
        std::string kinds;
        for (const char* p = pattern.ours; *p; ++p) {
            if (*p != '%') continue;
            kinds += p[1] == 'd' ? 'd' : p[1] == 's' ? 's' : 'l';
        }
        for (int round = 0; round < 3000; ++round) {
            // Follow the pattern, replacing each conversion by a random field and each blank by a
            // random run, with an occasional random cut or stray character.
            std::string line;
            for (const char* p = pattern.ours; *p; ++p) {
                if (random() % 40 == 0) line += "#x= "[random() % 4];
                if (*p == '%') {
                    bool text = p[1] == 's';
                    // Moves to the last character of the conversion, four on for %I64d and one on
                    // for %d or %s; the loop's own step then leaves it.
                    p += p[1] == 'I' ? 4 : 1;
                    line += blanks[random() % 6];
                    // A text is the first 0 to 4 characters of ab'c, so it may be empty or have a
                    // quote inside.
                    line += text ? std::string("ab'c").substr(0, random() % 5) : numbers[random() % 16];
                } else if (*p == ' ') {
                    line += blanks[random() % 6];
                } else {
                    line += *p;
                }
            }
            // One line in four is cut to a random length. The + 1 lets the full length occur and
            // keeps the divisor above zero for an empty line.
            if (random() % 4 == 0) line.resize(random() % (line.size() + 1));
            SCOPED_TRACE(pattern.ours + std::string(" <- ") + line);

            int32_t i32[12];
            int64_t i64[12];
            std::string_view text[12];
            int ii[12];
            long long ll[12];
            // The %s given to sscanf has no width, so a buffer must hold the longest possible run.
            // When the blank after bfp=%s is replaced by nothing, the text runs on into the fields
            // that follow.
            char ss[12][256];
            std::vector<tracescan::Target> targets;
            void* args[12];
            for (size_t k = 0; k < kinds.size(); ++k) {
                // Slot k is preset in every array, whatever the kind of field k, so unread fields
                // compare equal.
                i32[k] = ii[k] = -99;
                i64[k] = ll[k] = -99;
                text[k] = "-";
                std::strcpy(ss[k], "-");
                if (kinds[k] == 'd') {
                    targets.emplace_back(&i32[k]);
                    args[k] = &ii[k];
                } else if (kinds[k] == 'l') {
                    targets.emplace_back(&i64[k]);
                    args[k] = &ll[k];
                } else {
                    targets.emplace_back(&text[k]);
                    args[k] = ss[k];
                }
            }
            // sscanf is called with twelve pointers for every pattern; those beyond its
            // conversions are ignored.
            for (size_t k = kinds.size(); k < 12; ++k) args[k] = nullptr;
            int libc = std::sscanf(line.c_str(), pattern.libc, args[0], args[1], args[2], args[3], args[4], args[5],
                                   args[6], args[7], args[8], args[9], args[10], args[11]);
            int ours = 0;
            // The length of a braced list is fixed where it is written, so each field count has
            // its own call. A pattern with another count ends in the default case and fails the
            // test.
            switch (targets.size()) {
                case 4: ours = tracescan::Scan(line, pattern.ours, {targets[0], targets[1], targets[2], targets[3]}); break;
                case 7:
                    ours = tracescan::Scan(line, pattern.ours, {targets[0], targets[1], targets[2], targets[3], targets[4],
                                                                targets[5], targets[6]});
                    break;
                case 8:
                    ours = tracescan::Scan(line, pattern.ours, {targets[0], targets[1], targets[2], targets[3], targets[4],
                                                                targets[5], targets[6], targets[7]});
                    break;
                case 9:
                    ours = tracescan::Scan(line, pattern.ours, {targets[0], targets[1], targets[2], targets[3], targets[4],
                                                                targets[5], targets[6], targets[7], targets[8]});
                    break;
                case 11:
                    ours = tracescan::Scan(line, pattern.ours,
                                           {targets[0], targets[1], targets[2], targets[3], targets[4], targets[5],
                                            targets[6], targets[7], targets[8], targets[9], targets[10]});
                    break;
                default: FAIL() << "unexpected field count " << targets.size();
            }
            ASSERT_EQ(ours, libc < 0 ? 0 : libc);
            for (size_t k = 0; k < kinds.size(); ++k) {
                if (kinds[k] == 'd') {
                    ASSERT_EQ(i32[k], ii[k]) << "field " << k;
                } else if (kinds[k] == 'l') {
                    ASSERT_EQ(i64[k], ll[k]) << "field " << k;
                } else {
                    ASSERT_EQ(std::string(text[k]), std::string(ss[k])) << "field " << k;
                }
            }
        }
    }
}
