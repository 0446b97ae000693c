#include "platform/sync/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

// A thread limited to one core (as taskset limits a process) counts one, where
// hardware_concurrency still counts them all.
TEST(UsableCores, FollowTheAffinity) {
    EXPECT_GE(platform::UsableCores(), 1u);
    unsigned limited = 0;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(sched_getcpu(), &set);
        if (::sched_setaffinity(0, sizeof set, &set) == 0) limited = platform::UsableCores();
    }).join();
    EXPECT_EQ(limited, 1u);
}
