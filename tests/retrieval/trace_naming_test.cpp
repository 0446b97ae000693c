/*
 * Checks the text rules that build trace file names from a process ID, an instance name and a
 * platform code, and the rules that pick one file out of a listing by that ID. Tables of cases
 * feed the naming and matching functions directly. Selection goes through a helper that turns the
 * chosen file or the caught exception into one string, so hits and failures fit the same table.
 * Some tests also check the module, class and method an exception carries, as callers see those
 * beside the message. The tests share constant texts only and can run in any order.
 */
#include "retrieval/trace_naming.h"

#include <gtest/gtest.h>

#include "exceptions/exceptions.h"

namespace {

// Expected both from the conversion called directly and from a selection that has to pad a
// six-character PID, so the two must keep giving the same text.
const char* const kPidTooLong = "The digits of PID is more than 5, which is not supported by this version!";

// One call and its result: n is the rule number, and an empty expected text means there is no name
// for that n. The PID is text, not a number, because leading zeros, signs and letters change the
// result.
struct NameCase {
    int32_t n;
    const char* pid;
    const char* instance;
    int32_t platform;
    const char* expected;
};

// Candidates of the general rules, including the flipped instance name and the PID number forms.
const NameCase kGeneralCases[] = {
    {1, "1234", "PROD", 0, "ora_1234.trc"},
    {2, "1234", "PROD", 0, "PROD_ora_1234.trc"},
    {3, "1234", "PROD", 0, "ora_PROD_1234.trc"},
    {4, "1234", "PROD", 0, "prod_ora_1234.trc"},
    {5, "1234", "PROD", 0, "ora_1234_prod.trc"},
    {6, "1234", "PROD", 0, "1234.trc"},
    {7, "1234", "PROD", 0, "PROD_ora_1234.trc"},
    {1, "1234", "orcl", 1, "ora01234.trc"},
    {2, "1234", "orcl", 1, "orcl_ora1234.trc"},
    {3, "1234", "orcl", 1, "ora_orcl_1234.trc"},
    {4, "1234", "orcl", 1, "ORCL_ora1234.trc"},
    {5, "1234", "orcl", 1, "ora_1234_ORCL.trc"},
    {6, "1234", "orcl", 1, "1234.trc"},
    {7, "1234", "orcl", 1, "orcl_ora_1234.trc"},
    // NetWare gets the names of the other platforms.
    {1, "1234", "PROD", 3, "ora_1234.trc"},
    {4, "1234", "PROD", 3, "prod_ora_1234.trc"},
    {5, "1234", "PROD", 3, "ora_1234_prod.trc"},
    // Flipping: only a leading upper-case letter turns the name to lower case.
    {4, "1", "9db", 0, "9DB_ora_1.trc"},
    {4, "1", "Abc", 0, "abc_ora_1.trc"},
    {4, "1", "prod", 0, "PROD_ora_1.trc"},
    // Leading zeros: the number forms and rule 7 drop them, the text forms keep them.
    {6, "00412", "X", 0, "412.trc"},
    {7, "00412", "X", 0, "X_ora_412.trc"},
    {1, "00412", "X", 1, "ora00412.trc"},
    {1, "00412", "X", 0, "ora_00412.trc"},
    {7, "000", "X", 0, "X_ora_.trc"},
    // The padding is a minimum width.
    {1, "123456", "X", 1, "ora123456.trc"},
    // The number forms read what leading number there is.
    {6, " +42abc", "X", 0, "42.trc"},
    {6, "-7", "X", 0, "-7.trc"},
    {6, "2A1F", "X", 0, "2.trc"},
    {6, "abc", "X", 0, "0.trc"},
    {1, "abc", "X", 1, "ora00000.trc"},
    {6, "99999999999", "X", 0, "2147483647.trc"},
    // Outside the rules' range.
    {0, "1234", "PROD", 0, ""},
    {8, "1234", "PROD", 1, ""},
};

// The loop uses EXPECT, so one wrong row does not hide the rows after it, and the streamed inputs
// tell which row failed.
TEST(TraceNamingTest, GeneralCandidates) {
    for (const NameCase& c : kGeneralCases) {
        EXPECT_EQ(MakeTraceFileName(c.n, c.pid, c.instance, c.platform), c.expected)
            << "n=" << c.n << " pid=" << c.pid << " instance=" << c.instance << " platform=" << c.platform;
    }
}

// Rule 4 changes the case of the instance name. This checks that the change is made on a copy and
// that the PID keeps its leading zeros in this text form.
TEST(TraceNamingTest, CallerTextsUnchanged) {
    const std::string pid = "0012";
    const std::string instance = "Prod";
    EXPECT_EQ(MakeTraceFileName(4, pid, instance, 0), "prod_ora_0012.trc");
    EXPECT_EQ(instance, "Prod");
    EXPECT_EQ(pid, "0012");
}

// The PID stays text in these forms: 2A1F appears whole, while rule 6 of the general names would
// read only the leading 2 from it. Rules count from 1, hence the index n - 1.
TEST(TraceNamingTest, VmsCandidates) {
    const char* const expected[] = {"NODE1_2A1F_fg_srv_PROD.trc", "NODE1_2A1F_bg_srv_PROD.trc",
                                    "NODE1_2A1F_fg_oracle_PROD.trc", "NODE1_2A1F_bg_oracle_PROD.trc"};
    for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(MakeVmsTraceFileName(n, "2A1F", "PROD", "NODE1"), expected[n - 1]);
    // The numbers on either side of the range 1 to 4 give an empty name and no exception, so a
    // caller has to check for the empty text.
    EXPECT_EQ(MakeVmsTraceFileName(0, "2A1F", "PROD", "NODE1"), "");
    EXPECT_EQ(MakeVmsTraceFileName(5, "2A1F", "PROD", "NODE1"), "");
}

TEST(TraceNamingTest, CandidateLongerThan255IsRefused) {
    // "ora_" + instance + "_1.trc" is 10 characters besides the instance name.
    EXPECT_EQ(MakeTraceFileName(3, "1", std::string(245, 'i'), 0).size(), 255u);
    // One instance character more makes 246 + 10 = 256, the first length that must throw. FAIL()
    // returns from the test without throwing, so the handler below sees only what the call raised.
    try {
        MakeTraceFileName(3, "1", std::string(246, 'i'), 0);
        FAIL() << "a 256-character name was accepted";
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetMethod(), "MakeTraceFileName");
    }
    // Here the node name alone, at 300 characters, is over the limit.
    EXPECT_THROW(MakeVmsTraceFileName(1, "1", "I", std::string(300, 'h')), exceptions::ExceptionBase);
}

// Only the exact names "." and ".." are refused for their dots, so "..." and "a..b" pass. Both
// slash and backslash are refused, whatever platform the check runs on.
TEST(TraceNamingTest, BareFileNames) {
    for (const char* ok : {"ora_1234.trc", "a", "...", ".hidden", "a..b"}) EXPECT_TRUE(IsBareFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "..\\x", "dir/x.trc", "C:\\x.trc", "/x"}) {
        EXPECT_FALSE(IsBareFileName(bad)) << bad;
    }
    // The length 3 is given because a string built from the bare literal would stop at the zero
    // byte and test plain "a", which is accepted.
    EXPECT_FALSE(IsBareFileName(std::string("a\0b", 3)));
}

// Pads with zeros on the left to five characters: "7" gets four zeros, five characters stay as
// they are, and an empty PID becomes all zeros. Six characters throw and are not cut.
TEST(TraceNamingTest, ConvertPid) {
    EXPECT_EQ(ConvertPID2TraceFilename("1234"), "01234");
    EXPECT_EQ(ConvertPID2TraceFilename("7"), "00007");
    EXPECT_EQ(ConvertPID2TraceFilename("12345"), "12345");
    EXPECT_EQ(ConvertPID2TraceFilename(""), "00000");
    try {
        ConvertPID2TraceFilename("123456");
        FAIL() << "a six-character PID was accepted";
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetModule(), "KorvuTrace");
        EXPECT_EQ(e.GetClass(), "ConvertPID2TraceFilename");
        EXPECT_EQ(e.GetMethod(), "ConvertPID2TraceFilename");
        EXPECT_EQ(e.GetMessage(), kPidTooLong);
    }
}

// Runs the selection and returns the chosen "name:size", or the message it failed with.
std::string Select(const std::vector<TraceFileCandidate>& list, const std::string& pid,
                   const PidSelectionTexts& texts) {
    // Either outcome becomes one string, so a row can expect a file or a message. Other exception
    // types are not caught and fail the test.
    try {
        TraceFileCandidate chosen = SelectTraceFileByPid(list, pid, texts);
        return chosen.name + ":" + std::to_string(chosen.size);
    } catch (const exceptions::ExceptionBase& e) {
        return e.GetMessage();
    }
}

// Names that hold the PID are counted first. One left is taken; with several, the PID is padded to
// five characters and exactly one name must contain it. With "1234", ora_1234.trc and
// ora_1234_2.trc both hold the PID but neither contains 01234, so none is kept. Of a01234.trc,
// b01234.trc and c.trc the first two contain it, which is one too many.
TEST(TraceNamingTest, PidSelection) {
    struct SelectCase {
        std::vector<TraceFileCandidate> list;
        const char* pid;
        std::string nfs;  // expected with the file-share texts
        std::string ftp;  // expected with the FTP texts
    };
    // The rows with ora01234.trc and ora11234.trc come in both orders, which shows that neither
    // the position in the list nor the size decides.
    const std::vector<SelectCase> cases = {
        {{}, "1234", kNfsPidSelectionTexts.noCandidate, kFtpPidSelectionTexts.noCandidate},
        // A single candidate is taken without the padded test, even for a long PID.
        {{{"ora_1234_x.trc", 10}}, "1234", "ora_1234_x.trc:10", "ora_1234_x.trc:10"},
        {{{"ora_123456.trc", 11}}, "123456", "ora_123456.trc:11", "ora_123456.trc:11"},
        {{{"ora01234.trc", 5000}, {"ora11234.trc", 7}}, "1234", "ora01234.trc:5000", "ora01234.trc:5000"},
        {{{"ora11234.trc", 7}, {"ora01234.trc", 5000}}, "1234", "ora01234.trc:5000", "ora01234.trc:5000"},
        {{{"ora_1234.trc", 1}, {"ora_1234_2.trc", 2}}, "1234", kNfsPidSelectionTexts.noneKept,
         kFtpPidSelectionTexts.noneKept},
        {{{"a01234.trc", 1}, {"b01234.trc", 2}, {"c.trc", 3}}, "1234", kNfsPidSelectionTexts.severalKept,
         kFtpPidSelectionTexts.severalKept},
        // The substring test is case-sensitive and on the padded PID only.
        {{{"ORA0123A.trc", 1}, {"ora0123a.trc", 2}}, "123a", "ora0123a.trc:2", "ora0123a.trc:2"},
        {{{"a123456.trc", 1}, {"b123456.trc", 2}}, "123456", kPidTooLong, kPidTooLong},
    };
    for (const SelectCase& c : cases) {
        // Both text sets run over the same list: the choice must be the same and only the wording
        // of a failure may differ.
        EXPECT_EQ(Select(c.list, c.pid, kNfsPidSelectionTexts), c.nfs) << "pid " << c.pid;
        EXPECT_EQ(Select(c.list, c.pid, kFtpPidSelectionTexts), c.ftp) << "pid " << c.pid;
    }
}

// A match counts when the PID is not part of a longer number. Zeros in front are allowed, since
// they leave the number unchanged; another digit in front of, or right after, a PID that begins or
// ends with a digit spoils the match.
TEST(TraceNamingTest, NamesHoldThePidOnlyAsAWholeNumber) {
    struct HoldCase {
        const char* name;
        const char* pid;
        bool holds;
    };
    // Each occurrence has to be tried: in ora_12345_01234.trc the first 1234 is followed by 5 and
    // fails, the second has only a zero in front and counts. For PID "0", ora_10.trc fails because
    // of the 1, while ora_00.trc passes. An empty PID is held by no name.
    for (const HoldCase& c : {
             HoldCase{"ora_1234.trc", "1234", true}, HoldCase{"1234.trc", "1234", true},
             HoldCase{"ora01234.trc", "1234", true}, HoldCase{"ora_001234.trc", "1234", true},
             HoldCase{"ora_1234_99.trc", "1234", true}, HoldCase{"ora_12345_01234.trc", "1234", true},
             HoldCase{"ora_101234.trc", "1234", false}, HoldCase{"ora_12345.trc", "1234", false},
             HoldCase{"test01_ora_2105441.trc", "441", false}, HoldCase{"js122a1_ora_9854.trc", "985", false},
             HoldCase{"ora_00412.trc", "00412", true}, HoldCase{"ora_000412.trc", "00412", true},
             HoldCase{"ora_100412.trc", "00412", false}, HoldCase{"ora_10.trc", "0", false},
             HoldCase{"ora_00.trc", "0", true},
             // Only digits run on: a PID that begins or ends with another character stops there.
             HoldCase{"N_2A1F_fg.trc", "2A1F", true}, HoldCase{"N_2A1F5.trc", "2A1F", true},
             HoldCase{"N_12A1F.trc", "2A1F", false}, HoldCase{"ora_1234.trc", "", false},
         }) {
        EXPECT_EQ(HoldsPid(c.name, c.pid), c.holds) << c.name << " pid " << c.pid;
    }
}

// Names that hold the PID only inside a longer number are another process's traces: they are no
// candidates, whether alone or beside the right one.
TEST(TraceNamingTest, PidSelectionCountsOnlyNamesHoldingThePid) {
    struct SelectCase {
        std::vector<TraceFileCandidate> list;
        const char* pid;
        const char* chosen;  // "name:size", or nullptr for the no-candidate message
    };
    // In the row with ora_12345.trc and ora_01234.trc the digit 5 rules out the first name, so one
    // candidate is left and is taken. With ora_101234.trc and ora_12345.trc nothing is left, which
    // gives the same message as an empty list.
    const std::vector<SelectCase> cases = {
        {{{"test01_ora_2105441.trc", 1}}, "441", nullptr},
        {{{"js122a1_ora_9854.trc", 1}}, "985", nullptr},
        {{{"ora_101234.trc", 1}, {"ora_1234.trc", 2}}, "1234", "ora_1234.trc:2"},
        {{{"ora_12345.trc", 1}, {"ora_01234.trc", 3}}, "1234", "ora_01234.trc:3"},
        {{{"ora_001234.trc", 4}}, "1234", "ora_001234.trc:4"},
        {{{"ora_101234.trc", 1}, {"ora_12345.trc", 2}}, "1234", nullptr},
    };
    for (const SelectCase& c : cases) {
        // nullptr stands for the message of whichever text set is in use, so one row serves both
        // calls.
        EXPECT_EQ(Select(c.list, c.pid, kNfsPidSelectionTexts), c.chosen ? c.chosen : kNfsPidSelectionTexts.noCandidate)
            << "pid " << c.pid;
        EXPECT_EQ(Select(c.list, c.pid, kFtpPidSelectionTexts), c.chosen ? c.chosen : kFtpPidSelectionTexts.noCandidate)
            << "pid " << c.pid;
    }
}

// An offset must fit a signed 32-bit number, so 2147483647 is the last size accepted. An unknown
// size is refused even when the number beside it is small.
TEST(TraceNamingTest, StartOffsetOfTheChosenFile) {
    // Sizes only: a case holding the candidate's name string trips GCC's -O3 uninitialised-use
    // warning on the array.
    struct OffsetCase {
        uint64_t size;
        bool sizeKnown;
        const char* expected;  // the offset, or the message
    };
    // The size 2^32 + 10 would shrink to 10 if it were cut to 32 bits before the test, so it shows
    // that the comparison uses all 64 bits.
    const OffsetCase cases[] = {
        {0, true, "0"},
        {0x7FFFFFFF, true, "2147483647"},
        {0x80000000u, true, kFtpPidSelectionTexts.tooLarge},
        {3000000000u, true, kFtpPidSelectionTexts.tooLarge},
        {(uint64_t{1} << 32) + 10, true, kFtpPidSelectionTexts.tooLarge},
        {10, false, kFtpPidSelectionTexts.sizeUnknown},
    };
    for (const OffsetCase& c : cases) {
        const TraceFileCandidate chosen{"a.trc", c.size, c.sizeKnown};
        std::string got;
        try {
            // The offset becomes text so that it can be compared with the same column that holds
            // the messages.
            got = std::to_string(StartOffsetOf(chosen, kFtpPidSelectionTexts));
        } catch (const exceptions::ExceptionBase& e) {
            EXPECT_EQ(e.GetModule(), "FtpManager");
            EXPECT_EQ(e.GetClass(), "FtpManger");
            EXPECT_EQ(e.GetMethod(), "GetFileList");
            got = e.GetMessage();
        }
        EXPECT_EQ(got, c.expected) << c.size;
    }
}

// The other tests compare against these constants and would pass with any wording, so the wording
// itself is fixed here.
TEST(TraceNamingTest, SelectionTextsOfBothWays) {
    EXPECT_STREQ(kNfsPidSelectionTexts.noCandidate, "NFS did not find a trace file for the session!");
    EXPECT_STREQ(kNfsPidSelectionTexts.noneKept, "NFS did not find a matched trace file for the session!");
    EXPECT_STREQ(kNfsPidSelectionTexts.severalKept,
                 "NFS did not find a unique converted trace file for the session! Check the trace files in the "
                 "user_dump_dest. Clean up if necessary.");
    EXPECT_STREQ(kFtpPidSelectionTexts.noCandidate, "FTP did not find a trace file for the session!");
    EXPECT_STREQ(kFtpPidSelectionTexts.noneKept, "FTP did not find a marched trace file for the session!");
    EXPECT_STREQ(kFtpPidSelectionTexts.severalKept, "FTP did not find a unique converted trace file for the session!");
    // An empty list is the shortest way to a failure that carries the module, class and method
    // belonging to the FTP texts.
    try {
        SelectTraceFileByPid({}, "1", kFtpPidSelectionTexts);
        FAIL();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ(e.GetModule(), "FtpManager");
        EXPECT_EQ(e.GetClass(), "FtpManger");
        EXPECT_EQ(e.GetMethod(), "GetFileList");
    }
}

}  // namespace
