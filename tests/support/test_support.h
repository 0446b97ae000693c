#pragma once
// Small helpers shared by the tests: scratch directories and the real trace fixtures.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temp dir, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The folder of real trace files: KORVU_REAL_TRACES when set, else the one kept beside the
// repository (read in place, never copied in). A plain clone has none.
std::string RealTracesDir();
bool HaveRealTraces();
std::string ReadFile(const std::string& path);            // whole file, bytes unchanged
void WriteFile(const std::string& path, const std::string& bytes);  // bytes unchanged

// While it lives, a write that would make a file larger than `bytes` fails with EFBIG, as on a
// full disk (the process's file-size limit, with SIGXFSZ ignored). Restores both when destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t oldSoftLimit_;
    void (*oldHandler_)(int);
};

// How a child process ended.
struct ChildEnd {
    bool exited = false;  // by _exit; else by a signal
    int code = 0;         // exit status, or the signal's number
};

// Runs `body` in a forked child, which exits with 0 when it returns true and 1 otherwise. A child
// still running after `watchdogSeconds` is ended by SIGALRM, so a call that blocks shows as a
// failure instead of a test that never ends.
ChildEnd RunInChild(const std::function<bool()>& body, unsigned watchdogSeconds = 20);

// The names in a directory, "." and ".." excepted, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

}  // namespace testing_support

// Ends the running test as skipped when the real traces are absent (a clone on its own).
#define KORVU_SKIP_WITHOUT_REAL_TRACES()                                                              \
    do {                                                                                              \
        if (!testing_support::HaveRealTraces())                                                       \
            GTEST_SKIP() << "no real traces at " << testing_support::RealTracesDir()                  \
                         << " (KORVU_REAL_TRACES names another folder)";                              \
    } while (0)
