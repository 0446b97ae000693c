#include "trace/document/wait_classes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

TEST(WaitClassTable, HoldsTheKnownEventsOfEachClass) {
    size_t perClass[kWaitClassCount] = {};
    std::set<std::string> names;
    for (const WaitClassRow& row : waitClassTable) {
        ASSERT_FALSE(row.name.empty());
        ASSERT_NE(row.waitClass, WaitClass::Other) << row.name;
        ++perClass[static_cast<int>(row.waitClass)];
        std::string lower(row.name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(lower).second) << "duplicate " << row.name;
        EXPECT_EQ(ClassifyWait(row.name), row.waitClass) << row.name;
    }
    EXPECT_EQ(perClass[0], 10u);  // Network
    EXPECT_EQ(perClass[1], 24u);  // IO
    EXPECT_EQ(perClass[2], 8u);   // Buffer
    EXPECT_EQ(perClass[3], 23u);  // Lock
    EXPECT_EQ(perClass[4], 7u);   // Latch
}

TEST(ClassifyWait, ComparesWholeNamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        WaitClass expected;
    } cases[] = {
        {"db file sequential read", WaitClass::IO},
        {"DB FILE SEQUENTIAL READ", WaitClass::IO},
        {"sql*net MESSAGE from CLIENT", WaitClass::Network},
        {"Latch Free", WaitClass::Latch},
        {"library cache lock", WaitClass::Lock},
        {"free buffer waits", WaitClass::Buffer},
        {"enqueue", WaitClass::Other},
        {"db file sequential read ", WaitClass::Other},  // no trimming
        {"db file sequential", WaitClass::Other},        // no prefix match
        {"", WaitClass::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyWait(c.name), c.expected) << '"' << c.name << '"';
}

}  // namespace
