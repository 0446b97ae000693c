#pragma once
// Runs a program without a shell, for tests that drive real programs (the tool, a browser).

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

// Runs argv[0] (a path) with its standard output into `outPath` and its standard error into
// `errPath` (or /dev/null when empty); returns its exit status, or -1 when it did not exit.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& outPath,
                      const std::string& errPath = "") {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = errPath.empty() ? ::open("/dev/null", O_WRONLY) : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a shell command printed on its standard output and how it exited.
struct ShellRun {
    int status;  // the exit status, or -1 when it did not exit
    std::string out;
};

// Runs `command` with /bin/sh (redirections included), for tests that drive an installed program
// as a user's shell would.
inline ShellRun RunShell(const std::string& command) {
    ShellRun r{-1, ""};
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace testing_support
