// The parse family besides ParseFile: the FTP and file-share variants, and the three incremental
// methods that deliver a trace a number of statements per call.

#include "retrieval/ftp_manager.h"
#include "retrieval/nfs_manager.h"
#include "service/korvu_trace.h"
#include "service/method_frame.h"
#include "service/sessions.h"
#include "trace/trace_parser.h"

using automation::ToNarrow;
using service::RunMethod;
using service::SetOut;

namespace {

// Only the three low bits mean something; the parser takes eight.
uint8_t LowByte(USHORT flag) { return static_cast<uint8_t>(flag & 0xFF); }

// Works on a copy because ConvertFilename edits in place, and the parser still needs the trace's
// own name. "ora_12.trc" gives "ora_12.xml". It throws for a name without a trace extension, so
// calling it early also rejects such a name before any reading starts.
std::string ConvertedName(const std::string& fileName) {
    std::string name = fileName;
    CKorvuTrace::ConvertFilename(name);
    return name;
}

}  // namespace

// Needs a live sessionParser_. The callers create it first and end the session themselves when
// this returns false.
template <class ParseStep>
bool CKorvuTrace::ContinueSession(const std::string& fileName, std::string& msg, ParseStep&& parse) {
    bool more = parse(*sessionParser_);
    sessionParser_->CreateXML(fileName);
    // Must follow CreateXML, which still needs the finished statements; without it they would be
    // held on and turn up again in the next call's document.
    sessionParser_->ClearFinished();
    if (more) msg = "MORE";
    return more;
}

// Uses an FTP manager of its own, so an incremental session held in ftpSession_ is not touched.
// Any nonzero isAggregated turns aggregation on.
HRESULT CKorvuTrace::FtpParseFile(BSTR fileName, USHORT /*parseOption*/, USHORT isAggregated, USHORT xmlType,
                                  BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        CTraceParser parser(sortOptions_.get(), isAggregated > 0);
        CFtpManager ftp;
        std::string name = ToNarrow(fileName);
        service::WithFtpSession(ftp, [&] {
            SetOut(outputXML, ConvertedName(name));
            ftp.CopyConnectInfo(*ftpSettings_);
            ftp.SetWorkingDir(workingDir_);
            ftp.Init();
            parser.SetWorkingDir(workingDir_);
            // Has to come before Parse, since it decides whether the document is written during
            // reading, and after SetWorkingDir, which tells the parser where documents go.
            StreamWhenDetailedOnly(parser, name, xmlType);
            parser.Parse(ftp, name, traceOffset_);
            ftp.Close();
        });
        // Sorting and writing need no connection, so they wait until the FTP session is closed.
        FinishParse(parser, name, xmlType);
        return S_OK;
    });
}

HRESULT CKorvuTrace::NfsParseFile(BSTR fileName, USHORT /*parseOption*/, USHORT isAggregated, USHORT xmlType,
                                  BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string&) {
        std::string traceDir = nfsSettings_->GetTracePath();
        CTraceParser parser(sortOptions_.get(), isAggregated > 0);
        std::string name = ToNarrow(fileName);
        SetOut(outputXML, ConvertedName(name));
        parser.SetWorkingDir(workingDir_);
        StreamWhenDetailedOnly(parser, name, xmlType);
        // The share is read as an ordinary file by path, so no manager is opened here.
        parser.Parse(ShareTraceFilePath(traceDir, name), traceOffset_);
        FinishParse(parser, name, xmlType);
        return S_OK;
    });
}

HRESULT CKorvuTrace::ParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    // A failure leaves a running session as it was: the caller may call again.
    return RunMethod(msg, [&](std::string& text) {
        std::string name = ToNarrow(fileName);
        SetOut(outputXML, ConvertedName(name));
        // An existing parser means a session is under way and keeps its place in the trace. The
        // name was checked above, so a bad one does not start a session.
        if (!sessionParser_) {
            sessionParser_ = std::make_unique<CTraceParser>();
            sessionParser_->SetWorkingDir(workingDir_);
        }
        if (!ContinueSession(name, text, [&](CTraceParser& p) { return p.ParseEx(name, count, LowByte(flag)); })) {
            EndIncrementalSession();
        }
        return S_OK;
    });
}

HRESULT CKorvuTrace::FtpParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        try {
            std::string name = ToNarrow(fileName);
            SetOut(outputXML, ConvertedName(name));
            // A running file-share session ends here, and so does a local-file session, which has
            // no stream to go on with.
            if (nfsSession_ || (sessionParser_ && !ftpSession_)) EndIncrementalSession();
            if (!sessionParser_) {
                // The parser is set before the connection is made. Should Init or OpenDataStream
                // throw, the handler below clears it again; otherwise the next call would find a
                // parser, skip this block and have no open stream.
                sessionParser_ = std::make_unique<CTraceParser>();
                sessionParser_->SetWorkingDir(workingDir_);
                ftpSession_ = std::make_unique<CFtpManager>();
                ftpSession_->CopyConnectInfo(*ftpSettings_);
                ftpSession_->SetWorkingDir(workingDir_);
                ftpSession_->Init();
                ftpSession_->OpenDataStream(name, 0);
            }
            if (!ContinueSession(name, text, [&](CTraceParser& p) {
                    return p.ParseEx(*ftpSession_, name, count, LowByte(flag));
                })) {
                // The last statements are delivered, so parser, stream and connection are released
                // in turn, and the next call starts a new session.
                sessionParser_.reset();
                ftpSession_->CloseDataStream();
                ftpSession_->Close();
                ftpSession_.reset();
            }
        } catch (const exceptions::ExceptionBase&) {
            // A failed call ends the session whatever its state.
            EndIncrementalSession();
            // Rethrown so that RunMethod can turn it into the message.
            throw;
        }
        return S_OK;
    });
}

HRESULT CKorvuTrace::NfsParseFileEx(BSTR fileName, USHORT count, USHORT flag, BSTR* outputXML, BSTR* msg) {
    return RunMethod(msg, [&](std::string& text) {
        try {
            std::string traceDir = nfsSettings_->GetTracePath();
            std::string name = ToNarrow(fileName);
            SetOut(outputXML, ConvertedName(name));
            // An FTP session's parser is tied to its data stream and cannot go on with a path, so
            // it is dropped and a new one is made below.
            if (ftpSession_) EndIncrementalSession();
            std::string path = ShareTraceFilePath(traceDir, name);
            if (!sessionParser_) {
                sessionParser_ = std::make_unique<CTraceParser>();
                sessionParser_->SetWorkingDir(workingDir_);
                // Reading goes through the path, not this manager. Its presence marks the session
                // as a file-share one, which FtpParseFileEx tests before starting its own.
                nfsSession_ = std::make_unique<CNfsManager>();
                nfsSession_->CopyConnectInfo(*nfsSettings_);
                nfsSession_->SetWorkingDir(workingDir_);
                nfsSession_->MarkOpen();
            }
            if (!ContinueSession(name, text, [&](CTraceParser& p) { return p.ParseEx(path, count, LowByte(flag)); })) {
                EndIncrementalSession();
            }
        } catch (const exceptions::ExceptionBase&) {
            EndIncrementalSession();
            throw;
        }
        return S_OK;
    });
}
