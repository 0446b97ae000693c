/*
 * Gives a CKorvuTrace its COM face: creation, reference counting, type information and two ways to
 * call it. An early-bound call enters a table function, which runs the method of impl_ inside
 * Guard. A late-bound call goes from GetIDsOfNames to Invoke and DispatchInvoke, which calls back
 * into the same table functions on this object. The object lives until Release brings its count to
 * 0.
 */
#include "service/korvu_object.h"

#include "service/component_ids.h"
#include "service/dispatcher.h"
#include "service/type_info.h"

namespace service {

// *object is cleared before anything can fail, so a caller finds null there when creation itself
// throws.
HRESULT CreateKorvuObject(ModuleLockCount& locks, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The allocation and the constructor run inside Guard too, so an exception from either comes
    // back as an HRESULT.
    return Guard([&] {
        auto* created = new KorvuObject(locks);
        // The count starts at 1. If riid is supported, QueryInterface makes it 2 and Release
        // brings it back to 1, the caller's. If not, Release takes it from 1 to 0 and the object
        // deletes itself, with *object already null.
        HRESULT hr = created->QueryInterface(riid, object);
        created->Release();  // the interface asked for holds the one reference, or nothing does
        return hr;
    });
}

// COM identity requires that a query for IID_IUnknown give the same pointer every time, whichever
// interface it is made through, so that branch must stay fixed to one base.
HRESULT KorvuObject::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown, IDispatch and IKorvuTrace form one inheritance chain, so one pointer serves all
    // three. The casts matter: each base has its own function table, and storing plain `this` in a
    // void* would skip the adjustment to the right one.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kInterfaceId) {
        *object = static_cast<IKorvuTrace*>(this);
    } else if (riid == IID_IProvideClassInfo) {
        *object = static_cast<IProvideClassInfo*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The new reference belongs to the caller, who must release it.
    AddRef();
    return S_OK;
}

// fetch_add returns the value before the addition, hence the + 1.
ULONG KorvuObject::AddRef() { return refs_.fetch_add(1) + 1; }

// The result is kept in a local because no member may be read after the delete. The decrement is
// atomic, so just one thread can see 0 and destroy the object.
ULONG KorvuObject::Release() {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// The one type information is that of the interface, found at index 0 in GetTypeInfo.
HRESULT KorvuObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

// The locale is ignored. *info is nulled before the index check, so a bad index leaves no stale
// pointer with the caller.
HRESULT KorvuObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return CreateTypeInfo(TypeInfoKind::Interface, lock_.count(), info);
}

// riid is reserved in IDispatch and has to be IID_NULL, here as in Invoke.
HRESULT KorvuObject::GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return Guard([&] { return DispatchIdsOfNames(names, count, ids); });
}

HRESULT KorvuObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excepInfo, UINT* argErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // No Guard stands around this call, so DispatchInvoke must let no exception out. Passing *this
    // sends the call through the table functions below, with their guards.
    return DispatchInvoke(*this, id, flags, params, result, excepInfo, argErr);
}

// Describes the coclass, where GetTypeInfo describes the interface.
HRESULT KorvuObject::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return CreateTypeInfo(TypeInfoKind::Class, lock_.count(), info);
}

// S_FALSE is also a success code, so callers have to compare with S_OK; SUCCEEDED would accept
// both answers.
HRESULT KorvuObject::InterfaceSupportsErrorInfo(REFIID riid) { return riid == kInterfaceId ? S_OK : S_FALSE; }

// This and the forwarders below pass arguments on untouched, null pointers included, and return
// what the method returned unless Guard catches an exception. The lambdas capture by reference,
// which holds because Guard runs them before it returns.
HRESULT KorvuObject::FtpGetTraceFileList(USHORT listStyle, BSTR* msg) {
    return Guard([&] { return impl_.FtpGetTraceFileList(listStyle, msg); });
}
HRESULT KorvuObject::FtpGetTraceFile(BSTR _fileName, BSTR* msg) {
    return Guard([&] { return impl_.FtpGetTraceFile(_fileName, msg); });
}
HRESULT KorvuObject::NfsGetTraceFile(BSTR _fileName, BSTR* msg) {
    return Guard([&] { return impl_.NfsGetTraceFile(_fileName, msg); });
}
HRESULT KorvuObject::FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg) {
    return Guard([&] { return impl_.FtpSetConnectInfo(hostname, username, password, udump, msg); });
}
HRESULT KorvuObject::ParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                               BSTR* msg) {
    return Guard([&] { return impl_.ParseFile(fileName, parseOption, isAggregated, xmlType, outputXML, msg); });
}
HRESULT KorvuObject::FtpParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                                  BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.FtpParseFile(fileName, parseOption, isAggregated, xmlType, outputXML, msg); });
}
HRESULT KorvuObject::NfsParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                                  BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.NfsParseFile(fileName, parseOption, isAggregated, xmlType, outputXML, msg); });
}
HRESULT KorvuObject::NfsSetConnectInfo(BSTR udump, BSTR* msg) {
    return Guard([&] { return impl_.NfsSetConnectInfo(udump, msg); });
}
HRESULT KorvuObject::NfsGetTraceFileList(USHORT listStyle, BSTR* msg) {
    return Guard([&] { return impl_.NfsGetTraceFileList(listStyle, msg); });
}
HRESULT KorvuObject::SetWorkingDir(BSTR wDir, BSTR* msg) {
    return Guard([&] { return impl_.SetWorkingDir(wDir, msg); });
}
HRESULT KorvuObject::SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg) {
    return Guard([&] { return impl_.SetSortOption(prs, exe, fch, key, msg); });
}
// fname comes before msg. Both are BSTR*, so swapping them would still compile and give the caller
// each text in the wrong place.
HRESULT KorvuObject::FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) {
    return Guard([&] { return impl_.FtpGetTraceFilePID(PID, contents, fname, msg); });
}
HRESULT KorvuObject::NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) {
    return Guard([&] { return impl_.NfsGetTraceFilePID(PID, contents, fname, msg); });
}
HRESULT KorvuObject::ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.ParseFileEx(fileName, count, flag, outputXML, msg); });
}
HRESULT KorvuObject::FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.FtpParseFileEx(fileName, count, flag, outputXML, msg); });
}
HRESULT KorvuObject::NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.NfsParseFileEx(fileName, count, flag, outputXML, msg); });
}
HRESULT KorvuObject::MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID,
                                        BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.MirelFtpTrcStartUp(hostname, username, password, udump, PID, outputXML, msg); });
}
HRESULT KorvuObject::MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg) {
    return Guard([&] { return impl_.MirelNfsTrcStartUp(udump, PID, outputXML, msg); });
}
// Seven BSTR inputs stand in a row here, so an exchanged pair compiles without a warning; keep the
// order equal to that of IKorvuTrace and the method table.
HRESULT KorvuObject::MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                                        BSTR udump, BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML, BSTR* msg) {
    return Guard([&] {
        return impl_.MirelUtlTrcStartUp(oracleHandle, ver, username, password, dsn, udump, sid, PID, marker, outputXML,
                                        msg);
    });
}
HRESULT KorvuObject::MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg) {
    return Guard([&] { return impl_.MirelGetTraceInfo(statement_id, OraVer, msg); });
}
HRESULT KorvuObject::FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* msg) {
    return Guard([&] { return impl_.FtpValidation(hostname, username, password, udump, PID, msg); });
}
HRESULT KorvuObject::NfsValidation(BSTR udump, BSTR PID, BSTR* msg) {
    return Guard([&] { return impl_.NfsValidation(udump, PID, msg); });
}
// Takes the inputs of MirelUtlTrcStartUp without marker, and has msg as its one output.
HRESULT KorvuObject::UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                                   BSTR udump, BSTR sid, BSTR PID, BSTR* msg) {
    return Guard([&] { return impl_.UtlValidation(oracleHandle, ver, username, password, dsn, udump, sid, PID, msg); });
}
HRESULT KorvuObject::FtpGetTraceFileListPID(BSTR PID, BSTR* msg) {
    return Guard([&] { return impl_.FtpGetTraceFileListPID(PID, msg); });
}
HRESULT KorvuObject::NfsGetTraceFileListPID(BSTR PID, BSTR* msg) {
    return Guard([&] { return impl_.NfsGetTraceFileListPID(PID, msg); });
}
}  // namespace service
