// Locating the traced session's trace file before the traced work runs (validations and
// start-ups), and the statement trace information request that reads it afterwards.

#include "retrieval/ftp_manager.h"
#include "retrieval/nfs_manager.h"
#include "retrieval/utl_manager.h"
#include "service/korvu_trace.h"
#include "service/method_frame.h"
#include "service/sessions.h"
#include "trace/trace_parser.h"

using automation::ToNarrow;
using service::RunMethod;
using service::SetOut;

namespace {

// Kept in retrievalMode_ by the validations and start-ups, and read by the switch in
// MirelGetTraceInfo. A new way of retrieval needs a constant here, a method that sets it and a
// case there.
constexpr int32_t kModeFtp = 1;
constexpr int32_t kModeShare = 2;
constexpr int32_t kModeDatabase = 3;

// A null BSTR is a missing argument; an empty but allocated one is present.
bool AnyMissing(std::initializer_list<BSTR> args) {
    for (BSTR b : args) {
        if (b == nullptr) return true;
    }
    return false;
}

// Refuses the call with its own message, before anything else is done.
HRESULT Refuse(std::string& msg, const char* text) {
    // S_FALSE is a success code, so a SUCCEEDED test does not tell a refusal from a finished call;
    // the text does.
    msg = text;
    return S_FALSE;
}

// The database settings as the methods receive them: the low 32 bits of the module handle, and
// `ver` split into connection kind and call-set mode.
struct DatabaseTarget {
    uint32_t module;
    int32_t kind;
    int32_t mode;
};

// Just the low half of the handle is kept: 0x100000010 becomes 0x10. UtlCallSetFromVer decides how
// ver is split.
DatabaseTarget ToTarget(ULONGLONG oracleHandle, USHORT ver) {
    const UtlCallSet set = UtlCallSetFromVer(ver);
    return {static_cast<uint32_t>(oracleHandle & 0xFFFFFFFFu), set.kind, set.mode};
}

std::string DocumentName(const std::string& traceFileName) {
    // ConvertFilename changes its argument in place, so it works on a copy. The unchanged trace
    // file name is still needed to open the trace later.
    std::string name = traceFileName;
    CKorvuTrace::ConvertFilename(name);
    return name;
}

}  // namespace

// The connection data serve this manager alone and ftpSettings_ is not touched. A later
// MirelGetTraceInfo therefore logs on with whatever FtpSetConnectInfo or MirelFtpTrcStartUp
// stored.
HRESULT CKorvuTrace::FtpValidation(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({hostname, username, password, udump})) {
            return Refuse(text, "hostname/username/password/udump/pid can not be empty or NULL! Check registry setting.");
        }
        // Tested apart from the connection data so that a missing PID gets its own message.
        if (AnyMissing({PID})) return Refuse(text, "PID is empty or NULL!");
        // The session ends with the manager; no Close is sent.
        CFtpManager ftp;
        ftp.SetConnectInfo(ToNarrow(hostname), ToNarrow(username), ToNarrow(password), ToNarrow(udump));
        ftp.SetWorkingDir(workingDir_);
        ftp.Init();
        int32_t size = ftp.GetTraceFileNameFromPID(ToNarrow(PID), traceFileName_);
        // The value returned by the lookup becomes the parser's starting offset: a result of 5000
        // makes MirelGetTraceInfo pass 5000 to Parse.
        traceOffset_ = size;
        // Set last, so a failed logon or lookup leaves the earlier mode standing.
        retrievalMode_ = kModeFtp;
        return S_OK;
    });
}

// Like FtpValidation, this leaves the stored settings alone: the path given here is used for the
// lookup, while MirelGetTraceInfo reads the path kept in nfsSettings_.
HRESULT CKorvuTrace::NfsValidation(BSTR udump, BSTR PID, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({udump})) return Refuse(text, "udump can not be empty or NULL! Check registry setting.");
        if (AnyMissing({PID})) return Refuse(text, "PID is empty or NULL!");
        CNfsManager nfs;
        nfs.SetConnectInfo(ToNarrow(udump));
        nfs.SetWorkingDir(workingDir_);
        int32_t size = nfs.GetTraceFileNameFromPID(ToNarrow(PID), traceFileName_);
        traceOffset_ = size;
        retrievalMode_ = kModeShare;
        return S_OK;
    });
}

// Checks that the database way can be used. The file name is put together from directory, PID and
// session id instead of being looked up, and no offset is recorded, because this way reads by
// marker.
HRESULT CKorvuTrace::UtlValidation(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                                   BSTR udump, BSTR sid, BSTR PID, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({username, password, dsn, udump, sid})) {
            return Refuse(text, "username/pwd/tns/udump/sid is empty or NULL!");
        }
        if (AnyMissing({PID})) return Refuse(text, "PID is empty or NULL!");
        CUtlManager utl;
        // Set before the connection is tried, unlike the other two validations, so the database
        // mode stays chosen even when a later step fails.
        retrievalMode_ = kModeDatabase;
        DatabaseTarget target = ToTarget(oracleHandle, ver);
        // The manager is given the module and call set first, since Connect works through them.
        utl.AttachSession(target.module, target.kind, target.mode);
        utl.Connect(ToNarrow(username), ToNarrow(password), ToNarrow(dsn));
        // Both checks run before the name is assigned, so if either throws, traceFileName_ keeps
        // its earlier value.
        utl.ValidatePlsqlVersion();
        utl.ValidatePackage();
        traceFileName_ = utl.CreateUtlFileName(ToNarrow(udump), ToNarrow(PID), ToNarrow(sid));
        return S_OK;
    });
}

// Prepares a traced run over FTP: the settings are stored, the trace file and its present offset
// are noted, and the session is closed again. MirelGetTraceInfo opens a new session from the
// stored settings once the work is done.
HRESULT CKorvuTrace::MirelFtpTrcStartUp(BSTR hostname, BSTR username, BSTR password, BSTR udump, BSTR PID,
                                        BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({hostname, username, password, udump})) {
            return Refuse(text, "Hostname/username/password/udump can not be empty! Check registry setting.");
        }
        CFtpManager ftp;
        // Stored before the logon, so the settings are replaced even if the logon then fails.
        ftpSettings_->SetConnectInfo(ToNarrow(hostname), ToNarrow(username), ToNarrow(password), ToNarrow(udump));
        service::WithFtpSession(ftp, [&] {
            ftp.CopyConnectInfo(*ftpSettings_);
            ftp.SetWorkingDir(workingDir_);
            ftp.Init();
            int32_t size = ftp.GetTraceFileNameFromPID(ToNarrow(PID), traceFileName_);
            traceOffset_ = size;
            ftp.Close();
        });
        // The caller receives the converted document name, while the object keeps the trace file's
        // own name.
        SetOut(outputXML, DocumentName(traceFileName_));
        retrievalMode_ = kModeFtp;
        return S_OK;
    });
}

HRESULT CKorvuTrace::MirelNfsTrcStartUp(BSTR udump, BSTR PID, BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({udump, PID})) return Refuse(text, "udump/PID can not be empty! Check registry setting.");
        CNfsManager nfs;
        std::string path = ToNarrow(udump);
        // The path goes to two places: the stored settings, from which MirelGetTraceInfo builds
        // the full file path, and the local manager that does the lookup now.
        nfsSettings_->SetConnectInfo(path);
        nfsSettings_->SetWorkingDir(workingDir_);
        nfs.SetConnectInfo(path);
        nfs.SetWorkingDir(workingDir_);
        int32_t size = nfs.GetTraceFileNameFromPID(ToNarrow(PID), traceFileName_);
        traceOffset_ = size;
        SetOut(outputXML, DocumentName(traceFileName_));
        retrievalMode_ = kModeShare;
        return S_OK;
    });
}

// Prepares a traced run over the database. The connection made here belongs to the local manager;
// the stored settings let MirelGetTraceInfo connect afresh afterwards.
HRESULT CKorvuTrace::MirelUtlTrcStartUp(ULONGLONG oracleHandle, USHORT ver, BSTR username, BSTR password, BSTR dsn,
                                        BSTR udump, BSTR sid, BSTR PID, BSTR marker, BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        if (AnyMissing({username, password, udump})) {
            return Refuse(text, "username/password/udump can not be empty! Check registry setting.");
        }
        CUtlManager utl;
        retrievalMode_ = kModeDatabase;
        DatabaseTarget target = ToTarget(oracleHandle, ver);
        // Module, kind and mode are stored with the logon data, because the later session has to
        // be opened with the same call set.
        utlSettings_->SetConnectInfo(target.module, target.kind, target.mode, ToNarrow(username), ToNarrow(password),
                                     ToNarrow(dsn));
        utlSettings_->SetWorkingDir(workingDir_);
        utl.AttachSession(target.module, target.kind, target.mode);
        utl.Connect(ToNarrow(username), ToNarrow(password), ToNarrow(dsn));
        utl.SetWorkingDir(workingDir_);
        traceFileName_ = utl.CreateUtlFileName(ToNarrow(udump), ToNarrow(PID), ToNarrow(sid));
        SetOut(outputXML, DocumentName(traceFileName_));
        // Takes the place of the offset used by the other two ways: it is handed to the parser
        // together with the file name.
        marker_ = ToNarrow(marker);
        return S_OK;
    });
}

// Reads the trace in the way recorded by the last validation or start-up, then writes the sorted
// document. It depends on the name, the offset or marker, and the stored settings, so one of those
// calls has to come first.
HRESULT CKorvuTrace::MirelGetTraceInfo(BSTR statement_id, BSTR OraVer, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        CTraceParser parser(ToNarrow(statement_id), ToNarrow(OraVer));
        parser.SetWorkingDir(workingDir_);
        // Both managers are made whatever the mode: making the FTP one starts the FTP client, whose
        // failure fails the call on every way.
        CFtpManager ftp;
        CUtlManager utl;
        switch (retrievalMode_) {
            case kModeFtp:
                service::WithFtpSession(ftp, [&] {
                    ftp.CopyConnectInfo(*ftpSettings_);
                    ftp.SetWorkingDir(workingDir_);
                    ftp.Init();
                    // The parser reads through the open session, so it must finish before Close.
                    // If it throws, WithFtpSession ends the session and passes the failure on.
                    parser.Parse(ftp, traceFileName_, traceOffset_);
                    ftp.Close();
                });
                break;
            case kModeShare:
                // A share is read as an ordinary path, so no file-share manager is needed here.
                parser.Parse(ShareTraceFilePath(nfsSettings_->GetTracePath(), traceFileName_), traceOffset_);
                break;
            case kModeDatabase:
                // The settings must be in the manager before OpenSession and
                // ConnectWithStoredInfo, which take no arguments and rely on them.
                utl.CopyConnectInfo(*utlSettings_);
                utl.SetWorkingDir(workingDir_);
                utl.OpenSession();
                utl.ConnectWithStoredInfo();
                parser.Parse(utl, traceFileName_, marker_);
                break;
            default:
                return S_OK;  // no way of retrieval established: nothing to read
        }
        // Reached once one of the three ways has parsed without failing; the default case returns
        // earlier and writes no document.
        parser.CreateSortedXML(traceFileName_);
        return S_OK;
    });
}
