// Storing the retrieval settings, listing the dump directory, and fetching trace files by name or
// by the server process id of a session.

#include "retrieval/ftp_manager.h"
#include "retrieval/nfs_manager.h"
#include "service/korvu_trace.h"
#include "service/method_frame.h"
#include "service/sessions.h"

using automation::ToNarrow;
using service::RunFtp;
using service::RunMethod;
using service::RunNfs;
using service::SetOut;

namespace {

// Joined after the PID by PidListingPattern: PID "42" gives the pattern "*42.trc".
const char kPidListingSuffix[] = ".trc";

// The pattern of the PID listings: the name must end right after the PID.
std::string PidListingPattern(const std::string& pid) { return "*" + pid + kPidListingSuffix; }

}  // namespace

// Stores the settings without connecting. The FTP methods below hand them to a fresh manager on
// each call, so wrong credentials show up there and not here.
HRESULT CKorvuTrace::FtpSetConnectInfo(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        ftpSettings_->SetConnectInfo(ToNarrow(hostname), ToNarrow(username), ToNarrow(password), ToNarrow(udump));
        return S_OK;
    });
}

// Keeps the trace path for the file-share methods below; the directory is not looked at yet.
HRESULT CKorvuTrace::NfsSetConnectInfo(BSTR udump, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        nfsSettings_->SetConnectInfo(ToNarrow(udump));
        return S_OK;
    });
}

HRESULT CKorvuTrace::FtpGetTraceFileList(USHORT listStyle, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        // The session is opened, used and closed within this one call, so nothing stays connected
        // between two listings.
        RunFtp(*ftpSettings_, workingDir_, [&](CFtpManager& ftp) { ftp.GetFileList(listStyle, "*.trc"); });
        return S_OK;
    });
}

HRESULT CKorvuTrace::FtpGetTraceFileListPID(BSTR PID, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        // The pattern is built before RunFtp starts, so a failure in the conversion happens with
        // no session open. The list style is fixed at 1 here, whereas the general listing takes it
        // from the caller.
        std::string pattern = PidListingPattern(ToNarrow(PID));
        RunFtp(*ftpSettings_, workingDir_, [&](CFtpManager& ftp) { ftp.GetFileList(1, pattern); });
        return S_OK;
    });
}

HRESULT CKorvuTrace::FtpGetTraceFile(BSTR _fileName, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string name = ToNarrow(_fileName);
        RunFtp(*ftpSettings_, workingDir_, [&](CFtpManager& ftp) { ftp.RetrieveFile(name); });
        return S_OK;
    });
}

// With contents 0 the call just finds the name; any other value also fetches the file in the same
// session. Name and offset stay in the object, where MirelGetTraceInfo picks them up later, but
// the retrieval mode is left as it was.
HRESULT CKorvuTrace::FtpGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string pid = ToNarrow(PID);
        RunFtp(*ftpSettings_, workingDir_, [&](CFtpManager& ftp) {
            // Cleared first so that a failing lookup cannot leave the name of an earlier session
            // behind.
            traceFileName_.clear();
            int32_t size = ftp.GetTraceFileNameFromPID(pid, traceFileName_);
            traceOffset_ = size;
            if (contents != 0) ftp.RetrieveFile(traceFileName_);
        });
        // Reached when the whole session has succeeded, Close included; a failure leaves the
        // lambda before the name is handed out.
        SetOut(fname, traceFileName_);
        return S_OK;
    });
}

HRESULT CKorvuTrace::NfsGetTraceFileList(USHORT listStyle, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        // RunNfs has no session to end, so a failure in the manager travels straight out of it.
        RunNfs(*nfsSettings_, workingDir_, [&](CNfsManager& nfs) { nfs.GetTraceFileList(listStyle, "*.trc"); });
        return S_OK;
    });
}

HRESULT CKorvuTrace::NfsGetTraceFileListPID(BSTR PID, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string pattern = PidListingPattern(ToNarrow(PID));
        RunNfs(*nfsSettings_, workingDir_, [&](CNfsManager& nfs) { nfs.GetTraceFileList(1, pattern); });
        return S_OK;
    });
}

HRESULT CKorvuTrace::NfsGetTraceFile(BSTR _fileName, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        // The manager copies into the working directory (the current one when none is set) and
        // reports a failed copy rather than answering "OK".
        std::string name = ToNarrow(_fileName);
        RunNfs(*nfsSettings_, workingDir_, [&](CNfsManager& nfs) { nfs.CopyTraceFile(name); });
        return S_OK;
    });
}

// The file-share counterpart of FtpGetTraceFilePID: the same two members are filled, and a nonzero
// contents copies the file after the lookup has supplied its name.
HRESULT CKorvuTrace::NfsGetTraceFilePID(BSTR PID, USHORT contents, BSTR* fname, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string pid = ToNarrow(PID);
        RunNfs(*nfsSettings_, workingDir_, [&](CNfsManager& nfs) {
            traceOffset_ = static_cast<int32_t>(nfs.GetTraceFileNameFromPID(pid, traceFileName_));
            if (contents != 0) nfs.CopyTraceFile(traceFileName_);
        });
        SetOut(fname, traceFileName_);
        return S_OK;
    });
}
