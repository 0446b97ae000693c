/*
 * Checks wildcard matching, directory searches and file copying against real files, each test in
 * its own temporary directory. A search takes a path whose last part is the pattern and returns
 * entries in name order together with an error; a copy returns only the error. After a copy the
 * directory is often searched again, so a leftover temporary file shows up as an extra name.
 * Failures are compared with errno values and the text strerror gives for them.
 */
#include "platform/files/directory.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using platform::CopyFileReplacing;
using platform::FindFiles;
using platform::WildcardMatch;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Keeps the order of the entries, so comparing the result checks the sorting as well as the set of
// names.
std::vector<std::string> Names(const platform::DirectorySearchResult& r) {
    std::vector<std::string> names;
    for (const auto& e : r.entries) names.push_back(e.name);
    return names;
}

TEST(WildcardMatchTest, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A star may take nothing: in "*1234*.trc" the second one is empty for "ora_1234.trc". A
    // question mark takes exactly one character, so "ora?1234.trc" accepts the underscore but
    // fails on "ora1234.trc". The pattern must cover the whole name, which is why a trailing
    // ".bak" fails and an empty pattern matches only an empty name.
    const Case cases[] = {
        {"*.trc", "ora_1234.trc", true},   {"*.trc", "ORA_1234.TRC", true},  {"*.TRC", "a.trc", true},
        {"*.trc", "ora_1234.trc.bak", false}, {"*.trc", ".trc", true},       {"*1234*.trc", "ora_1234_2.trc", true},
        {"*1234*.trc", "ora_1234.trc", true}, {"*1234.trc", "ora_1234_2.trc", false},
        {"ora?1234.trc", "ora_1234.trc", true}, {"ora?1234.trc", "ora1234.trc", false},
        {"*", "", true},                    {"", "", true},                   {"", "a", false},
        {"a*b*c", "aXbYbZc", true},         {"a*b*c", "aXbYbZ", false},       {"**x", "x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(DirectoryTest, FindFilesYieldsNameSizeTimeAndDirectories) {
    TempDir dir;
    WriteFile(dir.file("b_ora_1234.trc"), std::string(5000, 'x'));
    WriteFile(dir.file("A_ora_1.TRC"), "abc");
    WriteFile(dir.file("notes.txt"), "n");
    ASSERT_EQ(::mkdir(dir.file("x.trc").c_str(), 0755), 0);
    const struct timespec times[2] = {{1078668300, 0}, {1078668300, 0}};  // 2004-03-07 14:05 UTC
    // Set after the file is written, since a later write would move the modification time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("b_ora_1234.trc").c_str(), times, 0), 0);

    // Backslashes in the path are separators; the pattern ignores case; the order is by name.
    std::string path = dir.path() + "\\*.trc";
    auto r = FindFiles(path);
    ASSERT_TRUE(r.error.ok()) << r.error.text;
    // Upper-case "A" comes first under byte order and under a case-blind order alike, so this does
    // not tell the two apart.
    EXPECT_EQ(Names(r), (std::vector<std::string>{"A_ora_1.TRC", "b_ora_1234.trc", "x.trc"}));
    EXPECT_EQ(r.entries[0].size, 3u);
    EXPECT_FALSE(r.entries[0].isDirectory);
    EXPECT_EQ(r.entries[1].size, 5000u);
    EXPECT_EQ(r.entries[1].lastWrite.seconds, 1078668300);
    EXPECT_TRUE(r.entries[2].isDirectory);

    platform::CalendarTime local;
    ASSERT_TRUE(platform::ToLocalCalendarTime(r.entries[1].lastWrite, local));
    const time_t t = 1078668300;
    struct tm expected {};
    // The expected fields come from the C library in the same time zone, so the test holds
    // wherever it runs. tm_year counts from 1900 and tm_mon from 0, so March 2004 is 104 and 2
    // there but 2004 and 3 in CalendarTime.
    ASSERT_NE(::localtime_r(&t, &expected), nullptr);
    EXPECT_EQ(local.year, expected.tm_year + 1900);
    EXPECT_EQ(local.month, expected.tm_mon + 1);
    EXPECT_EQ(local.day, expected.tm_mday);
    EXPECT_EQ(local.hour, expected.tm_hour);
    EXPECT_EQ(local.minute, expected.tm_min);
}

TEST(DirectoryTest, SizeAbove4GiB) {
    TempDir dir;
    const std::string big = dir.file("big.trc");
    WriteFile(big, "");
    // Extends the empty file without writing 5 GiB of data. The size is 5368709127; cut to 32 bits
    // it would read 1073741831, so a narrow size field fails the check below.
    if (::truncate(big.c_str(), (int64_t{5} << 30) + 7) != 0) GTEST_SKIP() << "no sparse files here";
    auto r = FindFiles(dir.path() + "/big.trc");
    ASSERT_TRUE(r.error.ok());
    EXPECT_EQ(r.entries.at(0).size, (uint64_t{5} << 30) + 7);
}

TEST(DirectoryTest, FailuresCarryTheSystemText) {
    TempDir dir;
    WriteFile(dir.file("a.txt"), "");
    // A directory that exists but holds no match is an error, not an empty success, and its code
    // is the same ENOENT as for a missing directory.
    auto none = FindFiles(dir.path() + "/*.trc");
    EXPECT_EQ(none.error.code, ENOENT);
    EXPECT_EQ(none.error.text, std::strerror(ENOENT));
    EXPECT_TRUE(none.entries.empty());

    auto missingDir = FindFiles(dir.path() + "/nodir/*.trc");
    EXPECT_EQ(missingDir.error.code, ENOENT);
    EXPECT_EQ(missingDir.error.text, std::strerror(ENOENT));

    // Here a regular file stands where the directory should be, which gets its own code.
    auto notDir = FindFiles(dir.path() + "/a.txt/*");
    EXPECT_EQ(notDir.error.code, ENOTDIR);
    EXPECT_EQ(notDir.error.text, std::strerror(ENOTDIR));
    EXPECT_EQ(platform::SystemErrorText(EACCES), std::strerror(EACCES));
}

TEST(DirectoryTest, CopyReplacesAnOlderFile) {
    TempDir dir;
    WriteFile(dir.file("src.trc"), "new contents\r\nline 2\n");
    WriteFile(dir.file("dst.trc"), "old and longer contents that must disappear");
    // An old time on the source makes a carried-over time distinct from the moment of the copy.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("src.trc").c_str(), times, 0), 0);

    auto e = CopyFileReplacing(dir.path() + "\\src.trc", dir.path() + "\\dst.trc");
    ASSERT_TRUE(e.ok()) << e.text;
    // The bytes are copied as they are, with CR LF and lone LF kept, and nothing of the longer old
    // contents remains at the end.
    EXPECT_EQ(ReadFile(dir.file("dst.trc")), "new contents\r\nline 2\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("dst.trc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    // No temporary file is left beside it.
    EXPECT_EQ(Names(FindFiles(dir.path() + "/*")), (std::vector<std::string>{"dst.trc", "src.trc"}));

    // A new destination is created.
    ASSERT_TRUE(CopyFileReplacing(dir.file("src.trc"), dir.file("fresh.trc")).ok());
    EXPECT_EQ(ReadFile(dir.file("fresh.trc")), "new contents\r\nline 2\n");

    // The longest name a directory takes can be a destination too.
    const std::string longest(251, 'n');
    // 251 characters plus ".trc" make 255, the usual limit for one name on Linux. A temporary name
    // built by adding a suffix to the destination name would be too long and the copy would fail.
    ASSERT_TRUE(CopyFileReplacing(dir.file("src.trc"), dir.file(longest + ".trc")).ok());
    EXPECT_EQ(ReadFile(dir.file(longest + ".trc")), "new contents\r\nline 2\n");
}

TEST(DirectoryTest, FailedCopyKeepsTheExistingFile) {
    TempDir dir;
    WriteFile(dir.file("dst.trc"), "good");

    // The source is missing while the destination exists, so the destination must not be emptied
    // or removed before the source has been opened.
    auto missing = CopyFileReplacing(dir.file("missing.trc"), dir.file("dst.trc"));
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_EQ(missing.text, std::strerror(ENOENT));
    EXPECT_EQ(ReadFile(dir.file("dst.trc")), "good");

    // A source that opens but fails while it is read (address 0 of this process's memory).
    if (::access("/proc/self/mem", R_OK) == 0) {
        EXPECT_FALSE(CopyFileReplacing("/proc/self/mem", dir.file("dst.trc")).ok());
        EXPECT_EQ(ReadFile(dir.file("dst.trc")), "good");
        EXPECT_EQ(Names(FindFiles(dir.path() + "/*")), (std::vector<std::string>{"dst.trc"}));
    }

    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // Linux lets a directory be opened for reading, so a successful open alone does not show that
    // the source can be copied.
    EXPECT_EQ(CopyFileReplacing(dir.file("sub"), dir.file("dst.trc")).code, EISDIR);
    EXPECT_EQ(ReadFile(dir.file("dst.trc")), "good");

    // A destination that is a directory is not replaced, and the temporary file goes away.
    WriteFile(dir.file("src.trc"), "new");
    EXPECT_FALSE(CopyFileReplacing(dir.file("src.trc"), dir.file("sub")).ok());
    EXPECT_EQ(Names(FindFiles(dir.path() + "/*")), (std::vector<std::string>{"dst.trc", "src.trc", "sub"}));

    // The missing parent directory is not created for the destination; the copy fails instead.
    EXPECT_FALSE(CopyFileReplacing(dir.file("src.trc"), dir.file("nodir/dst.trc")).ok());
}

}  // namespace
