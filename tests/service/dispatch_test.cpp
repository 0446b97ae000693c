// Late-bound calls through the method table: every row reaches its own slot of the function table
// with its arguments, and Invoke checks and converts arguments as automation callers expect.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "service/component_ids.h"
#include "service/dispatcher.h"
#include "service/method_table.h"

using automation::BstrHolder;
using automation::ToBstr;
using automation::ToNarrow;

namespace {

// Records each call as "Name(arg,...)" and writes "outN" into the N-th [out] parameter.
class RecordingTrace final : public IKorvuTrace {
public:
    // One recorded parameter. A null out pointer marks an input, so Record knows which entries it
    // may write through.
    struct Arg {
        std::string text;
        BSTR* out = nullptr;
    };
    // Quotes keep the cases apart: a null pointer gives null, an empty string gives '' and the
    // text null gives 'null'.
    static Arg In(BSTR b) { return {b ? "'" + ToNarrow(b) + "'" : std::string("null")}; }
    // The parameter's C++ type picks the overload, so a USHORT and a ULONGLONG are each written in
    // decimal at full width.
    static Arg In(USHORT n) { return {std::to_string(n)}; }
    static Arg In(ULONGLONG n) { return {std::to_string(n)}; }
    static Arg Out(BSTR* out) { return {"out", out}; }

    // Every interface method funnels through here. Two inputs a and 1 followed by two outs give
    // Name('a',1,out,out), and the outs receive out0 and out1.
    HRESULT Record(const char* name, std::vector<Arg> args) {
        // Thrown before last is touched, so a throwing call leaves the previous record in place.
        if (throwOnCall) throw std::runtime_error("escaped");
        last = name;
        last += "(";
        int outs = 0;
        for (size_t i = 0; i < args.size(); ++i) {
            last += (i ? "," : "") + args[i].text;
            // The number counts [out] parameters, not positions, so the first one is out0 wherever
            // it stands. The new string then belongs to the caller.
            if (args[i].out && writeOuts) *args[i].out = ToBstr("out" + std::to_string(outs++));
        }
        last += ")";
        // Outs are filled even when result is a failure code, which the test of failing methods
        // needs in order to find text in msg.
        return result;
    }

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Recorders live on the stack, so the count is a constant and Release never deletes. The tests
    // call service::DispatchInvoke directly rather than this object's own Invoke.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    // Each override from here on records its own name and its arguments in declared order. The
    // name has to equal the one in the method table, because the slot test compares the two, and a
    // row wired to the wrong slot shows up as a different name.
    HRESULT FtpGetTraceFileList(USHORT listStyle, BSTR* msg) override {
        return Record("FtpGetTraceFileList", {In(listStyle), Out(msg)});
    }
    HRESULT FtpGetTraceFile(BSTR _fileName, BSTR* msg) override {
        return Record("FtpGetTraceFile", {In(_fileName), Out(msg)});
    }
    HRESULT NfsGetTraceFile(BSTR _fileName, BSTR* msg) override {
        return Record("NfsGetTraceFile", {In(_fileName), Out(msg)});
    }
    HRESULT FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg) override {
        return Record("FtpSetConnectInfo", {In(hostname), In(username), In(password), In(udump), Out(msg)});
    }
    HRESULT ParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                      BSTR* msg) override {
        return Record("ParseFile",
                      {In(fileName), In(parseOption), In(isAggregated), In(xmlType), Out(outputXML), Out(msg)});
    }
    HRESULT FtpParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                         BSTR* msg) override {
        return Record("FtpParseFile",
                      {In(fileName), In(parseOption), In(isAggregated), In(xmlType), Out(outputXML), Out(msg)});
    }
    HRESULT NfsParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                         BSTR* msg) override {
        return Record("NfsParseFile",
                      {In(fileName), In(parseOption), In(isAggregated), In(xmlType), Out(outputXML), Out(msg)});
    }
    HRESULT NfsSetConnectInfo(BSTR udump, BSTR* msg) override {
        return Record("NfsSetConnectInfo", {In(udump), Out(msg)});
    }
    HRESULT NfsGetTraceFileList(USHORT listStyle, BSTR* msg) override {
        return Record("NfsGetTraceFileList", {In(listStyle), Out(msg)});
    }
    HRESULT SetWorkingDir(BSTR wDir, BSTR* msg) override { return Record("SetWorkingDir", {In(wDir), Out(msg)}); }
    HRESULT SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg) override {
        return Record("SetSortOption", {In(prs), In(exe), In(fch), In(key), Out(msg)});
    }
    HRESULT FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) override {
        return Record("FtpGetTraceFilePID", {In(PID), In(contents), Out(fname), Out(msg)});
    }
    HRESULT NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) override {
        return Record("NfsGetTraceFilePID", {In(PID), In(contents), Out(fname), Out(msg)});
    }
    HRESULT ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override {
        return Record("ParseFileEx", {In(fileName), In(count), In(flag), Out(outputXML), Out(msg)});
    }
    HRESULT FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override {
        return Record("FtpParseFileEx", {In(fileName), In(count), In(flag), Out(outputXML), Out(msg)});
    }
    HRESULT NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override {
        return Record("NfsParseFileEx", {In(fileName), In(count), In(flag), Out(outputXML), Out(msg)});
    }
    HRESULT MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* outputXML,
                               BSTR* msg) override {
        return Record("MirelFtpTrcStartUp",
                      {In(hostname), In(username), In(password), In(udump), In(PID), Out(outputXML), Out(msg)});
    }
    HRESULT MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg) override {
        return Record("MirelNfsTrcStartUp", {In(udump), In(PID), Out(outputXML), Out(msg)});
    }
    // With eleven parameters this is the longest signature. Only this method and UtlValidation
    // take a 64-bit handle, so these two exercise the VT_UI8 path.
    HRESULT MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn, BSTR udump,
                               BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML, BSTR* msg) override {
        return Record("MirelUtlTrcStartUp", {In(oracleHandle), In(ver), In(username), In(password), In(dsn), In(udump),
                                             In(sid), In(PID), In(marker), Out(outputXML), Out(msg)});
    }
    HRESULT MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg) override {
        return Record("MirelGetTraceInfo", {In(statement_id), In(OraVer), Out(msg)});
    }
    HRESULT FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* msg) override {
        return Record("FtpValidation", {In(hostname), In(username), In(password), In(udump), In(PID), Out(msg)});
    }
    HRESULT NfsValidation(BSTR udump, BSTR PID, BSTR* msg) override {
        return Record("NfsValidation", {In(udump), In(PID), Out(msg)});
    }
    HRESULT UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn, BSTR udump,
                          BSTR sid, BSTR PID, BSTR* msg) override {
        return Record("UtlValidation", {In(oracleHandle), In(ver), In(username), In(password), In(dsn), In(udump),
                                        In(sid), In(PID), Out(msg)});
    }
    HRESULT FtpGetTraceFileListPID(BSTR PID, BSTR* msg) override {
        return Record("FtpGetTraceFileListPID", {In(PID), Out(msg)});
    }
    HRESULT NfsGetTraceFileListPID(BSTR PID, BSTR* msg) override {
        return Record("NfsGetTraceFileListPID", {In(PID), Out(msg)});
    }
    // Stays empty until a call gets through, so tests compare it with an empty string to prove
    // that a rejected call never reached the method.
    std::string last;
    HRESULT result = S_OK;
    bool writeOuts = true;
    bool throwOnCall = false;
};

// Arguments for one call, in parameter order; handed to Invoke last first.
class Args {
public:
    // Clearing a by-reference VARIANT does not free the string it points to, so the out strings
    // are released separately. SysFreeString accepts the null left in an unwritten slot.
    ~Args() {
        for (auto& v : values_) automation::VariantClear(&v);
        for (BSTR b : outs_) SysFreeString(b);
    }
    Args& Text(const std::string& text) {
        VARIANT v;
        automation::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = ToBstr(text);
        // Inserting at the front reverses the order: Text("x").Out() puts the out slot in
        // rgvarg[0] and x in rgvarg[1]. Tests can therefore add arguments in parameter order.
        values_.insert(values_.begin(), v);
        return *this;
    }
    // Always stores through the 64-bit member, whatever vt says. Narrower members share the low
    // bytes on a little-endian machine, so -1 with VT_I2 still reads as -1.
    Args& Number(VARTYPE vt, LONGLONG n) {
        VARIANT v;
        automation::VariantInit(&v);
        v.vt = vt;
        v.llVal = n;
        values_.insert(values_.begin(), v);
        return *this;
    }
    // Copies the VARIANT shallowly, and the destructor clears it, so whatever the argument owns is
    // handed over to this object.
    Args& Raw(const VARIANT& v) {
        values_.insert(values_.begin(), v);
        return *this;
    }
    Args& Out() {
        outs_.reserve(kMaxOuts);  // slots are handed out by address
        outs_.push_back(nullptr);
        VARIANT v;
        automation::VariantInit(&v);
        v.vt = VT_BSTR | VT_BYREF;
        // The callee writes straight into outs_, which is where OutText and the destructor look
        // for the string.
        v.pbstrVal = &outs_.back();
        values_.insert(values_.begin(), v);
        return *this;
    }
    // The result borrows the storage of values_, so it is valid only until another argument is
    // added or this object goes away. No named arguments are set; tests that need them fill in
    // those fields themselves.
    DISPPARAMS Params() { return {values_.data(), nullptr, static_cast<UINT>(values_.size()), 0}; }
    // Counts outs in the order they were added, not in the reversed rgvarg order, so index 0 is
    // the first [out] parameter.
    std::string OutText(size_t i) const { return outs_[i] ? ToNarrow(outs_[i]) : "<null>"; }

private:
    // Upper limit on Out() calls for one Args. One more would make the vector reallocate and leave
    // the earlier pbstrVal pointers dangling.
    static constexpr size_t kMaxOuts = 4;
    std::vector<VARIANT> values_;
    std::vector<BSTR> outs_;
};

// Supplies a result VARIANT and an argErr target on every call. Tests that want null for these,
// other flags or named arguments call DispatchInvoke themselves.
HRESULT Call(IKorvuTrace& target, DISPID id, Args& args, UINT* argErr = nullptr, EXCEPINFO* excep = nullptr) {
    DISPPARAMS params = args.Params();
    VARIANT result;
    automation::VariantInit(&result);
    UINT ignored = 0;
    return service::DispatchInvoke(target, id, DISPATCH_METHOD, &params, &result, excep, argErr ? argErr : &ignored);
}

}  // namespace

TEST(MethodTable, InterfaceOrderDispidsAndHelpStrings) {
    const auto& methods = service::Methods();
    // Listed in interface order, which is not DISPID order: MirelUtlTrcStartUp with 23 stands
    // before MirelGetTraceInfo with 22. The loop compares by index, so a new method has to be
    // inserted at its place here too.
    const std::pair<const char*, DISPID> expected[] = {
        {"FtpGetTraceFileList", 4},    {"FtpGetTraceFile", 5},     {"NfsGetTraceFile", 3},
        {"FtpSetConnectInfo", 6},      {"ParseFile", 7},           {"FtpParseFile", 8},
        {"NfsParseFile", 9},           {"NfsSetConnectInfo", 10},  {"NfsGetTraceFileList", 11},
        {"SetWorkingDir", 12},         {"SetSortOption", 13},      {"FtpGetTraceFilePID", 14},
        {"NfsGetTraceFilePID", 15},    {"ParseFileEx", 17},        {"FtpParseFileEx", 18},
        {"NfsParseFileEx", 19},        {"MirelFtpTrcStartUp", 20}, {"MirelNfsTrcStartUp", 21},
        {"MirelUtlTrcStartUp", 23},    {"MirelGetTraceInfo", 22},  {"FtpValidation", 24},
        {"NfsValidation", 25},         {"UtlValidation", 26},      {"FtpGetTraceFileListPID", 27},
        {"NfsGetTraceFileListPID", 28}};
    // Fatal on purpose, since the loop below indexes expected by the table's size and would
    // otherwise run past its end.
    ASSERT_EQ(methods.size(), 25u);
    for (size_t i = 0; i < methods.size(); ++i) {
        EXPECT_STREQ(methods[i].name, expected[i].first);
        EXPECT_EQ(methods[i].dispid, expected[i].second) << methods[i].name;
        std::string help = std::string("method ") + methods[i].name;
        // These two help strings end in Content although the method names do not, so they are the
        // exceptions to the name rule.
        if (help == "method FtpGetTraceFile") help = "method FtpGetTraceFileContent";
        if (help == "method NfsGetTraceFile") help = "method NfsGetTraceFileContent";
        EXPECT_EQ(methods[i].help, help);
        // Whatever else a method takes, its last parameter is msg.
        EXPECT_STREQ(methods[i].params[methods[i].paramCount - 1].name, "msg");
        // Compares addresses: the lookup has to return the table's own row and not a copy.
        EXPECT_EQ(service::FindMethod(expected[i].second), &methods[i]);
    }
    // 16 is the gap between NfsGetTraceFilePID with 15 and ParseFileEx with 17, and the lookup
    // must give null for it.
    EXPECT_EQ(service::FindMethod(16), nullptr);
}

// Each row's arguments reach the method of the same name, in order, and its [out] values come back.
TEST(Dispatch, EveryMethodReachesItsSlotWithItsArguments) {
    RecordingTrace trace;
    // Arguments are built from the table itself, so a new row is covered without editing this
    // test. Values depend on position, so swapped arguments change the text: SetSortOption is
    // expected as SetSortOption(100,101,102,103,out).
    for (const auto& m : service::Methods()) {
        Args args;
        std::string expected = std::string(m.name) + "(";
        size_t outs = 0;
        for (size_t i = 0; i < m.paramCount; ++i) {
            const service::ParamInfo& p = m.params[i];
            expected += i ? "," : "";
            if (p.dir == service::ParamDir::Out) {
                args.Out();
                expected += "out";
                ++outs;
            } else if (p.type == service::ParamType::Bstr) {
                args.Text(p.name);
                expected += std::string("'") + p.name + "'";
            } else if (p.type == service::ParamType::UI2) {
                args.Number(VT_UI2, static_cast<LONGLONG>(100 + i));
                expected += std::to_string(100 + i);
            } else {
                // The handle is parameter 0, so its value is 0x7000000000000000. Its low 32 bits
                // are all zero, so cutting it to 32 bits anywhere on the way would record 0.
                args.Number(VT_UI8, static_cast<LONGLONG>(0x7000000000000000 + i));
                expected += std::to_string(0x7000000000000000ull + i);
            }
        }
        expected += ")";
        EXPECT_EQ(Call(trace, m.dispid, args), S_OK) << m.name;
        EXPECT_EQ(trace.last, expected);
        // Where a method has two outs, this also proves they were not swapped: the first must hold
        // out0 and the second out1.
        for (size_t o = 0; o < outs; ++o) EXPECT_EQ(args.OutText(o), "out" + std::to_string(o)) << m.name;
    }
}

TEST(Dispatch, IdsOfNamesIgnoreCaseAndNameParameters) {
    std::u16string method = u"parsefile", param1 = u"XMLTYPE", param2 = u"msg", bad = u"nope";
    // The first name is the method and the rest are parameters of that method, so the order of
    // this array matters.
    OLECHAR* names[] = {&method[0], &param1[0], &param2[0], &bad[0]};
    DISPID ids[4] = {};
    EXPECT_EQ(service::DispatchIdsOfNames(names, 3, ids), S_OK);
    EXPECT_EQ(ids[0], 7);
    // Parameter ids are zero-based positions. In ParseFile, xmlType is the fourth parameter, hence
    // 3, and msg is the sixth, hence 5.
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], 5);
    // One unknown name fails the whole call, yet the names that do resolve still get their ids and
    // only the bad one is set to DISPID_UNKNOWN.
    EXPECT_EQ(service::DispatchIdsOfNames(names, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
    OLECHAR* unknown[] = {&bad[0]};
    EXPECT_EQ(service::DispatchIdsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // A name that is only the start of ParseFile must not match it.
    std::u16string prefix = u"ParseFil";
    OLECHAR* partial[] = {&prefix[0]};
    EXPECT_EQ(service::DispatchIdsOfNames(partial, 1, ids), DISP_E_UNKNOWNNAME);
}

// SetSortOption(prs, exe, fch, key, msg) with one argument varied: what Invoke makes of it.
TEST(Dispatch, ConvertsNumbersAndRejectsWhatDoesNotFit) {
    struct Case {
        VARTYPE vt;
        LONGLONG value;
        const char* text;  // used for VT_BSTR
        HRESULT hr;
        const char* key;  // what the method received
    };
    // The target is an unsigned 16-bit number, so 65535 fits and 65536 does not, and -1 must be
    // refused rather than wrap to 65535. Text that is a number but too large counts as overflow,
    // while 4x and empty text are type mismatches.
    const Case cases[] = {
        {VT_UI2, 65535, nullptr, S_OK, "65535"},
        {VT_I4, 7, nullptr, S_OK, "7"},
        {VT_UI1, 200, nullptr, S_OK, "200"},
        {VT_I8, 12, nullptr, S_OK, "12"},
        {VT_BSTR, 0, "42", S_OK, "42"},
        {VT_I4, 65536, nullptr, DISP_E_OVERFLOW, nullptr},
        {VT_I2, -1, nullptr, DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, 0, "99999", DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, 0, "4x", DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, 0, "", DISP_E_TYPEMISMATCH, nullptr},
        {VT_NULL, 0, nullptr, DISP_E_TYPEMISMATCH, nullptr},
        {VT_EMPTY, 0, nullptr, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps last empty, so a rejected case cannot pass or fail on
        // the previous case's record.
        RecordingTrace trace;
        Args args;
        args.Number(VT_UI2, 1).Number(VT_UI2, 0).Number(VT_UI2, 1);
        if (c.vt == VT_BSTR) {
            args.Text(c.text);
        } else {
            args.Number(c.vt, c.value);
        }
        args.Out();
        // A starting value no valid index here can equal, so the later check for 1 proves that the
        // callee wrote it.
        UINT argErr = 99;
        EXPECT_EQ(Call(trace, 13, args, &argErr), c.hr) << c.vt << " " << c.value;
        if (c.key) {
            EXPECT_EQ(trace.last, std::string("SetSortOption(1,0,1,") + c.key + ",out)");
        } else {
            EXPECT_EQ(argErr, 1u);  // key is the second entry of rgvarg
            EXPECT_EQ(trace.last, "");
            EXPECT_EQ(args.OutText(0), "<null>");
        }
    }
}

TEST(Dispatch, FollowsReferencesAndFillsVariantOuts) {
    RecordingTrace trace;
    BstrHolder dir("C:\\traces");
    // A by-reference VARIANT needs the address of a BSTR variable. dir still owns the string, so
    // nothing in this chain may be cleared.
    BSTR dirValue = dir.get();
    VARIANT inner;
    automation::VariantInit(&inner);
    inner.vt = VT_BSTR | VT_BYREF;
    inner.pbstrVal = &dirValue;
    VARIANT byVariant;
    automation::VariantInit(&byVariant);
    // The input is two references deep: byVariant points to inner, and inner points to dirValue.
    // Both have to be followed to reach the text.
    byVariant.vt = VT_VARIANT | VT_BYREF;
    byVariant.pvarVal = &inner;

    VARIANT outTarget;
    automation::VariantInit(&outTarget);
    // Starts as a number so that the change to VT_BSTR after the call is visible.
    outTarget.vt = VT_I4;
    outTarget.lVal = 5;
    VARIANT outRef;
    automation::VariantInit(&outRef);
    outRef.vt = VT_VARIANT | VT_BYREF;
    outRef.pvarVal = &outTarget;

    VARIANT rg[2] = {outRef, byVariant};
    DISPPARAMS params{rg, nullptr, 2, 0};
    // The combined flags cover callers that cannot tell a method call from a property read. The
    // three null pointers show that the result, exception and argument-error targets are optional.
    EXPECT_EQ(
        service::DispatchInvoke(trace, 12, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(trace.last, "SetWorkingDir('C:\\traces',out)");
    ASSERT_EQ(outTarget.vt, VT_BSTR);
    EXPECT_EQ(ToNarrow(outTarget.bstrVal), "out0");
    // The written string now belongs to this test and must be freed before outTarget is reused as
    // a number.
    automation::VariantClear(&outTarget);

    // A result the method did not write leaves the caller's VARIANT alone; VT_EMPTY is a null string.
    trace.writeOuts = false;
    outTarget.vt = VT_I4;
    outTarget.lVal = 5;
    VARIANT empty;
    automation::VariantInit(&empty);
    // outRef still points to outTarget, so the same target is offered again and must keep its
    // VT_I4 value of 5.
    VARIANT rg2[2] = {outRef, empty};
    DISPPARAMS params2{rg2, nullptr, 2, 0};
    EXPECT_EQ(service::DispatchInvoke(trace, 12, DISPATCH_METHOD, &params2, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(trace.last, "SetWorkingDir(null,out)");
    EXPECT_EQ(outTarget.vt, VT_I4);
    EXPECT_EQ(outTarget.lVal, 5);
}

TEST(Dispatch, NamedArgumentsGoToTheirPositions) {
    RecordingTrace trace;
    Args args;  // positional prs, exe, fch; named key (3) and msg (4) first in rgvarg
    // After the reversal rgvarg holds 4, the out slot, 3, 2, 1. Named arguments come first in that
    // array, so ids 3 and 4 pair with the first two entries, and the remaining three fill
    // positions 0 to 2 from the back.
    args.Number(VT_UI2, 1).Number(VT_UI2, 2).Number(VT_UI2, 3).Out().Number(VT_UI2, 4);
    DISPPARAMS params = args.Params();
    DISPID named[] = {3, 4};
    params.rgdispidNamedArgs = named;
    params.cNamedArgs = 2;
    EXPECT_EQ(service::DispatchInvoke(trace, 13, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(trace.last, "SetSortOption(1,2,3,4,out)");

    DISPID clash[] = {0, 4};  // position 0 is also given positionally
    params.rgdispidNamedArgs = clash;
    UINT argErr = 99;
    EXPECT_EQ(service::DispatchInvoke(trace, 13, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr),
              DISP_E_PARAMNOTFOUND);
    // SetSortOption has five parameters, so 4 is the last valid position and 9 names nothing.
    DISPID outside[] = {3, 9};
    params.rgdispidNamedArgs = outside;
    EXPECT_EQ(service::DispatchInvoke(trace, 13, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr),
              DISP_E_PARAMNOTFOUND);
    // The index refers to rgvarg, where the entry carrying id 9 is the second.
    EXPECT_EQ(argErr, 1u);
}

TEST(Dispatch, RejectsUnknownMembersCountsAndOutKinds) {
    RecordingTrace trace;
    // These two arguments suit SetWorkingDir, which has id 12, so the failures for 16 and 999 can
    // only come from the id.
    Args two;
    two.Text("x").Out();
    EXPECT_EQ(Call(trace, 16, two), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(trace, 999, two), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS params = two.Params();
    EXPECT_EQ(service::DispatchInvoke(trace, 12, 4 /* property put */, &params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // SetSortOption takes five arguments and gets two, so the call is refused on the count before
    // any conversion matters.
    EXPECT_EQ(Call(trace, 13, two), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(service::DispatchInvoke(trace, 12, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

    Args byValueOut;  // [out] passed by value
    byValueOut.Text("x").Text("y");
    UINT argErr = 99;
    EXPECT_EQ(Call(trace, 12, byValueOut, &argErr), DISP_E_TYPEMISMATCH);
    // The by-value y was added last and therefore sits at rgvarg[0].
    EXPECT_EQ(argErr, 0u);
    Args numberForText;
    numberForText.Number(VT_I4, 3).Out();
    // Conversion works one way only: text such as 42 is accepted for a number, but a number is not
    // turned into text.
    EXPECT_EQ(Call(trace, 12, numberForText, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    // One recorder served every call above, so this single check covers them all.
    EXPECT_EQ(trace.last, "");
}

TEST(Dispatch, MethodResultsAndEscapingExceptions) {
    RecordingTrace trace;
    {
        trace.result = S_FALSE;
        Args args;
        args.Text("x").Out();
        // S_FALSE is a success code and passes through unchanged, whereas the failure code in the
        // next block is wrapped.
        EXPECT_EQ(Call(trace, 12, args), S_FALSE);
    }
    {
        trace.result = E_OUTOFMEMORY;
        Args args;
        args.Text("x").Out();
        EXCEPINFO excep{};
        // A failing method is reported as DISP_E_EXCEPTION, with its own code kept in scode and
        // its message in the description.
        EXPECT_EQ(Call(trace, 12, args, nullptr, &excep), DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, E_OUTOFMEMORY);
        EXPECT_EQ(ToNarrow(excep.bstrSource), service::kVersionIndependentProgId);
        EXPECT_EQ(ToNarrow(excep.bstrDescription), "out0");  // what the method wrote to msg
        // The caller owns the strings in EXCEPINFO. The description has to be a copy of msg,
        // because args still reads and later frees its own string after this one is released.
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        EXPECT_EQ(args.OutText(0), "out0");  // still the caller's to free
    }
    {
        trace.throwOnCall = true;
        Args args;
        args.Text("x").Out();
        // The C++ exception stops inside DispatchInvoke and becomes a result code. The recorder
        // still has E_OUTOFMEMORY set from the block above, but it throws before returning that.
        EXPECT_EQ(Call(trace, 12, args), E_UNEXPECTED);
    }
}
