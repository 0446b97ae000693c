// Interface methods whose work is still to come answer with a plain message until it lands.
#include "service/korvu_trace.h"
#include "service/method_frame.h"

namespace {
// Gives the methods below one shared answer in the usual message convention, so a host handles it
// like any reported failure. A null msg is tolerated, because SetOut checks it.
HRESULT Pending(BSTR* msg) {
    return service::RunMethod(msg, [](std::string& text) {
        text = "Not implemented";
        // S_FALSE counts as success for the SUCCEEDED macro, so a host has to look at the message
        // text to notice that nothing was done.
        return S_FALSE;
    });
}
}  // namespace

HRESULT CKorvuTrace::FtpGetTraceFileList(USHORT, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpGetTraceFile(BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsGetTraceFile(BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpSetConnectInfo(BSTR, BSTR, BSTR, BSTR, BSTR* msg) { return Pending(msg); }
// The unnamed outputXML is not written, so the caller's variable keeps its earlier value; a host
// should initialise it before the call and not free it blindly afterwards.
HRESULT CKorvuTrace::ParseFile(BSTR, USHORT, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpParseFile(BSTR, USHORT, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsParseFile(BSTR, USHORT, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsSetConnectInfo(BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsGetTraceFileList(USHORT, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpGetTraceFilePID(BSTR, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsGetTraceFilePID(BSTR, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
// The answer is not "MORE", so a host that loops while it sees "MORE" stops after one call. No
// session state is created.
HRESULT CKorvuTrace::ParseFileEx(BSTR, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpParseFileEx(BSTR, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsParseFileEx(BSTR, USHORT, USHORT, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::MirelFtpTrcStartUp(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::MirelNfsTrcStartUp(BSTR, BSTR, BSTR*, BSTR* msg) { return Pending(msg); }
// Handle, credentials and marker are ignored: nothing is stored or contacted, and outputXML stays
// as it was.
HRESULT CKorvuTrace::MirelUtlTrcStartUp(ULONGLONG, USHORT, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*,
                                        BSTR* msg) {
    return Pending(msg);
}
HRESULT CKorvuTrace::MirelGetTraceInfo(BSTR, BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::FtpValidation(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsValidation(BSTR, BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::UtlValidation(ULONGLONG, USHORT, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR* msg) {
    return Pending(msg);
}
// The PID is not examined, so an empty or malformed one gets the same answer as a valid one.
HRESULT CKorvuTrace::FtpGetTraceFileListPID(BSTR, BSTR* msg) { return Pending(msg); }
HRESULT CKorvuTrace::NfsGetTraceFileListPID(BSTR, BSTR* msg) { return Pending(msg); }
