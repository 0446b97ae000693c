// "cmake --install" into a temporary prefix, moved elsewhere afterwards: the installed tool runs,
// parses and loads the installed module, and a host loads that module from its installed path.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

using Output = testing_support::ShellRun;

Output Shell(const std::string& command) { return testing_support::RunShell(command + " 2>&1"); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string staged = dir.file("staged");
        Output install = Shell(Quoted(KORVU_CMAKE) + " --install " + Quoted(KORVU_BINARY_DIR) + " --prefix " +
                               Quoted(staged));
        ASSERT_EQ(0, install.status) << install.out;
        // Relocated: whatever loads must load through paths relative to the installed files.
        prefix = dir.file("moved");
        fs::rename(staged, prefix);
    }
    std::string Installed(const std::string& relative) const { return prefix + "/" + relative; }

    TempDir dir;
    std::string prefix;
};

}  // namespace

TEST_F(InstallTest, InstallsTheToolModuleAndTheirFilesAndNoSimulatedClient) {
    for (const char* file : {"bin/korvutrace", "lib/KorvutraceV4.so", "lib/libkorvu_dynlib.so",
                             "share/korvutrace/KorvutraceV4.idl", "share/man/man1/korvutrace.1",
                             "share/bash-completion/completions/korvutrace"}) {
        EXPECT_TRUE(fs::is_regular_file(Installed(file))) << file;
    }
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("ociw32")) << entry.path();
    }
    for (const char* binary : {"bin/korvutrace", "lib/KorvutraceV4.so"}) {
        Output dynamic = Shell("readelf -d " + Quoted(Installed(binary)));
        ASSERT_EQ(0, dynamic.status) << dynamic.out;
        EXPECT_NE(std::string::npos, dynamic.out.find("(RUNPATH)            Library runpath: [$ORIGIN")) << binary;
        EXPECT_EQ(std::string::npos, dynamic.out.find(KORVU_BINARY_DIR)) << binary << " must not name the build tree";
    }
}

TEST_F(InstallTest, TheInstalledToolRunsParsesAndLoadsTheInstalledModule) {
    const std::string tool = Quoted(Installed("bin/korvutrace"));
    Output version = Shell(tool + " --version");
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("korvutrace " KORVUTRACE_VERSION "\n", version.out);

    const std::string sample = std::string(KORVU_SOURCE_DIR) + "/examples/sample.trc";
    Output installed = Shell(tool + " parse -q -o - " + Quoted(sample));
    Output built = Shell(Quoted(KORVUTRACE_TOOL) + " parse -q -o - " + Quoted(sample));
    ASSERT_EQ(0, installed.status) << installed.out;
    EXPECT_EQ(built.out, installed.out);

    // invoke loads the module beside the installed loader library; the loader tells which files.
    Output invoke = Shell("LD_DEBUG=files " + tool + " invoke SetWorkingDir " + Quoted(dir.path()));
    EXPECT_EQ(0, invoke.status) << invoke.out;
    EXPECT_NE(std::string::npos, invoke.out.find("SetWorkingDir.msg=OK\n"));
    EXPECT_NE(std::string::npos, invoke.out.find("calling init: " + Installed("lib/KorvutraceV4.so")));
    EXPECT_EQ(std::string::npos, invoke.out.find(std::string(KORVU_BINARY_DIR) + "/lib/")) << invoke.out;
}

TEST_F(InstallTest, AHostLoadsTheModuleFromItsInstalledPath) {
    // The plain C host: dlopen, class object, registration (which records the installed path), calls.
    Output host = Shell(Quoted(KORVU_HOST_TEST) + " " + Quoted(Installed("lib/KorvutraceV4.so")));
    EXPECT_EQ(0, host.status) << host.out;
}
