/*
 * Describes the interface methods as rows of constant data and turns a call made by number or name
 * into a real call on the object. A caller finds a row with FindMethod or FindMethodByName, places
 * named arguments with FindParam, fills a MethodArgs by position and runs the row's thunk. The
 * thunk reads each argument back by the same position, so a parameter array, the filled slots and
 * the indices in the thunk must agree. Each slot remembers which kind was stored in it, and a
 * disagreement surfaces as std::logic_error instead of a misread value.
 */
#include "service/method_table.h"

#include <stdexcept>

namespace service {

void MethodArgs::SetBstr(size_t i, BSTR value) { Put(i, Kind::Bstr).bstr = value; }
// Shares the 64-bit number field with SetUi8; the kind stored beside it keeps the two widths
// apart, so a UI2 value cannot be read back through Ui8.
void MethodArgs::SetUi2(size_t i, USHORT value) { Put(i, Kind::UI2).number = value; }
void MethodArgs::SetUi8(size_t i, ULONGLONG value) { Put(i, Kind::UI8).number = value; }
// A null pointer is stored like any other and passes the kind check in Out, so the method called
// must cope with it.
void MethodArgs::SetOut(size_t i, BSTR* out) { Put(i, Kind::Out).out = out; }
BSTR MethodArgs::Bstr(size_t i) const { return At(i, Kind::Bstr).bstr; }
// The narrowing loses nothing: a slot of kind UI2 was filled by SetUi2 from a USHORT.
USHORT MethodArgs::Ui2(size_t i) const { return static_cast<USHORT>(At(i, Kind::UI2).number); }
ULONGLONG MethodArgs::Ui8(size_t i) const { return At(i, Kind::UI8).number; }
BSTR* MethodArgs::Out(size_t i) const { return At(i, Kind::Out).out; }

// An unfilled slot has kind None and fails here just like a wrong kind or a position past the end.
// Thunks evaluate their accessors before the method is entered, so this exception arises outside
// RunMethod and reaches whoever invoked the thunk.
const MethodArgs::Slot& MethodArgs::At(size_t i, Kind kind) const {
    if (i >= slots_.size() || slots_[i].kind != kind) throw std::logic_error("argument kind differs from table");
    return slots_[i];
}

// The bound is the fixed slot count, kMaxParams, not the parameter count of the method being
// called. Filling a slot twice keeps the later kind; fields left from the earlier one stay but
// cannot be reached, because At compares the kind first.
MethodArgs::Slot& MethodArgs::Put(size_t i, Kind kind) {
    if (i >= slots_.size()) throw std::logic_error("too many arguments for table");
    slots_[i].kind = kind;
    return slots_[i];
}

namespace {

constexpr ParamType B = ParamType::Bstr;
constexpr ParamType U2 = ParamType::UI2;
constexpr ParamType U8 = ParamType::UI8;
constexpr ParamDir I = ParamDir::In;
constexpr ParamDir O = ParamDir::Out;

// Array order is the contract: an entry's index is the slot its thunk reads. Here listStyle is
// slot 0 and msg slot 1. One array may serve several rows, so a change to it affects each thunk
// that uses it.
const ParamInfo kListStyle[] = {{"listStyle", U2, I}, {"msg", B, O}};
const ParamInfo kFileName[] = {{"_fileName", B, I}, {"msg", B, O}};
const ParamInfo kFtpConnect[] = {
    {"hostname", B, I}, {"username", B, I}, {"password", B, I}, {"udump", B, I}, {"msg", B, O}};
const ParamInfo kParse[] = {{"fileName", B, I},     {"parseOption", U2, I}, {"isAggregated", U2, I},
                            {"xmlType", U2, I},     {"outputXML", B, O},    {"msg", B, O}};
const ParamInfo kUdump[] = {{"udump", B, I}, {"msg", B, O}};
const ParamInfo kWorkingDir[] = {{"wDir", B, I}, {"msg", B, O}};
const ParamInfo kSort[] = {{"prs", U2, I}, {"exe", U2, I}, {"fch", U2, I}, {"key", U2, I}, {"msg", B, O}};
const ParamInfo kFilePid[] = {{"PID", B, I}, {"contents", U2, I}, {"fname", B, O}, {"msg", B, O}};
const ParamInfo kParseEx[] = {
    {"fileName", B, I}, {"count", U2, I}, {"flag", U2, I}, {"outputXML", B, O}, {"msg", B, O}};
const ParamInfo kFtpStartUp[] = {{"hostname", B, I}, {"username", B, I}, {"password", B, I}, {"udump", B, I},
                                 {"PID", B, I},      {"outputXML", B, O}, {"msg", B, O}};
const ParamInfo kNfsStartUp[] = {{"udump", B, I}, {"PID", B, I}, {"outputXML", B, O}, {"msg", B, O}};
// The longest list, with 11 entries, exactly kMaxParams. Adding a parameter here means raising
// that constant, or Put throws for slot 11.
const ParamInfo kUtlStartUp[] = {{"oracleHandle", U8, I}, {"ver", U2, I},  {"username", B, I},
                                 {"password", B, I},      {"dsn", B, I},   {"udump", B, I},
                                 {"sid", B, I},           {"PID", B, I},   {"marker", B, I},
                                 {"outputXML", B, O},     {"msg", B, O}};
const ParamInfo kTraceInfo[] = {{"statement_id", B, I}, {"OraVer", B, I}, {"msg", B, O}};
const ParamInfo kFtpValidation[] = {
    {"hostname", B, I}, {"username", B, I}, {"password", B, I}, {"udump", B, I}, {"PID", B, I}, {"msg", B, O}};
const ParamInfo kNfsValidation[] = {{"udump", B, I}, {"PID", B, I}, {"msg", B, O}};
// Matches kUtlStartUp through PID, but has no marker or outputXML, so msg sits in slot 8 rather
// than 10.
const ParamInfo kUtlValidation[] = {{"oracleHandle", U8, I}, {"ver", U2, I}, {"username", B, I},
                                    {"password", B, I},      {"dsn", B, I},  {"udump", B, I},
                                    {"sid", B, I},           {"PID", B, I},  {"msg", B, O}};
const ParamInfo kPid[] = {{"PID", B, I}, {"msg", B, O}};

template <size_t N>
constexpr size_t Count(const ParamInfo (&)[N]) { return N; }

// Takes pointer and count from the same array. The count has to be deduced here, while the name
// still denotes an array; MethodInfo keeps just a pointer, from which the length cannot be
// recovered.
#define KORVU_PARAMS(p) p, Count(p)

using T = IKorvuTrace;
using A = MethodArgs;

// Rows follow interface order, not DISPID order: the first three ids are 4, 5 and 3, and 23 comes
// before 22. Id 16 is unassigned. Callers may hold on to ids, so a new row needs a fresh one and
// existing ids must stay. Keep the row count equal to kMethodCount: a surplus row fails to
// compile, but a missing one becomes a zeroed entry whose null name SameName would dereference.
const std::array<MethodInfo, kMethodCount> kMethods = {{
    {"FtpGetTraceFileList", 4, "method FtpGetTraceFileList", KORVU_PARAMS(kListStyle),
     [](T& t, const A& a) { return t.FtpGetTraceFileList(a.Ui2(0), a.Out(1)); }},
    {"FtpGetTraceFile", 5, "method FtpGetTraceFileContent", KORVU_PARAMS(kFileName),
     [](T& t, const A& a) { return t.FtpGetTraceFile(a.Bstr(0), a.Out(1)); }},
    {"NfsGetTraceFile", 3, "method NfsGetTraceFileContent", KORVU_PARAMS(kFileName),
     [](T& t, const A& a) { return t.NfsGetTraceFile(a.Bstr(0), a.Out(1)); }},
    {"FtpSetConnectInfo", 6, "method FtpSetConnectInfo", KORVU_PARAMS(kFtpConnect),
     [](T& t, const A& a) { return t.FtpSetConnectInfo(a.Bstr(0), a.Bstr(1), a.Bstr(2), a.Bstr(3), a.Out(4)); }},
    {"ParseFile", 7, "method ParseFile", KORVU_PARAMS(kParse),
     [](T& t, const A& a) { return t.ParseFile(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Ui2(3), a.Out(4), a.Out(5)); }},
    {"FtpParseFile", 8, "method FtpParseFile", KORVU_PARAMS(kParse),
     [](T& t, const A& a) { return t.FtpParseFile(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Ui2(3), a.Out(4), a.Out(5)); }},
    {"NfsParseFile", 9, "method NfsParseFile", KORVU_PARAMS(kParse),
     [](T& t, const A& a) { return t.NfsParseFile(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Ui2(3), a.Out(4), a.Out(5)); }},
    {"NfsSetConnectInfo", 10, "method NfsSetConnectInfo", KORVU_PARAMS(kUdump),
     [](T& t, const A& a) { return t.NfsSetConnectInfo(a.Bstr(0), a.Out(1)); }},
    {"NfsGetTraceFileList", 11, "method NfsGetTraceFileList", KORVU_PARAMS(kListStyle),
     [](T& t, const A& a) { return t.NfsGetTraceFileList(a.Ui2(0), a.Out(1)); }},
    {"SetWorkingDir", 12, "method SetWorkingDir", KORVU_PARAMS(kWorkingDir),
     [](T& t, const A& a) { return t.SetWorkingDir(a.Bstr(0), a.Out(1)); }},
    {"SetSortOption", 13, "method SetSortOption", KORVU_PARAMS(kSort),
     [](T& t, const A& a) { return t.SetSortOption(a.Ui2(0), a.Ui2(1), a.Ui2(2), a.Ui2(3), a.Out(4)); }},
    {"FtpGetTraceFilePID", 14, "method FtpGetTraceFilePID", KORVU_PARAMS(kFilePid),
     [](T& t, const A& a) { return t.FtpGetTraceFilePID(a.Bstr(0), a.Ui2(1), a.Out(2), a.Out(3)); }},
    {"NfsGetTraceFilePID", 15, "method NfsGetTraceFilePID", KORVU_PARAMS(kFilePid),
     [](T& t, const A& a) { return t.NfsGetTraceFilePID(a.Bstr(0), a.Ui2(1), a.Out(2), a.Out(3)); }},
    {"ParseFileEx", 17, "method ParseFileEx", KORVU_PARAMS(kParseEx),
     [](T& t, const A& a) { return t.ParseFileEx(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Out(3), a.Out(4)); }},
    {"FtpParseFileEx", 18, "method FtpParseFileEx", KORVU_PARAMS(kParseEx),
     [](T& t, const A& a) { return t.FtpParseFileEx(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Out(3), a.Out(4)); }},
    {"NfsParseFileEx", 19, "method NfsParseFileEx", KORVU_PARAMS(kParseEx),
     [](T& t, const A& a) { return t.NfsParseFileEx(a.Bstr(0), a.Ui2(1), a.Ui2(2), a.Out(3), a.Out(4)); }},
    {"MirelFtpTrcStartUp", 20, "method MirelFtpTrcStartUp", KORVU_PARAMS(kFtpStartUp),
     [](T& t, const A& a) {
         return t.MirelFtpTrcStartUp(a.Bstr(0), a.Bstr(1), a.Bstr(2), a.Bstr(3), a.Bstr(4), a.Out(5), a.Out(6));
     }},
    {"MirelNfsTrcStartUp", 21, "method MirelNfsTrcStartUp", KORVU_PARAMS(kNfsStartUp),
     [](T& t, const A& a) { return t.MirelNfsTrcStartUp(a.Bstr(0), a.Bstr(1), a.Out(2), a.Out(3)); }},
    {"MirelUtlTrcStartUp", 23, "method MirelUtlTrcStartUp", KORVU_PARAMS(kUtlStartUp),
     [](T& t, const A& a) {
         // The handle is read with Ui8 because its entry is U8; reading slot 0 with Ui2 would
         // throw.
         return t.MirelUtlTrcStartUp(a.Ui8(0), a.Ui2(1), a.Bstr(2), a.Bstr(3), a.Bstr(4), a.Bstr(5), a.Bstr(6),
                                     a.Bstr(7), a.Bstr(8), a.Out(9), a.Out(10));
     }},
    {"MirelGetTraceInfo", 22, "method MirelGetTraceInfo", KORVU_PARAMS(kTraceInfo),
     [](T& t, const A& a) { return t.MirelGetTraceInfo(a.Bstr(0), a.Bstr(1), a.Out(2)); }},
    {"FtpValidation", 24, "method FtpValidation", KORVU_PARAMS(kFtpValidation),
     [](T& t, const A& a) {
         return t.FtpValidation(a.Bstr(0), a.Bstr(1), a.Bstr(2), a.Bstr(3), a.Bstr(4), a.Out(5));
     }},
    {"NfsValidation", 25, "method NfsValidation", KORVU_PARAMS(kNfsValidation),
     [](T& t, const A& a) { return t.NfsValidation(a.Bstr(0), a.Bstr(1), a.Out(2)); }},
    {"UtlValidation", 26, "method UtlValidation", KORVU_PARAMS(kUtlValidation),
     [](T& t, const A& a) {
         return t.UtlValidation(a.Ui8(0), a.Ui2(1), a.Bstr(2), a.Bstr(3), a.Bstr(4), a.Bstr(5), a.Bstr(6),
                                a.Bstr(7), a.Out(8));
     }},
    {"FtpGetTraceFileListPID", 27, "method FtpGetTraceFileListPID", KORVU_PARAMS(kPid),
     [](T& t, const A& a) { return t.FtpGetTraceFileListPID(a.Bstr(0), a.Out(1)); }},
    {"NfsGetTraceFileListPID", 28, "method NfsGetTraceFileListPID", KORVU_PARAMS(kPid),
     [](T& t, const A& a) { return t.NfsGetTraceFileListPID(a.Bstr(0), a.Out(1)); }},
}};

#undef KORVU_PARAMS

// Folds A to Z alone, independent of locale; other characters, accented letters included, must
// match exactly.
OLECHAR FoldChar(OLECHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<OLECHAR>(c - u'A' + u'a') : c; }

}  // namespace

bool SameName(const char* ours, const OLECHAR* theirs) {
    if (!theirs) return false;
    size_t i = 0;
    for (; ours[i]; ++i) {
        // Going through unsigned char keeps a char above 127 from being sign-extended. When the
        // caller's name is shorter, its terminating NUL differs from our character and the loop
        // returns before reading past it.
        if (FoldChar(static_cast<OLECHAR>(static_cast<unsigned char>(ours[i]))) != FoldChar(theirs[i])) return false;
    }
    // Rejects a longer name that merely begins with ours: for "ParseFile" against "ParseFileEx"
    // the loop ends at i = 9, where the caller's name still has 'E'.
    return theirs[i] == 0;
}

const std::array<MethodInfo, kMethodCount>& Methods() { return kMethods; }

// The result points into the static table, so it stays valid and must not be freed. An unassigned
// id such as 16 gives null.
const MethodInfo* FindMethod(DISPID id) {
    for (const auto& m : kMethods) {
        if (m.dispid == id) return &m;
    }
    return nullptr;
}

const MethodInfo* FindMethodByName(const OLECHAR* name) {
    for (const auto& m : kMethods) {
        if (SameName(m.name, name)) return &m;
    }
    return nullptr;
}

// The position returned is also the slot number for MethodArgs: "MSG" in ParseFile's list gives 5.
// A null name matches nothing and gives -1.
int FindParam(const MethodInfo& method, const OLECHAR* name) {
    for (size_t i = 0; i < method.paramCount; ++i) {
        if (SameName(method.params[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace service
