#include "service/korvu_trace.h"

#include "retrieval/ftp_manager.h"
#include "retrieval/nfs_manager.h"
#include "retrieval/utl_manager.h"
#include "service/method_frame.h"
#include "trace/trace_parser.h"

using automation::ToNarrow;
using service::RunMethod;
using service::SetOut;

CKorvuTrace::CKorvuTrace()
    : ftpSettings_(std::make_unique<CFtpConnectInfo>()),
      nfsSettings_(std::make_unique<CNfsConnectInfo>()),
      utlSettings_(std::make_unique<CUtlConnectInfo>()) {}

CKorvuTrace::~CKorvuTrace() {
    sortOptions_.reset();
    EndIncrementalSession();
}

void CKorvuTrace::EndIncrementalSession() {
    sessionParser_.reset();
    ftpSession_.reset();  // its destructor closes an open data stream and the connection first
    nfsSession_.reset();
}

void CKorvuTrace::ConvertFilename(std::string& name) {
    if (name.find(".trc") == std::string::npos && name.find(".TRC") == std::string::npos) {
        throw exceptions::ExceptionBase("KorvuTrace", "ConvertFilename", "ConvertFilename",
                                        "Filename does not contain '.trc' !");
    }
    size_t dot = name.find('.');
    // The text holds ".trc" after this dot, so three characters follow it.
    name.replace(dot + 1, 3, "xml");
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
