/*
 * Supplies the scratch directories, file access, process limits and child processes that the tests
 * build on. TempDir and FileSizeLimit change the system in their constructors and undo it in their
 * destructors, so the effect lasts as long as the object's scope. Setup that fails throws, while
 * the destructors report nothing. RunInChild forks and turns the wait status into a ChildEnd.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvu-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so path_ may be taken from tmpl only
    // after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string RealTracesDir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("KORVU_REAL_TRACES"); dir && *dir) return dir;
    return std::string(KORVU_SOURCE_DIR) + "/../shared/traces/real";
}

bool HaveRealTraces() { return std::filesystem::is_directory(RealTracesDir()); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered; the hard limit stays, which lets the destructor raise the
    // soft one again.
    oldSoftLimit_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoftLimit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

ChildEnd RunInChild(const std::function<bool()>& body, unsigned watchdogSeconds) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        alarm(watchdogSeconds);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be flushed twice. A body that throws ends here with ok still false.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
