/*
 * Checks the mutex, the critical section and the sleep call, mostly by letting one thread hold a
 * lock while a second thread tries to take it. Each helper thread is joined before its result is
 * read, so plain bools are enough.
 */
#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform::sync;

TEST(ProcessMutexTest, ZeroTimeoutWaitFailsWhileAnotherThreadOwnsIt) {
    ProcessMutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.OwnedByCaller());
    // Both start as true, so the checks below pass only if the thread ran and stored false.
    bool otherGot = true, otherReleased = true;
    std::thread([&] {
        otherGot = mutex.TryLock();
        otherReleased = mutex.Unlock();
    }).join();
    EXPECT_FALSE(otherGot);
    EXPECT_FALSE(otherReleased) << "only the owner can release";
    EXPECT_TRUE(mutex.OwnedByCaller());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock()) << "a second release finds nothing to release";

    std::thread([&] { otherGot = mutex.TryLock() && mutex.Unlock(); }).join();
    EXPECT_TRUE(otherGot);
}

TEST(ProcessMutexTest, OwnerMayTakeItAgainAndBlockedWaiterGetsItAfterRelease) {
    ProcessMutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    ASSERT_TRUE(mutex.TryLock());
    bool got = false;
    std::thread waiter([&] {
        mutex.Lock();
        got = true;
        mutex.Unlock();
    });
    // Two takes need two releases: the waiter can get the mutex only after the second one.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(CriticalSectionTest, IsReentrantAndExcludesOtherThreads) {
    CriticalSection section;
    CriticalSectionGuard outer(section);
    {
        CriticalSectionGuard inner(section);
    }
    bool other = true;
    std::thread([&] {
        other = section.TryEnter();
        if (other) section.Leave();
    }).join();
    EXPECT_FALSE(other);
}

TEST(SleepTest, ReturnsAfterZeroAndShortDelays) {
    Sleep(0);
    Sleep(1);
}
