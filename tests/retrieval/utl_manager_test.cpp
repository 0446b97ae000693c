// Database-side retrieval: settings, and the manager against the simulated Oracle client.

#include "retrieval/utl_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(UtlCallSet, VerGivesKindAndMode) {
    struct Case {
        uint16_t ver, kind, mode;
    };
    const Case cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {10, 1, 0}, {21, 2, 1}, {81, 8, 1}};
    for (const Case& c : cases) {
        const UtlCallSet set = UtlCallSetFromVer(c.ver);
        EXPECT_EQ(set.kind, c.kind) << "ver " << c.ver;
        EXPECT_EQ(set.mode, c.mode) << "ver " << c.ver;
    }
}

}  // namespace
