#pragma once
// Starts tests/support/ftp_server.py (Debian's pyftpdlib, run by Debian's own python3) on a
// free loopback port, serving a directory, and stops it again. Used by the FTP client and FTP
// manager tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

class FtpTestServer {
public:
    static constexpr const char* kUser = "trace";
    static constexpr const char* kPassword = "secret";

    // options: extra arguments of the script, e.g. {"--no-rest"} or {"--drop-after", "3"}.
    FtpTestServer(const std::string& root, const std::vector<std::string>& options = {})
        : log_(logDir_.file("commands.log")) {
        std::vector<std::string> args = {"/usr/bin/python3", std::string(KORVU_SOURCE_DIR) + "/tests/support/ftp_server.py",
                                         "--root", root, "--log", log_};
        args.insert(args.end(), options.begin(), options.end());
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        // A generous bound only so that a broken installation fails instead of hanging.
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
            char buf[64];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) {
            Stop();
            throw std::runtime_error("the test FTP server did not start");
        }
    }
    ~FtpTestServer() { Stop(); }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Every command the server received so far, one a line (PASS masked).
    std::string Commands() const { return ReadFile(log_); }

private:
    void Stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    TempDir logDir_;
    std::string log_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
