#include "platform/ftp/rate_floor.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ftp::RateFloor;
using std::chrono::milliseconds;

namespace {

struct Wait {
    int ms;      // how long the wait lasted
    size_t bytes;  // what it brought
};

// Feeds the waits to a floor with a two-second window (2048 bytes a window); returns the index of
// the wait that failed it, or -1.
int FailsAt(const std::vector<Wait>& waits) {
    RateFloor floor(milliseconds(2000));
    for (size_t i = 0; i < waits.size(); ++i) {
        if (!floor.Account(milliseconds(waits[i].ms), waits[i].bytes)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

TEST(RateFloor, EndsAWindowThatBringsLessThanOneKibPerSecond) {
    struct Case {
        const char* what;
        std::vector<Wait> waits;
        int failsAt;
    };
    const Case cases[] = {
        {"fast data", {{0, 4096}, {0, 4096}, {1, 4096}}, -1},
        {"a stall of one window", {{2000, 0}}, 0},
        {"a stall after some data", {{10, 100}, {1990, 0}}, 1},
        {"one byte every half second", {{500, 1}, {500, 1}, {500, 1}, {500, 1}}, 3},
        {"exactly the floor each window", {{1000, 1024}, {999, 1024}, {1000, 1024}, {999, 1024}}, -1},
        {"the floor reached late in the window starts a new one", {{1900, 2048}, {1900, 2047}, {100, 1}}, -1},
        {"slow but waits shorter than a window", {{1500, 1000}, {400, 1000}, {200, 47}}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(FailsAt(c.waits), c.failsAt) << c.what;
}

TEST(RateFloor, BudgetIsWhatIsLeftOfTheWindowAndRestartGivesAWholeOne) {
    RateFloor floor(milliseconds(1000));
    EXPECT_EQ(floor.WaitBudget(), milliseconds(1000));
    EXPECT_TRUE(floor.Account(milliseconds(300), 10));
    EXPECT_EQ(floor.WaitBudget(), milliseconds(700));
    EXPECT_TRUE(floor.Account(milliseconds(100), 1024));  // the floor reached: a new window
    EXPECT_EQ(floor.WaitBudget(), milliseconds(1000));
    EXPECT_TRUE(floor.Account(milliseconds(900), 0));
    floor.Restart();
    EXPECT_EQ(floor.WaitBudget(), milliseconds(1000));
}
