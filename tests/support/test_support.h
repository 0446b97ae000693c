#pragma once
// Small helpers shared by the tests: scratch directories and the real trace fixtures.

#include <string>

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

}  // namespace testing_support

// Ends the running test as skipped when the real traces are absent (a clone on its own).
#define KORVU_SKIP_WITHOUT_REAL_TRACES()                                                              \
    do {                                                                                              \
        if (!testing_support::HaveRealTraces())                                                       \
            GTEST_SKIP() << "no real traces at " << testing_support::RealTracesDir()                  \
                         << " (KORVU_REAL_TRACES names another folder)";                              \
    } while (0)
