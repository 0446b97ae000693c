#pragma once
// Trace file naming: the padded PID, the choice of one trace file among the names that a
// directory listing returns for a PID, and the candidate names that the database-side search
// tries one after another.

#include <cstdint>
#include <string>
#include <vector>

// Longest candidate or chosen name the retrieval ways can hold (a 256-character buffer).
constexpr size_t kMaxTraceFileNameLength = 255;

// The PID zero-padded to five characters ("1234" -> "01234", "" -> "00000").
// Throws exceptions::ExceptionBase when the PID has more than five characters.
std::string ConvertPID2TraceFilename(const std::string& pid);

// True for a name that can only denote an entry of the directory it is looked up in: not
// empty, not "." or "..", and without '/', '\\' or NUL. Names that come from outside (a
// server's listing, a caller's file name) must pass this before they are joined to a directory.
bool IsBareFileName(const std::string& name);

// One name found by a lookup, with its size in bytes when the lookup could learn it.
struct TraceFileCandidate {
    std::string name;
    uint64_t size = 0;
    bool sizeKnown = true;
};

// Who raises the selection failures of one way of retrieval, and with which texts.
struct PidSelectionTexts {
    const char* module;
    const char* className;
    const char* method;
    const char* noCandidate;   // the list is empty
    const char* noneKept;      // two or more, none contains the padded PID
    const char* severalKept;   // two or more contain the padded PID
    const char* sizeUnknown;   // the chosen file's size could not be learnt
    const char* tooLarge;      // the chosen file's size does not fit a start offset
};

extern const PidSelectionTexts kNfsPidSelectionTexts;  // file-share lookup
extern const PidSelectionTexts kFtpPidSelectionTexts;  // FTP lookup

// True when the name holds the PID as a whole number: an occurrence of the PID text that does not
// run on into further digits, with at most '0' digits before it ("ora_01234.trc" holds 1234,
// "ora_101234.trc" and "ora_12345.trc" do not). No name holds an empty PID.
bool HoldsPid(const std::string& name, const std::string& pid);

// Picks the PID's trace file from the candidates (in listing order) that hold the PID: a single
// one is taken as it is; among several, the one whose name contains the padded PID
// (case-sensitive). Throws exceptions::ExceptionBase with the given texts, or
// ConvertPID2TraceFilename's failure.
TraceFileCandidate SelectTraceFileByPid(const std::vector<TraceFileCandidate>& candidates, const std::string& pid,
                                        const PidSelectionTexts& texts);

// Largest size a start offset (signed 32-bit) can hold.
constexpr uint64_t kMaxStartOffset = 0x7FFFFFFF;

// The chosen file's size as the start offset of a later parse. Throws exceptions::ExceptionBase
// with texts.sizeUnknown when the size is not known, texts.tooLarge when it exceeds kMaxStartOffset.
uint32_t StartOffsetOf(const TraceFileCandidate& chosen, const PidSelectionTexts& texts);

// Platform codes of the database server (as the database-side manager reports them).
constexpr int32_t kPlatformOther = 0;
constexpr int32_t kPlatformWindows = 1;
constexpr int32_t kPlatformVms = 2;
constexpr int32_t kPlatformNetWare = 3;

constexpr int32_t kTraceFileNameRuleCount = 7;     // general rules n = 1..7
constexpr int32_t kVmsTraceFileNameRuleCount = 4;  // VMS rules n = 1..4

// Candidate n of the general rules for a PID and instance name on a platform; "" for an n
// outside 1..7. Throws exceptions::ExceptionBase when the name would exceed 255 characters.
std::string MakeTraceFileName(int32_t n, const std::string& pid, const std::string& instanceName,
                              int32_t platformCode);

// Candidate n of the VMS rules; "" for an n outside 1..4. Throws like MakeTraceFileName.
std::string MakeVmsTraceFileName(int32_t n, const std::string& pid, const std::string& instanceName,
                                 const std::string& hostName);
