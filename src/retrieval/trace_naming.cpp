/*
 * Composes the file names a server process's trace may have and picks that process's file out of a
 * directory listing. For the listing, the FTP and file-share managers collect candidates, pass
 * them to SelectTraceFileByPid and hand its choice to StartOffsetOf; the text set they supply
 * makes each failure carry their own module name and wording. For the names, a rule number selects
 * a row of a table, and Compose fills the row's placeholders through Render. Nothing is remembered
 * between calls.
 */
#include "retrieval/trace_naming.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "exceptions/exceptions.h"

// Entries are matched to the fields by position alone. All are string literals, so two swapped
// entries would still compile and report the wrong failure.
const PidSelectionTexts kNfsPidSelectionTexts = {
    "NfsManager",
    "NfsManger::GetTraceFileList",
    "FindFirstFile",
    "NFS did not find a trace file for the session!",
    "NFS did not find a matched trace file for the session!",
    "NFS did not find a unique converted trace file for the session! Check the trace files in the "
    "user_dump_dest. Clean up if necessary.",
    "NFS could not read the size of the trace file for the session!",
    "NFS found a trace file of 2 GiB or more for the session, which is not supported by this version!",
};

const PidSelectionTexts kFtpPidSelectionTexts = {
    "FtpManager",
    "FtpManger",
    "GetFileList",
    "FTP did not find a trace file for the session!",
    "FTP did not find a marched trace file for the session!",
    "FTP did not find a unique converted trace file for the session!",
    "FTP could not read the size of the trace file for the session!",
    "FTP found a trace file of 2 GiB or more for the session, which is not supported by this version!",
};

namespace {

// Both the width ConvertPID2TraceFilename pads to and the longest PID it accepts. The "%05" in
// Render is written out separately and does not follow this constant.
constexpr size_t kPaddedPidWidth = 5;

// What fills one placeholder of a candidate pattern.
enum class Part {
    PidText,        // the PID as given
    PidNumber,      // the PID read as a number, no padding
    PidNumber5,     // the PID read as a number, at least five digits, zero-padded
    PidStripped,    // the PID text without its leading '0' characters
    Instance,       // the instance name as given
    Flipped,        // the instance name with its case flipped
    Host,           // the host name
};

// A pattern with "{}" placeholders, filled in order.
struct Rule {
    const char* pattern;
    // Parts are taken from the left, one for each "{}". Compose indexes them without a check, so a
    // pattern may hold at most three placeholders; surplus parts are never rendered, and the
    // tables fill them by repeating the last one used.
    Part first;
    Part second;
    Part third;  // only the VMS rules use a third part
};

// General rules n = 1..7: on Windows servers, and on every other platform.
constexpr Rule kWindowsRules[kTraceFileNameRuleCount] = {
    {"ora{}.trc", Part::PidNumber5, Part::PidNumber5, Part::PidNumber5},
    {"{}_ora{}.trc", Part::Instance, Part::PidText, Part::PidText},
    {"ora_{}_{}.trc", Part::Instance, Part::PidText, Part::PidText},
    {"{}_ora{}.trc", Part::Flipped, Part::PidText, Part::PidText},
    {"ora_{}_{}.trc", Part::PidText, Part::Flipped, Part::Flipped},
    {"{}.trc", Part::PidNumber, Part::PidNumber, Part::PidNumber},
    {"{}_ora_{}.trc", Part::Instance, Part::PidStripped, Part::PidStripped},
};

// A row's position is its rule number, so reordering rows changes what callers get for n. With PID
// "00123" and instance "orcl", rule 2 gives "orcl_ora_00123.trc", rule 4 "ORCL_ora_00123.trc",
// rule 6 "123.trc" and rule 7 "orcl_ora_123.trc". For a PID without leading zeros, rules 2 and 7
// give the same name.
constexpr Rule kOtherRules[kTraceFileNameRuleCount] = {
    {"ora_{}.trc", Part::PidText, Part::PidText, Part::PidText},
    {"{}_ora_{}.trc", Part::Instance, Part::PidText, Part::PidText},
    {"ora_{}_{}.trc", Part::Instance, Part::PidText, Part::PidText},
    {"{}_ora_{}.trc", Part::Flipped, Part::PidText, Part::PidText},
    {"ora_{}_{}.trc", Part::PidText, Part::Flipped, Part::Flipped},
    {"{}.trc", Part::PidNumber, Part::PidNumber, Part::PidNumber},
    {"{}_ora_{}.trc", Part::Instance, Part::PidStripped, Part::PidStripped},
};

constexpr Rule kVmsRules[kVmsTraceFileNameRuleCount] = {
    {"{}_{}_fg_srv_{}.trc", Part::Host, Part::PidText, Part::Instance},
    {"{}_{}_bg_srv_{}.trc", Part::Host, Part::PidText, Part::Instance},
    {"{}_{}_fg_oracle_{}.trc", Part::Host, Part::PidText, Part::Instance},
    {"{}_{}_bg_oracle_{}.trc", Part::Host, Part::PidText, Part::Instance},
};

// The PID text read as a decimal number the way atol does on the servers' 32-bit long:
// leading blanks, an optional sign, digits up to the first non-digit; 0 without digits;
// values beyond the 32-bit range are clamped to it.
int32_t PidNumber(const std::string& pid) {
    size_t i = 0;
    while (i < pid.size() && (pid[i] == ' ' || (pid[i] >= '\t' && pid[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < pid.size() && (pid[i] == '+' || pid[i] == '-')) negative = pid[i++] == '-';
    int64_t value = 0;
    // The negative limit is 2147483648, one more than the positive one, so that INT32_MIN itself
    // can be reached. The 64-bit type holds it before the sign is applied.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < pid.size() && pid[i] >= '0' && pid[i] <= '9'; ++i) {
        value = value * 10 + (pid[i] - '0');
        // Clamping at every digit keeps the next multiplication small: value never exceeds
        // 21474836489, however many digits follow.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// The first character decides the direction for the whole name; letters are not swapped one by
// one. "Orcl" and "ORCL" both give "orcl", while "orcl" and "oRCL" give "ORCL". A name starting
// with a digit goes to upper case.
std::string FlipCase(const std::string& name) {
    std::string flipped = name;
    const bool toLower = !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
    for (char& c : flipped) {
        if (toLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!toLower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return flipped;
}

// Holds references only, so the strings must outlive it; it is meant to last for one Compose call.
struct Inputs {
    const std::string& pid;
    const std::string& instance;
    const std::string& host;
};

std::string Render(Part part, const Inputs& in) {
    char number[24];
    switch (part) {
        case Part::PidText: return in.pid;
        case Part::PidNumber:
            std::snprintf(number, sizeof number, "%" PRId32, PidNumber(in.pid));
            return number;
        case Part::PidNumber5:
            // The width is a minimum and counts a minus sign: "123" gives "00123", "1234567" stays
            // whole and "-42" gives "-0042".
            std::snprintf(number, sizeof number, "%05" PRId32, PidNumber(in.pid));
            return number;
        // For an empty or all-zero PID the search returns npos, which substr would answer with an
        // exception; the min turns it into the length, and the result is empty.
        case Part::PidStripped: return in.pid.substr(std::min(in.pid.find_first_not_of('0'), in.pid.size()));
        case Part::Instance: return in.instance;
        case Part::Flipped: return FlipCase(in.instance);
        case Part::Host: return in.host;
    }
    return std::string();
}

std::string Compose(const Rule& rule, const Inputs& in, const char* method) {
    const Part parts[] = {rule.first, rule.second, rule.third};
    std::string name;
    size_t next = 0;
    for (const char* p = rule.pattern; *p != '\0'; ++p) {
        // Only the pattern is scanned, so braces inside an inserted instance or host name stay as
        // they are. Reading p[1] meets the terminator at worst.
        if (p[0] == '{' && p[1] == '}') {
            name += Render(parts[next++], in);
            ++p;
        } else {
            name += *p;
        }
    }
    // The name must fit the retrieval ways' 256-character buffers; a cut name would name
    // another file, so it is refused.
    if (name.size() > kMaxTraceFileNameLength) {
        throw exceptions::ExceptionBase("UtlManager", "CUtlManager", method,
                                        "UTL trace file name candidate is longer than 255 characters!");
    }
    return name;
}

}  // namespace

std::string ConvertPID2TraceFilename(const std::string& pid) {
    if (pid.size() > kPaddedPidWidth) {
        throw exceptions::ExceptionBase("KorvuTrace", "ConvertPID2TraceFilename", "ConvertPID2TraceFilename",
                                        "The digits of PID is more than 5, which is not supported by this version!");
    }
    // The length check above also keeps this unsigned subtraction from wrapping. "42" becomes
    // "00042"; the characters are not checked to be digits.
    return std::string(kPaddedPidWidth - pid.size(), '0') + pid;
}

bool IsBareFileName(const std::string& name) {
    // The explicit length 3 makes the NUL one of the refused characters; without it the set would
    // end before the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// For PID "123", "orcl_ora_00123.trc" matches because the zeros before it count as padding, but
// "ora_1234.trc" and "ora_90123.trc" do not. A rejected occurrence moves the search on by one
// character, so "ora1234_123.trc" still matches at its second "123".
bool HoldsPid(const std::string& name, const std::string& pid) {
    if (pid.empty()) return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t at = name.find(pid); at != std::string::npos; at = name.find(pid, at + 1)) {
        const size_t end = at + pid.size();
        if (isDigit(pid.back()) && end < name.size() && isDigit(name[end])) continue;
        size_t lead = at;
        if (isDigit(pid.front())) {
            while (lead > 0 && name[lead - 1] == '0') --lead;
            if (lead > 0 && isDigit(name[lead - 1])) continue;
        }
        return true;
    }
    return false;
}

TraceFileCandidate SelectTraceFileByPid(const std::vector<TraceFileCandidate>& all, const std::string& pid,
                                        const PidSelectionTexts& texts) {
    // A name in which the PID is part of a longer number belongs to another process.
    std::vector<const TraceFileCandidate*> candidates;
    for (const TraceFileCandidate& candidate : all) {
        if (HoldsPid(candidate.name, pid)) candidates.push_back(&candidate);
    }
    if (candidates.empty()) {
        throw exceptions::ExceptionBase(texts.module, texts.className, texts.method, texts.noCandidate);
    }
    // A single candidate is accepted without the padded form, so "orcl_ora_123.trc" alone is
    // enough for PID "123".
    if (candidates.size() == 1) return *candidates.front();

    // Among several candidates the five-character form decides: for "123", "orcl_ora_00123.trc"
    // wins over "orcl_ora_123.trc". A longer PID makes this call throw. A PID already five
    // characters long excludes nobody here, so two candidates end in the severalKept failure.
    const std::string padded = ConvertPID2TraceFilename(pid);
    const TraceFileCandidate* kept = nullptr;
    for (const TraceFileCandidate* candidate : candidates) {
        if (candidate->name.find(padded) == std::string::npos) continue;
        if (kept != nullptr) {
            throw exceptions::ExceptionBase(texts.module, texts.className, texts.method, texts.severalKept);
        }
        kept = candidate;
    }
    if (kept == nullptr) {
        throw exceptions::ExceptionBase(texts.module, texts.className, texts.method, texts.noneKept);
    }
    return *kept;
}

uint32_t StartOffsetOf(const TraceFileCandidate& chosen, const PidSelectionTexts& texts) {
    // Checked before the size is used: the FTP manager starts a candidate's size at 0, and an
    // unread size must not pass for a real offset of 0.
    if (!chosen.sizeKnown) {
        throw exceptions::ExceptionBase(texts.module, texts.className, texts.method, texts.sizeUnknown);
    }
    // A wrapped or negative offset would start a later parse at the wrong place.
    if (chosen.size > kMaxStartOffset) {
        throw exceptions::ExceptionBase(texts.module, texts.className, texts.method, texts.tooLarge);
    }
    return static_cast<uint32_t>(chosen.size);
}

std::string MakeTraceFileName(int32_t n, const std::string& pid, const std::string& instanceName,
                              int32_t platformCode) {
    // Rule numbers start at 1. One out of range gives an empty name, whereas an over-long name
    // throws.
    if (n < 1 || n > kTraceFileNameRuleCount) return std::string();
    const Rule* rules = platformCode == kPlatformWindows ? kWindowsRules : kOtherRules;
    // Neither general table uses Part::Host; this only gives the reference in Inputs something to
    // bind to.
    const std::string noHost;
    return Compose(rules[n - 1], Inputs{pid, instanceName, noHost}, "MakeTraceFileName");
}

std::string MakeVmsTraceFileName(int32_t n, const std::string& pid, const std::string& instanceName,
                                 const std::string& hostName) {
    if (n < 1 || n > kVmsTraceFileNameRuleCount) return std::string();
    // The PID goes in as given, without padding: host "node", PID "42" and instance "db" give
    // "node_42_fg_srv_db.trc" for rule 1.
    return Compose(kVmsRules[n - 1], Inputs{pid, instanceName, hostName}, "MakeVmsTraceFileName");
}
