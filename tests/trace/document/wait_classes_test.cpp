/*
 * Checks how wait event names are sorted into classes, by two lookups over shared tables.
 * ClassifyWait compares the whole name with the rows of waitClassTable and answers Other when none
 * is equal. ClassifyModernWait gives those exact rows precedence, then tries the prefixes of
 * modernWaitPrefixTable, and answers Other last. The tests walk both tables as well as fixed
 * examples, so a new row is checked without a new case.
 */
#include "trace/document/wait_classes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

TEST(WaitClassTable, HoldsTheKnownEventsOfEachClass) {
    // Indexed by the numeric value of WaitClass, so reordering the enumerators moves the counts
    // checked at the end.
    size_t perClass[kWaitClassCount] = {};
    std::set<std::string> names;
    for (const WaitClassRow& row : waitClassTable) {
        ASSERT_FALSE(row.name.empty());
        // Other is the answer for an unlisted name, so a row of that class could not be told from
        // a missing one. The assertion also ends the test before such a row is counted.
        ASSERT_NE(row.waitClass, WaitClass::Other) << row.name;
        ++perClass[static_cast<int>(row.waitClass)];
        std::string lower(row.name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Names are compared in lower case because the lookup ignores case: two rows differing
        // only in case would name one event, and a single lookup could not tell them apart.
        EXPECT_TRUE(names.insert(lower).second) << "duplicate " << row.name;
        EXPECT_EQ(ClassifyWait(row.name), row.waitClass) << row.name;
    }
    // The five counts add up to 72 rows; adding, removing or reclassifying an event means changing
    // the count of its class too.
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

namespace {

// A prefix has to match far enough: "enq: TM - contention" is a Lock, but "enq:" alone and
// "enqueue" are Other.
TEST(ClassifyModernWait, ExactNamesFirstThenPrefixesThenOther) {
    struct Case {
        const char* name;
        WaitClass expected;
    } cases[] = {
        {"enq: TX - row lock contention", WaitClass::Lock},
        {"enq: TM - contention", WaitClass::Lock},
        {"latch: cache buffers chains", WaitClass::Latch},
        {"latch free", WaitClass::Latch},
        {"db file sequential read", WaitClass::IO},
        {"db file parallel read", WaitClass::IO},
        {"direct path read temp", WaitClass::IO},
        {"direct path write temp", WaitClass::IO},
        {"control file heartbeat", WaitClass::IO},
        {"log file switch completion", WaitClass::IO},
        {"cell single block physical read", WaitClass::IO},
        {"cell multiblock physical read", WaitClass::IO},
        {"cell smart table scan", WaitClass::IO},
        {"SQL*Net vector data to client", WaitClass::Network},
        {"SQL*Net message from client", WaitClass::Network},
        {"buffer busy waits", WaitClass::Buffer},
        {"buffer busy", WaitClass::Buffer},
        {"read by other session", WaitClass::Buffer},
        {"free buffer waits", WaitClass::Buffer},
        {"gc buffer busy acquire", WaitClass::Buffer},
        {"gc buffer busy release", WaitClass::Buffer},
        // The exact-name table wins where both name an event; longer names go by the prefix.
        {"write complete waits", WaitClass::IO},
        {"write complete waits: flash cache", WaitClass::Buffer},
        {"library cache lock", WaitClass::Lock},
        {"LATCH: shared pool", WaitClass::Latch},  // letter case does not matter
        {"PGA memory operation", WaitClass::Other},
        {"enqueue", WaitClass::Other},
        {"enq:", WaitClass::Other},
        {"cursor: pin S wait on X", WaitClass::Other},
        {"", WaitClass::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyModernWait(c.name), c.expected) << '"' << c.name << '"';
}

TEST(ClassifyModernWait, EveryPrefixRowNamesTheClassOfItsEvents) {
    for (const WaitPrefixRow& row : modernWaitPrefixTable) {
        ASSERT_FALSE(row.prefix.empty());
        ASSERT_NE(row.waitClass, WaitClass::Other) << row.prefix;
        // The suffix makes a name longer than the prefix, so the row is tried as a prefix and not
        // as a complete name.
        std::string event = std::string(row.prefix) + "something";
        WaitClass exact = ClassifyWait(event);
        // Should the made-up name be in the exact table, that class is expected, in keeping with
        // the lookup order. A row hidden behind another matching prefix of a different class fails
        // here.
        EXPECT_EQ(ClassifyModernWait(event), exact != WaitClass::Other ? exact : row.waitClass) << row.prefix;
    }
}

TEST(ClassifyModernWait, TheClassicClassesStayAsTheyWere) {
    // The modern events keep their classic class for 8i/9i traces.
    EXPECT_EQ(ClassifyWait("enq: TX - row lock contention"), WaitClass::Other);
    EXPECT_EQ(ClassifyWait("latch: cache buffers chains"), WaitClass::Other);
    EXPECT_EQ(ClassifyWait("direct path read temp"), WaitClass::Other);
    EXPECT_EQ(ClassifyWait("read by other session"), WaitClass::Other);
    // Each exact name must get the same class from both lookups, so a new prefix cannot move a
    // classic event: "write complete waits" stays IO although its longer form is Buffer.
    for (const WaitClassRow& row : waitClassTable) EXPECT_EQ(ClassifyModernWait(row.name), row.waitClass) << row.name;
}

}  // namespace
