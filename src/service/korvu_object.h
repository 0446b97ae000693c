/*
 * Declares the reference-counted object that clients hold, and the function that makes it. Clients
 * reach it through interface pointers, obtained first from CreateKorvuObject and then from
 * QueryInterface. All of these share one count and one CKorvuTrace, so a setting made through one
 * pointer is seen through the others.
 */
#pragma once
// The COM object of the component: one CKorvuTrace behind IKorvuTrace (dual), IDispatch,
// IProvideClassInfo and ISupportErrorInfo. Every table function forwards to the CKorvuTrace method
// of the same name; no C++ exception leaves any of them.

#include <atomic>

#include "service/com_support.h"
#include "service/ikorvu_trace.h"
#include "service/korvu_trace.h"

namespace service {

// Creates a CKorvuTrace object and returns its interface riid (with one reference) in *object.
HRESULT CreateKorvuObject(ModuleLockCount& locks, REFIID riid, void** object);

// Three interface bases mean three function tables and three IUnknown bases; the single AddRef,
// Release and QueryInterface here override those of all three. The class is final, so `delete
// this` in Release needs no virtual destructor.
class KorvuObject final : public IKorvuTrace, public IProvideClassInfo, public ISupportErrorInfo {
public:
    // The lock count is taken by reference and belongs to the caller.
    explicit KorvuObject(ModuleLockCount& locks) : lock_(locks) {}
    // A copy would duplicate the reference count and the state behind it, while clients hold
    // pointers to one particular object.
    KorvuObject(const KorvuObject&) = delete;
    KorvuObject& operator=(const KorvuObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override;
    // Late-bound entry to the methods below; id is a DISPID from the method table, as
    // GetIDsOfNames returns it.
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // The signatures from here on repeat IKorvuTrace. With override, a mismatch fails to compile
    // instead of leaving a slot unfilled.
    HRESULT FtpGetTraceFileList(USHORT listStyle, BSTR* msg) override;
    HRESULT FtpGetTraceFile(BSTR _fileName, BSTR* msg) override;
    HRESULT NfsGetTraceFile(BSTR _fileName, BSTR* msg) override;
    HRESULT FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg) override;
    HRESULT ParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                      BSTR* msg) override;
    HRESULT FtpParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                         BSTR* msg) override;
    HRESULT NfsParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                         BSTR* msg) override;
    HRESULT NfsSetConnectInfo(BSTR udump, BSTR* msg) override;
    HRESULT NfsGetTraceFileList(USHORT listStyle, BSTR* msg) override;
    HRESULT SetWorkingDir(BSTR wDir, BSTR* msg) override;
    HRESULT SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg) override;
    HRESULT FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) override;
    HRESULT NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) override;
    HRESULT ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override;
    HRESULT FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override;
    HRESULT NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) override;
    HRESULT MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* outputXML,
                               BSTR* msg) override;
    HRESULT MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg) override;
    HRESULT MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn, BSTR udump,
                               BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML, BSTR* msg) override;
    HRESULT MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg) override;
    HRESULT FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* msg) override;
    HRESULT NfsValidation(BSTR udump, BSTR PID, BSTR* msg) override;
    HRESULT UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn, BSTR udump,
                          BSTR sid, BSTR PID, BSTR* msg) override;
    HRESULT FtpGetTraceFileListPID(BSTR PID, BSTR* msg) override;
    HRESULT NfsGetTraceFileListPID(BSTR PID, BSTR* msg) override;

private:
    // Being private, it also rules out objects on the stack or as members, which Release could not
    // delete.
    ~KorvuObject() = default;  // through Release only

    // Declared first, so it is built before impl_ and destroyed after it: the lock covers the
    // whole life of impl_.
    ModuleLock lock_;
    // Starts at 1 for the creator, which CreateKorvuObject gives up with its Release. Being atomic
    // protects the count alone, not the state in impl_.
    std::atomic<ULONG> refs_{1};
    // Held by value, so settings and any open session end with the object.
    CKorvuTrace impl_;
};

}  // namespace service
