/*
 * Checks a module API with Windows names and handles that runs on shared objects: load, look up an
 * export, free, and name the file behind a module. The tests use one library and may run in one
 * process, and several leave their loads in place, so handles are compared with each other or with
 * 0, not with a set number. A failed call is judged by the code, text and detail in its Error.
 */
#include "platform/dynlib/dynlib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

using namespace platform::dynlib;

TEST(DynlibTest, LoadsByPathAndFindsExport) {
    Error error;
    ModuleHandle module = LoadLibrary(DYNTEST_LIBRARY, &error);
    ASSERT_NE(0u, module) << error.detail;
    EXPECT_EQ(kNoError, error.code);
    // The lookup gives an untyped address, so this cast must match the C definition, int with no
    // parameters; the compiler cannot check it.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "korvu_dyntest_answer", &error));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_EQ(module, LoadLibrary(DYNTEST_LIBRARY)) << "the same library keeps its handle";
}

TEST(DynlibTest, DllNameFallsBackToSharedObjectOnSearchPath) {
    Error error;
    ModuleHandle module = LoadLibrary("korvudyntest.dll", &error);
    ASSERT_NE(0u, module) << error.detail;
    EXPECT_EQ(module, LoadLibrary("C:\\oracle\\bin\\korvudyntest.DLL")) << "a Windows path falls back by its stem";
    EXPECT_EQ(module, LoadLibrary(DYNTEST_LIBRARY));
    EXPECT_NE(nullptr, GetProcAddress(module, "korvu_dyntest_answer"));
}

TEST(DynlibTest, FailuresCarryCodeAndSystemText) {
    Error error;
    EXPECT_EQ(0u, LoadLibrary("no_such_library_korvu.dll", &error));
    EXPECT_EQ(kModuleNotFound, error.code);
    EXPECT_EQ("The specified module could not be found.", error.text);

    ModuleHandle module = LoadLibrary(DYNTEST_LIBRARY);
    EXPECT_EQ(nullptr, GetProcAddress(module, "no_such_export", &error));
    EXPECT_EQ(kProcNotFound, error.code);
    EXPECT_EQ("The specified procedure could not be found.", error.text);
    EXPECT_NE(std::string::npos, error.detail.find("no_such_export"));

    EXPECT_EQ(nullptr, GetProcAddress(0, "korvu_dyntest_answer", &error));
    EXPECT_EQ(kInvalidHandle, error.code);
    EXPECT_EQ("The handle is invalid.", error.text);
    // A non-zero number that no load gave out is refused with the same code as 0.
    EXPECT_EQ(nullptr, GetProcAddress(0xFFFFFFF0u, "korvu_dyntest_answer", &error));
    EXPECT_EQ(kInvalidHandle, error.code);
}

TEST(DynlibTest, FreeLibraryUndoesLoadsUntilTheHandleIsGone) {
    ModuleHandle module = LoadLibrary(DYNTEST_LIBRARY);
    ASSERT_NE(0u, module);
    ASSERT_EQ(module, LoadLibrary(DYNTEST_LIBRARY));
    // Earlier loads in this process may still hold it: undo them all, counting.
    int frees = 0;
    while (FreeLibrary(module)) ++frees;
    // The two loads above set the lower bound; loads left by other tests can push the count
    // higher, so equality would depend on test order.
    EXPECT_GE(frees, 2);
    Error error;
    EXPECT_FALSE(FreeLibrary(module, &error));
    EXPECT_EQ(kInvalidHandle, error.code);
    EXPECT_EQ(nullptr, GetProcAddress(module, "korvu_dyntest_answer", &error));
    EXPECT_EQ(kInvalidHandle, error.code) << "a freed handle names nothing";
    EXPECT_EQ("", ModuleFileName(module));

    // The library is loaded afresh after its last free, so a stale copy of the old handle must not
    // reach it.
    ModuleHandle again = LoadLibrary(DYNTEST_LIBRARY);
    ASSERT_NE(0u, again);
    EXPECT_NE(module, again) << "a freed handle is never handed out again";
    EXPECT_NE(nullptr, GetProcAddress(again, "korvu_dyntest_answer"));
}

TEST(DynlibTest, TellsTheFileOfALoadedModule) {
    char resolved[4096];
    // ModuleFileName is expected to give the resolved absolute path, so the expected value goes
    // through realpath too.
    ASSERT_NE(nullptr, realpath(DYNTEST_LIBRARY, resolved));
    ModuleHandle module = LoadLibrary(DYNTEST_LIBRARY);
    ASSERT_NE(0u, module);
    EXPECT_EQ(resolved, ModuleFileName(module));
    void* answer = GetProcAddress(module, "korvu_dyntest_answer");
    EXPECT_EQ(resolved, FileContaining(answer));
    EXPECT_EQ("", ModuleFileName(0));
    EXPECT_EQ("", FileContaining(nullptr));
    const std::string loader = LoaderFile();
    // Cutting at the last slash keeps the slash, so the whole file name is compared, not just its
    // ending.
    EXPECT_EQ("/libkorvu_dynlib.so", loader.substr(loader.rfind('/')));
    EXPECT_EQ('/', loader[0]);
}
