// The command-line tool's late-bound client against the built KorvutraceV4.so.

#include "automation_client.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exceptions/exceptions.h"

TEST(AutomationClient, CallsMethodsByNameThroughTheModule) {
    cli::AutomationClient client(KORVU_MODULE_PATH);
    std::vector<cli::MethodDescription> methods = client.Methods();
    // The count and the fixed positions pin the order of the method list. Position and dispid are
    // separate numbers: the method at index 18 has dispid 23.
    ASSERT_EQ(methods.size(), 25u);
    EXPECT_EQ(methods[0].name, "FtpGetTraceFileList");
    EXPECT_EQ(methods[18].name, "MirelUtlTrcStartUp");
    EXPECT_EQ(methods[18].dispid, 23);
    ASSERT_EQ(methods[18].params.size(), 11u);
    EXPECT_EQ(methods[18].params[0].type, "UI8");
    EXPECT_EQ(methods[18].params[9].name, "outputXML");
    EXPECT_TRUE(methods[18].params[9].out);

    // The name is given in lower case on purpose, as lookup ignores case. Only inputs are passed;
    // outputs come back by name in the result.
    cli::CallResult r = client.Call("setworkingdir", {"C:\\work"});
    EXPECT_EQ(r.hr, S_OK);
    ASSERT_NE(r.Find("msg"), nullptr);
    EXPECT_EQ(r.Find("msg")->value, "OK");
    // 65535 is the largest UI2 and must be accepted; the test below has 65536 refused.
    r = client.Call("SetSortOption", {"1", "0", "1", "65535"});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.Find("msg")->value, "OK");
    r = client.Call("ParseFile", {"@null", "0", "0", "0"});
    // A method that fails is still a completed call: S_FALSE arrives with both outputs filled in,
    // and nothing is thrown.
    EXPECT_EQ(r.hr, S_FALSE);
    ASSERT_EQ(r.outs.size(), 2u);
    EXPECT_EQ(r.outs[0].name, "outputXML");
    EXPECT_NE(r.Find("msg")->value, "OK");
}

TEST(AutomationClient, RefusesWhatCannotBeCalled) {
    EXPECT_THROW(cli::AutomationClient("/nonexistent/KorvutraceV4.so"), exceptions::ExceptionBase);
    cli::AutomationClient client(KORVU_MODULE_PATH);
    // In order: an unknown name, too few and too many arguments, then values that do not fit their
    // type. 65536 is one above UI2, and 18446744073709551616 is 2^64, one above UI8.
    const std::pair<const char*, std::vector<std::string>> bad[] = {
        {"NoSuchMethod", {}},
        {"SetWorkingDir", {}},
        {"SetWorkingDir", {"a", "b"}},
        {"SetSortOption", {"1", "0", "1", "65536"}},
        {"SetSortOption", {"1", "0", "-1", "2"}},
        {"SetSortOption", {"1", "0", "", "2"}},
        {"MirelUtlTrcStartUp", {"18446744073709551616", "8", "", "", "", "", "", "", ""}},
    };
    for (const auto& c : bad) {
        EXPECT_THROW(client.Call(c.first, c.second), exceptions::ExceptionBase) << c.first;
    }
}
