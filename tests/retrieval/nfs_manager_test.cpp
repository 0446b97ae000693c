/*
 * Runs CNfsManager on temporary directories, one standing for the mounted dump directory and one
 * for the working directory. The manager has three jobs here: writing a listing file, finding the
 * trace name and size for a PID, and copying a trace. Both paths have to be set first, and the
 * tests with an unset manager check that it then fails before it writes anything. Results are
 * compared byte for byte, failures by their text and often by the class and method they name.
 */
#include "retrieval/nfs_manager.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exceptions/exceptions.h"
#include "retrieval/trace_naming.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const char* const kNotSet = "NFS working dir or qualified trace path is not set!";
const char* const kOpenFailed = "NFS failed to open trace file for the session!";
const char* const kCopyFailed = "NFS failed to copy trace file!";

// Holds copies of the four texts, so a test can examine them after the exception itself is gone.
struct Raised {
    std::string module, className, method, message;
};

// Runs `work`, which must throw an ExceptionBase, and returns what it carried.
Raised Catch(const std::function<void()>& work) {
    // Exceptions of other types pass through. If nothing is thrown, the failure is recorded and
    // the test goes on with four empty texts.
    try {
        work();
    } catch (const exceptions::ExceptionBase& e) {
        return {e.GetModule(), e.GetClass(), e.GetMethod(), e.GetMessage()};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Sets a file's last-write time to a local calendar time.
void SetLocalMtime(const std::string& path, int year, int month, int day, int hour, int minute) {
    struct tm local {};
    // The C calendar counts years from 1900 and months from 0, so March 2004 becomes 104 and 2.
    // The value -1 for tm_isdst lets mktime find out whether summer time applies. Because the
    // listing shows local time too, the tests give the same text in every time zone.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    const time_t t = std::mktime(&local);
    // The first entry is the access time and the second the modification time, which is the one
    // listed.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A dump directory and a working directory, with a manager set up as the service sets it up.
class NfsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace path uses backslashes, as stored settings do.
        CNfsConnectInfo settings;
        settings.SetConnectInfo(ToBackslashes(udump.path()));
        // The manager must keep its own working directory when settings are copied, so this value
        // should not show up anywhere.
        settings.SetWorkingDir("ignored");
        manager.CopyConnectInfo(settings);
        manager.SetWorkingDir(ToBackslashes(work.path()));
    }
    static std::string ToBackslashes(std::string path) {
        for (char& c : path) c = c == '/' ? '\\' : c;
        return path;
    }
    void Trace(const std::string& name, size_t size) { WriteFile(udump.file(name), std::string(size, 'x')); }
    // Reads the file that a listing call wrote into the working directory, with its line ends
    // unchanged.
    std::string Listing() const { return ReadFile(work.file(kNfsListingFileName)); }

    TempDir udump;
    TempDir work;
    CNfsManager manager;
};

TEST_F(NfsManagerTest, SettingsAndPaths) {
    EXPECT_EQ(manager.GetTracePath(), ToBackslashes(udump.path()));
    EXPECT_EQ(manager.GetWorkingDir(), ToBackslashes(work.path()) + "\\");

    // The cast makes the argument a null C string. The call has to fail and leave the path from
    // before in place, as the next check shows.
    EXPECT_EQ(Catch([&] { manager.SetConnectInfo(static_cast<const char*>(nullptr)); }).message,
              "NFS qualified trace path is empty!");
    EXPECT_EQ(manager.GetTracePath(), ToBackslashes(udump.path()));

    CNfsManager fresh;
    fresh.SetWorkingDir("");
    // An empty directory stays empty. With a separator appended it would name the root directory
    // instead of the current one.
    EXPECT_EQ(fresh.GetWorkingDir(), "");
    EXPECT_FALSE(fresh.IsOpen());
    fresh.MarkOpen();
    EXPECT_TRUE(fresh.IsOpen());
    fresh.MarkClosed();
    EXPECT_FALSE(fresh.IsOpen());
    fresh.SetOpen(true);
    EXPECT_TRUE(fresh.IsOpen());
}

TEST_F(NfsManagerTest, ListingStylesByteForByte) {
    Trace("ora_1234.trc", 1234);
    SetLocalMtime(udump.file("ora_1234.trc"), 2004, 3, 7, 14, 5);
    Trace("B_ORA_77.TRC", 0);
    SetLocalMtime(udump.file("B_ORA_77.TRC"), 2011, 12, 31, 9, 0);
    // A directory whose name fits the pattern is listed like a file, with size 0, although the PID
    // lookup passes over it.
    ASSERT_EQ(::mkdir(udump.file("x.trc").c_str(), 0755), 0);
    SetLocalMtime(udump.file("x.trc"), 1999, 1, 2, 23, 59);
    Trace("notes.txt", 3);

    manager.GetTraceFileList(0, "*.trc");
    // The upper-case .TRC name matches the lower-case pattern, and the names are in byte order, in
    // which capitals come before small letters.
    EXPECT_EQ(Listing(), "B_ORA_77.TRC\r\nora_1234.trc\r\nx.trc\r\n");

    // The size is right-aligned in 12 columns and followed by month/day/year and a 24-hour time.
    const std::string longFormat =
        "           0 12/31/2011 09:00 B_ORA_77.TRC\r\n"
        "        1234 03/07/2004 14:05 ora_1234.trc\r\n"
        "           0 01/02/1999 23:59 x.trc\r\n";
    // Each style tried other than 0 gives the long format, including the largest 16-bit value. The
    // longer text written first would show behind the new listing if the file were not emptied.
    for (uint16_t style : {uint16_t{1}, uint16_t{2}, uint16_t{65535}}) {
        WriteFile(work.file(kNfsListingFileName), "an earlier, longer listing that must not survive\n");
        manager.GetTraceFileList(style, "*.trc");
        EXPECT_EQ(Listing(), longFormat) << "style " << style;
    }

    // The PID listing pattern wants the name to end right after the PID.
    Trace("ora_1234_2.trc", 1);
    manager.GetTraceFileList(0, "*1234.trc");
    EXPECT_EQ(Listing(), "ora_1234.trc\r\n");
}

TEST_F(NfsManagerTest, ListingShowsLow32BitsOfSizeAsSigned) {
    const std::string big = udump.file("big.trc");
    WriteFile(big, "");
    // Extending the file with truncate gives it a huge size without writing data. A file system
    // that cannot do this skips the test.
    if (::truncate(big.c_str(), (int64_t{1} << 32) + 0x80000000LL) != 0) GTEST_SKIP() << "no sparse files here";
    SetLocalMtime(big, 2020, 2, 29, 0, 1);
    manager.GetTraceFileList(1, "*.trc");
    // The size is 4294967296 + 2147483648. Its low 32 bits are 0x80000000, which read as a signed
    // number is -2147483648 and just fits the column.
    EXPECT_EQ(Listing(), " -2147483648 02/29/2020 00:01 big.trc\r\n");
    // The lookup does not insist on digits, so "big" can stand for a PID and makes big.trc the
    // only candidate.
    std::string name;
    // As a start offset the size does not fit: the lookup refuses it instead of wrapping it.
    EXPECT_EQ(Catch([&] { manager.GetTraceFileNameFromPID("big", name); }).message, kNfsPidSelectionTexts.tooLarge);
}

// The size a lookup returns becomes a signed 32-bit start offset: larger files fail the lookup.
TEST_F(NfsManagerTest, LookupSizeMustFitTheStartOffset) {
    struct SizeCase {
        int64_t size;
        const char* expected;  // the size returned, or the message
    };
    // 2147483647 is the last size that fits and 2147483648 the first that does not. The last row
    // would look like a harmless 10 if only the low 32 bits were tested.
    const SizeCase cases[] = {
        {5000, "5000"},
        {0x7FFFFFFF, "2147483647"},
        {0x80000000LL, kNfsPidSelectionTexts.tooLarge},
        {3000000000LL, kNfsPidSelectionTexts.tooLarge},
        {(int64_t{1} << 32) + 10, kNfsPidSelectionTexts.tooLarge},  // 4 GiB and more once wrapped to 10
    };
    const std::string trace = udump.file("ora_1234.trc");
    for (const SizeCase& c : cases) {
        WriteFile(trace, "");
        if (::truncate(trace.c_str(), c.size) != 0) GTEST_SKIP() << "no sparse files here";
        std::string name, got;
        try {
            // The size and the message share one string, so a row that should fail but returns a
            // number shows that number in the output.
            got = std::to_string(manager.GetTraceFileNameFromPID("1234", name));
        } catch (const exceptions::ExceptionBase& e) {
            got = e.GetMessage();
        }
        EXPECT_EQ(got, c.expected) << "size " << c.size;
    }
}

TEST_F(NfsManagerTest, ListingFailures) {
    CNfsManager unset;
    unset.SetWorkingDir(work.path());
    Raised r = Catch([&] { unset.GetTraceFileList(0, "*.trc"); });
    EXPECT_EQ(r.module, "NfsManager");
    EXPECT_EQ(r.className, "NfsManger::Init");
    EXPECT_EQ(r.method, "Init");
    EXPECT_EQ(r.message, kNotSet);
    // The missing path is noticed before the listing file is opened, so a wrong setup cannot wipe
    // an earlier listing.
    EXPECT_EQ(::access(work.file(kNfsListingFileName).c_str(), F_OK), -1) << "nothing may be written";

    // No .trc file: the system's text for "no such file", and an empty listing left behind.
    Trace("notes.txt", 3);
    WriteFile(work.file(kNfsListingFileName), "old");
    // The listing file is emptied before the search starts, which is why "old" is gone even though
    // the call fails. Whoever reads the file after a failure finds no stale names.
    r = Catch([&] { manager.GetTraceFileList(1, "*.trc"); });
    EXPECT_EQ(r.className, "NfsManger::GetTraceFileList");
    EXPECT_EQ(r.method, "FindFirstFile");
    EXPECT_EQ(r.message, std::strerror(ENOENT));
    EXPECT_EQ(Listing(), "");

    // A pattern may not reach into another directory.
    Trace("a.trc", 1);
    ASSERT_EQ(::mkdir(udump.file("sub").c_str(), 0755), 0);
    WriteFile(udump.file("sub/b.trc"), "b");
    // The file sub/b.trc exists, so a pattern applied as a plain path would find it. The refusal
    // uses the same text as an empty search result.
    EXPECT_EQ(Catch([&] { manager.GetTraceFileList(0, "sub\\*.trc"); }).message, std::strerror(ENOENT));
    EXPECT_EQ(Catch([&] { manager.GetTraceFileList(0, "../*"); }).message, std::strerror(ENOENT));

    CNfsManager noDir;
    noDir.SetConnectInfo(udump.path());
    noDir.SetWorkingDir(work.file("missing"));
    r = Catch([&] { noDir.GetTraceFileList(0, "*.trc"); });
    EXPECT_EQ(r.className, "NfsManger::GetTraceFileList");
    // The search is not reached: without its directory the listing file cannot be opened, and the
    // failure names that step.
    EXPECT_EQ(r.method, "fopen");
    EXPECT_EQ(r.message, "NFS failed to get remote file listing!");
}

TEST_F(NfsManagerTest, EmptyWorkingDirListsIntoCurrentDirectory) {
    Trace("a.trc", 1);
    CNfsManager plain;
    plain.SetConnectInfo(udump.path());
    plain.SetWorkingDir("");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    plain.GetTraceFileList(0, "*.trc");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(Listing(), "a.trc\r\n");
}

TEST_F(NfsManagerTest, PidLookups) {
    struct Case {
        std::vector<std::pair<const char*, size_t>> files;
        const char* pid;
        std::string expected;  // "name:size" or the message
    };
    // Two kinds of empty result differ here. If no name fits the pattern, as with a .log file, the
    // open-failed text is raised; if names fit but hold the PID only inside a longer number, like
    // 441 in 2105441, the text says that no trace was found. With several candidates the PID
    // padded to five digits decides, so 1234 picks ora01234.trc.
    const std::vector<Case> cases = {
        {{{"ora_1234.trc", 5000}}, "1234", "ora_1234.trc:5000"},
        {{{"ora_1234_x.trc", 12}, {"ora_999.trc", 1}}, "1234", "ora_1234_x.trc:12"},
        {{{"ora01234.trc", 300}, {"ora11234.trc", 400}}, "1234", "ora01234.trc:300"},
        {{{"ora_1234.trc", 1}, {"ora_1234_2.trc", 2}}, "1234",
         "NFS did not find a matched trace file for the session!"},
        {{{"a01234.trc", 1}, {"b01234.trc", 2}}, "1234",
         "NFS did not find a unique converted trace file for the session! Check the trace files in the "
         "user_dump_dest. Clean up if necessary."},
        {{{"a123456.trc", 1}, {"b123456.trc", 2}}, "123456",
         "The digits of PID is more than 5, which is not supported by this version!"},
        {{{"ora_1234.log", 1}, {"ora_99.trc", 1}}, "1234", kOpenFailed},
        {{{"ora_1234.trc", 1}}, "..\\*", kOpenFailed},
        {{{"ora_1234.trc", 1}}, "/1234", kOpenFailed},
        // The PID inside a longer number is another process's trace.
        {{{"test01_ora_2105441.trc", 9}}, "441", "NFS did not find a trace file for the session!"},
        {{{"js122a1_ora_9854.trc", 9}}, "985", "NFS did not find a trace file for the session!"},
        {{{"ora_101234.trc", 7}, {"ora_1234.trc", 8}}, "1234", "ora_1234.trc:8"},
    };
    for (const Case& c : cases) {
        TempDir dump;
        for (const auto& f : c.files) WriteFile(dump.file(f.first), std::string(f.second, 'x'));
        CNfsManager m;
        m.SetConnectInfo(dump.path());
        m.SetWorkingDir(work.path());
        std::string name = "unchanged";
        std::string got;
        try {
            const uint32_t size = m.GetTraceFileNameFromPID(c.pid, name);
            got = name + ":" + std::to_string(size);
        } catch (const exceptions::ExceptionBase& e) {
            got = e.GetMessage();
            if (got == kOpenFailed) {
                EXPECT_EQ(e.GetClass(), "NfsManger::GetTraceFileNameFromPID");
                EXPECT_EQ(e.GetMethod(), "FindFirstFile");
                // No name was examined in this case, so the caller's string still has its old
                // content.
                EXPECT_EQ(name, "unchanged");
            } else if (got.rfind("NFS did not find", 0) == 0) {
                EXPECT_EQ(e.GetModule(), "NfsManager");
                EXPECT_EQ(e.GetClass(), "NfsManger::GetTraceFileList");
                EXPECT_EQ(e.GetMethod(), "FindFirstFile");
                // The lookup stores each name as it examines it, so after such a failure the
                // string holds a name that was not chosen. The rows list their files in name
                // order, which makes the last file the last one examined.
                EXPECT_EQ(name, c.files.back().first) << "the last name examined";
            }
        }
        EXPECT_EQ(got, c.expected) << "pid " << c.pid << ", first file " << c.files.front().first;
    }

    CNfsManager unset;
    std::string name;
    Raised r = Catch([&] { unset.GetTraceFileNameFromPID("1234", name); });
    EXPECT_EQ(r.className, "NfsManger::GetTraceFileNameFromPID");
    EXPECT_EQ(r.method, "Init");
    EXPECT_EQ(r.message, kNotSet);
}

// A directory or a FIFO named like a trace is no candidate of the PID lookup, and no file to fetch:
// opening the FIFO would wait for a writer for ever.
TEST_F(NfsManagerTest, EntriesThatAreNotRegularFilesAreNoCandidates) {
    struct Case {
        std::vector<std::string> fifos, dirs;
        std::vector<std::pair<std::string, size_t>> files;
        std::string expected;  // "name:size" or the message
    };
    // The last two rows matter most. A FIFO or directory with the padded PID must neither win nor
    // make the choice ambiguous: of a_01234, b_01234 and d_01234 only the last is a regular file,
    // so it is the unique padded match.
    const Case cases[] = {
        {{"ora_1234.trc"}, {}, {}, "NFS did not find a trace file for the session!"},
        {{}, {"ora_1234.trc", "b_1234.trc"}, {}, "NFS did not find a trace file for the session!"},
        {{}, {"ora_01234.trc"}, {{"x_ora_1234.trc", 7}}, "x_ora_1234.trc:7"},
        {{"a_1234.trc"}, {}, {{"b_1234.trc", 9}}, "b_1234.trc:9"},
        {{"a_01234.trc"}, {"b_01234.trc"}, {{"c_1234.trc", 3}, {"d_01234.trc", 4}}, "d_01234.trc:4"},
    };
    for (const Case& c : cases) {
        TempDir dump;
        for (const std::string& f : c.fifos) ASSERT_EQ(::mkfifo(dump.file(f).c_str(), 0600), 0);
        for (const std::string& d : c.dirs) ASSERT_EQ(::mkdir(dump.file(d).c_str(), 0700), 0);
        for (const auto& f : c.files) WriteFile(dump.file(f.first), std::string(f.second, 'x'));
        CNfsManager m;
        m.SetConnectInfo(dump.path());
        m.SetWorkingDir(work.path());
        std::string name, got;
        try {
            const uint32_t size = m.GetTraceFileNameFromPID("1234", name);
            got = name + ":" + std::to_string(size);
        } catch (const exceptions::ExceptionBase& e) {
            got = e.GetMessage();
        }
        EXPECT_EQ(got, c.expected);
    }

    ASSERT_EQ(::mkfifo(udump.file("fifo.trc").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(udump.file("dir.trc").c_str(), 0700), 0);
    for (const char* name : {"fifo.trc", "dir.trc"}) {
        // The copy runs in a child process and hands its verdict back through the exit code, where
        // 0 stands for true.
        const testing_support::ChildEnd end = testing_support::RunInChild([&] {
            return Catch([&] { manager.CopyTraceFile(name); }).message == kCopyFailed;
        });
        EXPECT_TRUE(end.exited && end.code == 0) << name;
    }
}

TEST_F(NfsManagerTest, CopyReplacesAnOlderCopyAndAFailedCopyKeepsIt) {
    WriteFile(udump.file("ora_1.trc"), "new trace\r\n");
    WriteFile(work.file("ora_1.trc"), "older copy");
    manager.CopyTraceFile("ora_1.trc");
    EXPECT_EQ(ReadFile(work.file("ora_1.trc")), "new trace\r\n");

    // The source does not exist, so the copy has to fail without having touched the good local
    // file.
    WriteFile(work.file("gone.trc"), "good copy");
    Raised r = Catch([&] { manager.CopyTraceFile("gone.trc"); });
    EXPECT_EQ(r.module, "NfsManager");
    EXPECT_EQ(r.message, kCopyFailed);
    EXPECT_EQ(ReadFile(work.file("gone.trc")), "good copy");

    // Only bare names of the trace directory are fetched.
    WriteFile(udump.file("sub"), "");
    for (const char* bad : {"..\\ora_1.trc", "../ora_1.trc", "sub/x", "..", ".", ""}) {
        EXPECT_EQ(Catch([&] { manager.CopyTraceFile(bad); }).message, kCopyFailed) << bad;
    }

    CNfsManager unset;
    // With no paths set, the error speaks of the settings and not of the copy, although the name
    // itself is a valid one.
    EXPECT_EQ(Catch([&] { unset.CopyTraceFile("ora_1.trc"); }).message, kNotSet);
}

}  // namespace
