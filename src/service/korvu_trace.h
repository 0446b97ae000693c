#pragma once
// CKorvuTrace: the component's one creatable object. It holds what outlives a single call (working
// directory, retrieval settings, sort options, the incremental parse session, what the start-up
// learned about the traced session) and offers the 25 interface methods. Every method follows one
// message convention: `msg` starts as "OK"; an ExceptionBase becomes its message and S_FALSE;
// failures never travel through the HRESULT. Every [out] BSTR receives a fresh copy the caller
// frees, and `msg` is written last.
//
// All calls on one object arrive on one thread, one at a time; the object takes no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/automation/bstr.h"

class CStreamSource;
class ReadProgress;
class CFtpConnectInfo;
class CNfsConnectInfo;
class CUtlConnectInfo;
class CFtpManager;
class CNfsManager;
class CSortOptions;
class CTraceParser;

// What a host-side parse found, for a host that reports it (see CKorvuTrace::ParseStream).
struct ParseTally {
    uint64_t statements = 0;
    uint64_t calls = 0;  // PARSE, EXEC and FETCH records
    uint64_t waits = 0;
    uint64_t timeDivisor = 0;  // 100: centiseconds, 1000000: microseconds
    uint64_t linesSkipped = 0;  // lines no grammar row matched
};

// Where a host-side parse reads its trace: a stream source the host supplies, or a plain local
// file that the parser reads itself, ahead on threads of its own (as ParseFile does), with
// `progress` (may be null) told how far it has read. The documents are the same either way.
class HostTrace {
public:
    HostTrace(CStreamSource& source) : source_(&source) {}  // NOLINT: a source is a trace
    static HostTrace LocalFile(std::string path, ReadProgress* progress) {
        return HostTrace(std::move(path), progress);
    }
    CStreamSource* source() const { return source_; }  // null for a local file
    const std::string& path() const { return path_; }
    ReadProgress* progress() const { return progress_; }

private:
    HostTrace(std::string path, ReadProgress* progress) : path_(std::move(path)), progress_(progress) {}
    CStreamSource* source_ = nullptr;
    std::string path_;
    ReadProgress* progress_ = nullptr;
};

class CKorvuTrace {
public:
    CKorvuTrace();
    ~CKorvuTrace();
    CKorvuTrace(const CKorvuTrace&) = delete;
    CKorvuTrace& operator=(const CKorvuTrace&) = delete;

    // The interface methods, in interface order.
    HRESULT FtpGetTraceFileList(USHORT listStyle, BSTR* msg);
    HRESULT FtpGetTraceFile(BSTR _fileName, BSTR* msg);
    HRESULT NfsGetTraceFile(BSTR _fileName, BSTR* msg);
    HRESULT FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg);
    HRESULT ParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType, BSTR* outputXML,
                      BSTR* msg);
    HRESULT FtpParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                         BSTR* outputXML, BSTR* msg);
    HRESULT NfsParseFile(BSTR fileName, USHORT parseOption, USHORT isAggregated, USHORT xmlType,
                         BSTR* outputXML, BSTR* msg);
    HRESULT NfsSetConnectInfo(BSTR udump, BSTR* msg);
    HRESULT NfsGetTraceFileList(USHORT listStyle, BSTR* msg);
    HRESULT SetWorkingDir(BSTR wDir, BSTR* msg);
    HRESULT SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg);
    HRESULT FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg);
    HRESULT NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg);
    HRESULT ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg);
    HRESULT FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg);
    HRESULT NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg);
    HRESULT MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID,
                               BSTR* outputXML, BSTR* msg);
    HRESULT MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg);
    HRESULT MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                               BSTR udump, BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML, BSTR* msg);
    HRESULT MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg);
    HRESULT FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* msg);
    HRESULT NfsValidation(BSTR udump, BSTR PID, BSTR* msg);
    HRESULT UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                          BSTR udump, BSTR sid, BSTR PID, BSTR* msg);
    HRESULT FtpGetTraceFileListPID(BSTR PID, BSTR* msg);
    HRESULT NfsGetTraceFileListPID(BSTR PID, BSTR* msg);

    // Beside the interface, for a host in this process that hands the trace over itself as a
    // stream source (the command-line tool reads pipes and compressed traces that way) or names
    // a plain local file (see HostTrace). They follow the interface's message convention. The
    // trace is read from `offset` to its end (a source is opened and closed); the documents go
    // into the working directory under the document names (ConvertFilename) of the names given,
    // which are checked before anything is read.
    //
    // ParseStream: ParseFile's parse (its aggregation, the sort options when set), then the
    // detailed document under detailedName's document name and the aggregated one under
    // summaryName's, each only when its name is not empty, so a host can keep both.
    HRESULT ParseStream(const HostTrace& trace, int32_t offset, USHORT isAggregated, BSTR detailedName,
                        BSTR summaryName, ParseTally* tally, BSTR* msg);
    // MirelGetTraceInfo's parse over the source: the document of the statements whose SQL text
    // holds statement_id (OraVer chooses the time unit), under documentName's document name.
    HRESULT StreamTraceInfo(const HostTrace& trace, int32_t offset, BSTR statement_id, BSTR OraVer,
                            BSTR documentName, ParseTally* tally, BSTR* msg);

    // Trace file name to document name: the three characters after the first '.' become "xml"
    // (DocumentName, as the writers name their documents). Throws ExceptionBase when the name
    // contains neither ".trc" nor ".TRC".
    static void ConvertFilename(std::string& name);

private:
    // Ends an incremental session of any kind: releases its parser and managers.
    void EndIncrementalSession();
    // Whether a parse whose only document is the detailed one (`detailedAlone`) writes it while
    // it reads: when its statements stay in their closing order (no aggregation, no sort
    // options), so they need not all be held at once.
    bool StreamsDetailed(const CTraceParser& parser, bool detailedAlone) const;
    // Before a non-incremental parse: streams its document when xmlType 0 asks for the detailed
    // one alone and StreamsDetailed allows.
    void StreamWhenDetailedOnly(CTraceParser& parser, const std::string& fileName, USHORT xmlType) const;
    // The steps every non-incremental parse ends with: the sort when options are set, then the
    // documents that xmlType asks for (0 detailed, 1 aggregated, 2 both, anything else none),
    // unless the parse wrote them already.
    void FinishParse(CTraceParser& parser, const std::string& fileName, USHORT xmlType) const;
    // The next call of an incremental session: parse with `parse`, write the detailed document of
    // the statements it closed, and answer "MORE" (returning true) while statements remain.
    template <class ParseStep>
    bool ContinueSession(const std::string& fileName, std::string& msg, ParseStep&& parse);

    std::unique_ptr<CFtpConnectInfo> ftpSettings_;
    std::unique_ptr<CNfsConnectInfo> nfsSettings_;
    std::unique_ptr<CUtlConnectInfo> utlSettings_;
    std::unique_ptr<CFtpManager> ftpSession_;
    std::unique_ptr<CNfsManager> nfsSession_;
    std::unique_ptr<CSortOptions> sortOptions_;
    std::unique_ptr<CTraceParser> sessionParser_;
    std::string workingDir_;
    int32_t traceOffset_ = 0;
    std::string traceFileName_;
    int32_t retrievalMode_ = 0;
    std::string marker_;
};
