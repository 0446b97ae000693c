#include "db/oci_base.h"

#include <gtest/gtest.h>

#include "exceptions/exceptions.h"
#include "platform/dynlib/dynlib.h"

// A library without any OCI export: every mode fails at its first entry.
TEST(OciBaseTest, MissingExportsNameTheFirstEntryOfTheMode) {
    const uint32_t module = platform::dynlib::LoadLibrary(DYNTEST_LIBRARY);
    ASSERT_NE(0u, module);
    struct Case {
        int32_t mode;
        const char* first;
    } cases[] = {{0, "opinit"}, {1, "OCILogon"}, {2, "OCIEnvCreate"}, {5, "opinit"}, {-1, "opinit"}};
    for (const Case& c : cases) {
        try {
            db::OCIBase base(module, c.mode);
            ADD_FAILURE() << c.mode;
        } catch (const exceptions::RuntimeException& e) {
            EXPECT_EQ(std::string("The specified procedure could not be found.\n\nCould not load Oracle OCI function: ") +
                          c.first,
                      e.GetMessage());
            EXPECT_EQ(127, e.GetErrorNumber());
            EXPECT_EQ("OCIBase", e.GetModule());
            EXPECT_EQ("GetProc", e.GetMethod());
        }
    }
}

// A client library that could not be loaded leaves the module 0; the first lookup reports that.
TEST(OciBaseTest, LookupInAbsentModuleNamesTheModuleFailure) {
    opinit_fn entry = nullptr;
    try {
        db::OCIBase::GetProc(entry, 0, "opinit");
        FAIL();
    } catch (const exceptions::RuntimeException& e) {
        EXPECT_EQ("The specified module could not be found.\n\nCould not load Oracle OCI function: opinit", e.GetMessage());
        EXPECT_EQ(126, e.GetErrorNumber());
    }
    EXPECT_EQ(nullptr, entry);
}
