#pragma once
// Frames shared by the service methods that work through a retrieval manager.

#include "exceptions/exceptions.h"
#include "retrieval/ftp_manager.h"

namespace service {

// Ends the FTP session of a manager on a failure path; a second failure there must not hide the
// first, so it is dropped.
inline void CloseQuietly(CFtpManager& ftp) {
    try {
        ftp.Close();
    } catch (const exceptions::ExceptionBase&) {
    }
}

// Runs work on an FTP manager; when it fails, the FTP session is ended before the failure travels on.
template <class Work>
void WithFtpSession(CFtpManager& ftp, Work&& work) {
    try {
        work();
    } catch (const exceptions::ExceptionBase&) {
        CloseQuietly(ftp);
        throw;
    }
}

}  // namespace service

#include <string>

#include "retrieval/nfs_manager.h"

namespace service {

// The frame of the FTP retrieval methods: a fresh manager with the stored settings, logged on and
// in the trace directory, the action, and the end of the FTP session. A failure ends the session
// before it travels on; the manager is released either way.
template <class Action>
void RunFtp(const CFtpConnectInfo& settings, const std::string& workingDir, Action&& action) {
    CFtpManager ftp;
    WithFtpSession(ftp, [&] {
        ftp.CopyConnectInfo(settings);
        ftp.SetWorkingDir(workingDir);
        ftp.Init();
        action(ftp);
        ftp.Close();
    });
}

// The frame of the file-share methods: a fresh manager with the stored trace path.
template <class Action>
void RunNfs(const CNfsConnectInfo& settings, const std::string& workingDir, Action&& action) {
    CNfsManager nfs;
    nfs.CopyConnectInfo(settings);
    nfs.SetWorkingDir(workingDir);
    action(nfs);
}

}  // namespace service
