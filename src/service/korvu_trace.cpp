/*
 * Keeps the settings and session of one client and runs local parses. ParseFile checks the name,
 * hands the working directory and sort options to a new parser, and gets its documents in one of
 * two ways: streamed while reading, or created afterwards by FinishParse.
 */
#include "service/korvu_trace.h"

#include <optional>
#include <string>

#include "retrieval/ftp_manager.h"
#include "retrieval/nfs_manager.h"
#include "retrieval/utl_manager.h"
#include "service/method_frame.h"
#include "service/sessions.h"
#include "trace/document/document_name.h"
#include "trace/trace_parser.h"

using automation::ToNarrow;
using service::RunMethod;
using service::SetOut;

// The settings objects exist from the start, so SetWorkingDir can use them unchecked.
CKorvuTrace::CKorvuTrace()
    : ftpSettings_(std::make_unique<CFtpConnectInfo>()),
      nfsSettings_(std::make_unique<CNfsConnectInfo>()),
      utlSettings_(std::make_unique<CUtlConnectInfo>()) {}

CKorvuTrace::~CKorvuTrace() {
    sortOptions_.reset();
    EndIncrementalSession();
}

// Does nothing when no session is open, so the destructor can call it regardless.
void CKorvuTrace::EndIncrementalSession() {
    sessionParser_.reset();
    if (ftpSession_) {
        // Ending a session on a failure or a switch: close what is open, and let a failure to
        // close go, the session is dropped either way.
        try {
            ftpSession_->CloseDataStream();
        } catch (const exceptions::ExceptionBase&) {
        }
        service::CloseQuietly(*ftpSession_);
        ftpSession_.reset();
    }
    nfsSession_.reset();
}

// Changes name in place, or throws and leaves it as it was when the trace extension is absent.
void CKorvuTrace::ConvertFilename(std::string& name) {
    if (!HasTraceExtension(name)) {
        throw exceptions::ExceptionBase("KorvuTrace", "ConvertFilename", "ConvertFilename",
                                        "Filename does not contain '.trc' !");
    }
    // The name the writers write to, so the name returned and the document agree.
    name = DocumentName(name);
}

HRESULT CKorvuTrace::SetWorkingDir(BSTR wDir, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        workingDir_ = ToNarrow(wDir);
        ftpSettings_->SetWorkingDir(workingDir_);
        nfsSettings_->SetWorkingDir(workingDir_);
        return S_OK;
    });
}

HRESULT CKorvuTrace::SetSortOption(USHORT prs, USHORT exe, USHORT fch, USHORT key, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        sortOptions_ = std::make_unique<CSortOptions>(prs > 0, exe > 0, fch > 0, key);
        return S_OK;
    });
}

// Sorting and aggregation need the statements gathered before writing, so either one rules out
// streaming.
bool CKorvuTrace::StreamsDetailed(const CTraceParser& parser, bool detailedAlone) const {
    return detailedAlone && !parser.IsAggregate() && !sortOptions_;
}

void CKorvuTrace::StreamWhenDetailedOnly(CTraceParser& parser, const std::string& fileName, USHORT xmlType) const {
    if (StreamsDetailed(parser, xmlType == 0)) parser.StreamDetailedDocument(fileName);
}

// Repeats the test of StreamWhenDetailedOnly; xmlType and the sort options must be unchanged since
// then, or the document would be written twice or not at all.
void CKorvuTrace::FinishParse(CTraceParser& parser, const std::string& fileName, USHORT xmlType) const {
    if (StreamsDetailed(parser, xmlType == 0)) return;  // written during the parse
    if (sortOptions_) parser.Sort();
    const std::optional<std::string> name(fileName);
    // xmlType 2 fills both names, 1 just the second; a value above 2 fills neither.
    parser.CreateDocuments(xmlType == 0 || xmlType == 2 ? name : std::nullopt,
                           xmlType == 1 || xmlType == 2 ? name : std::nullopt);
}

HRESULT CKorvuTrace::ParseFile(BSTR fileName, USHORT /*parseOption: accepted, not used*/, USHORT isAggregated,
                               USHORT xmlType, BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        CTraceParser parser(sortOptions_.get(), isAggregated > 0);
        std::string name = ToNarrow(fileName);
        // The copy becomes the document name for the caller, while name still points to the trace
        // to read.
        std::string documentName = name;
        ConvertFilename(documentName);
        SetOut(outputXML, documentName);
        parser.SetWorkingDir(workingDir_);
        // Has to precede Parse, which does the writing when streaming is on.
        StreamWhenDetailedOnly(parser, name, xmlType);
        parser.Parse(name, traceOffset_);
        FinishParse(parser, name, xmlType);
        return S_OK;
    });
}
