/*
 * Declares the calls through which a client sets up connections, fetches or lists trace files and
 * parses them. Each method returns an HRESULT and has a BSTR* msg as its last parameter, for the
 * message text. Settings given in one call, such as the working directory or the sort options, are
 * kept by the object and apply to later parses, so they must be set first.
 */
#pragma once
// IKorvuTrace: the component's dual interface. After the seven functions of IDispatch its table holds
// the 25 methods in this order; the order and the DISPIDs (see method_table.h) are the contract with
// existing callers.

#include "platform/automation/interfaces.h"

// There is no virtual destructor, since it would add entries to the function table; objects are
// freed through Release. Counting from 0, FtpGetTraceFileList is slot 7 and NfsGetTraceFileListPID
// slot 31, and a method put in between would shift all after it.
struct IKorvuTrace : IDispatch {
    virtual HRESULT FtpGetTraceFileList(USHORT listStyle, BSTR* msg) = 0;
    virtual HRESULT FtpGetTraceFile(BSTR _fileName, BSTR* msg) = 0;
    virtual HRESULT NfsGetTraceFile(BSTR _fileName, BSTR* msg) = 0;
    virtual HRESULT FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg) = 0;
    // outputXML receives the document's name, not its text. xmlType 0 asks for the detailed
    // document, 1 for the summary and 2 for both.
    virtual HRESULT ParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                              BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT FtpParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                                 BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT NfsParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                                 BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT NfsSetConnectInfo(BSTR udump, BSTR* msg) = 0;
    virtual HRESULT NfsGetTraceFileList(USHORT listStyle, BSTR* msg) = 0;
    virtual HRESULT SetWorkingDir(BSTR wDir, BSTR* msg) = 0;
    // prs, exe and fch count as on when above 0. Even a call with all zeros sets sort options,
    // which stops detailed documents from being streamed.
    virtual HRESULT SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg) = 0;
    virtual HRESULT FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) = 0;
    virtual HRESULT NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) = 0;
    virtual HRESULT ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID,
                                       BSTR* outputXML, BSTR* msg) = 0;
    virtual HRESULT MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg) = 0;
    // oracleHandle travels as a 64-bit integer, so late-bound callers can pass it as an integer or
    // decimal text.
    virtual HRESULT MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password,
                                       BSTR dsn, BSTR udump, BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML,
                                       BSTR* msg) = 0;
    virtual HRESULT MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg) = 0;
    virtual HRESULT FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID,
                                  BSTR* msg) = 0;
    virtual HRESULT NfsValidation(BSTR udump, BSTR PID, BSTR* msg) = 0;
    virtual HRESULT UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                                  BSTR udump, BSTR sid, BSTR PID, BSTR* msg) = 0;
    virtual HRESULT FtpGetTraceFileListPID(BSTR PID, BSTR* msg) = 0;
    virtual HRESULT NfsGetTraceFileListPID(BSTR PID, BSTR* msg) = 0;
};
