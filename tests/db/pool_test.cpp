/*
 * Checks leasing and pooling with plain Connection objects, so no client library is needed. A
 * lease belongs to the thread that took it; the pool hands out a free connection, makes a new one
 * while below its limit, and otherwise blocks the caller until a release. The tests use the
 * factory callback to count or spoil creation, and a second thread where blocking or ownership
 * matters.
 */
#include "db/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "exceptions/exceptions.h"

using db::Connection;
using db::ConnectionPool;

namespace {

class CountingPool {
public:
    explicit CountingPool(uint32_t limit)
        : pool([this](bool) {
                   ++made;
                   return std::make_unique<Connection>();
               },
               [] { return true; }) {
        pool.SetLimit(limit);
    }
    // Declared ahead of the pool so that it exists before the factory can run and outlives the
    // pool. It is atomic because a request, and with it the factory, may run on another thread.
    std::atomic<int> made{0};
    ConnectionPool pool;
};

}  // namespace

TEST(ConnectionLeaseTest, TryLockReleaseAndForeignRelease) {
    Connection connection;
    ASSERT_TRUE(connection.TryLock());
    EXPECT_FALSE(connection.TryLock()) << "a held lease is not taken again, not even by its holder";
    std::string foreign;
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // ends the program.
    std::thread([&] {
        try {
            connection.release();
        } catch (const exceptions::ExceptionBase& e) {
            foreign = e.GetClass() + "/" + e.GetMethod() + ": " + e.GetMessage();
        }
    }).join();
    EXPECT_EQ("Connection/release: Lock is already unlocked by this thread", foreign);
    EXPECT_TRUE(connection.IsLeased()) << "the lease stays with its holder";
    connection.release();
    EXPECT_FALSE(connection.IsLeased());
    EXPECT_NO_THROW(connection.release()) << "a second release does nothing";
    EXPECT_TRUE(connection.TryLock());
    connection.release();
}

TEST(ConnectionPoolTest, LimitOneMakesSecondThreadWaitForTheRelease) {
    CountingPool p(1);
    Connection& first = p.pool.Request();
    std::atomic<bool> done{false};
    Connection* second = nullptr;
    std::thread other([&] {
        second = &p.pool.Request();
        done = true;
        second->release();
    });
    // No timing is assumed: whether or not the other thread has reached Request, done cannot be
    // set before the release below.
    EXPECT_FALSE(done.load()) << "the only lease is still held";
    first.release();
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(&first, second);
    EXPECT_EQ(1, p.made.load());
    EXPECT_EQ(1u, p.pool.Size());
}

TEST(ConnectionPoolTest, GrowsWhileLeasesAreHeldAndWaitsAtTheLimit) {
    CountingPool p(5);
    Connection& a = p.pool.Request();
    Connection& b = p.pool.Request();
    Connection& c = p.pool.Request();
    EXPECT_NE(&a, &b);
    EXPECT_NE(&b, &c);
    EXPECT_EQ(3, p.made.load());

    b.release();
    EXPECT_EQ(&b, &p.pool.Request()) << "a free connection is taken before a new one is made";
    EXPECT_EQ(3u, p.pool.Size());

    // The limit now equals the pool's size and all three leases are held, so the next Request can
    // only wait. Releasing a leaves it as the one possible answer.
    p.pool.SetLimit(3);
    Connection* waited = nullptr;
    std::thread other([&] {
        waited = &p.pool.Request();
        waited->release();
    });
    a.release();
    other.join();
    EXPECT_EQ(&a, waited);
    EXPECT_EQ(3, p.made.load());
    b.release();
    c.release();
}

TEST(ConnectionPoolTest, CreationFailuresReachTheCaller) {
    ConnectionPool failing([](bool) -> std::unique_ptr<Connection> {
        throw exceptions::ExceptionBase("DBSession", "DBSession", "Connect", "The user information has not been set");
    }, [] { return true; });
    try {
        failing.Request();
        FAIL();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ("The user information has not been set", e.GetMessage());
    }
    EXPECT_EQ(0u, failing.Size()) << "a failed connection is not kept";

    Connection* leasedElsewhere = nullptr;
    ConnectionPool taken([&](bool) {
        auto connection = std::make_unique<Connection>();
        // The factory leases its own product, so the pool's attempt to lease it fails, although it
        // is the same thread.
        connection->TryLock();
        leasedElsewhere = connection.get();
        return connection;
    }, [] { return true; });
    try {
        taken.Request();
        FAIL();
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ("The new connection could not be allocated to the process", e.GetMessage());
        EXPECT_EQ("RequestConnection", e.GetMethod());
    }
    ASSERT_NE(nullptr, leasedElsewhere);
    leasedElsewhere->release();  // else closing the pool would wait for it forever
}

TEST(ConnectionPoolTest, ReleasingOneConnectionDeletesIt) {
    CountingPool p(5);
    Connection& leased = p.pool.Request();
    Connection& other = p.pool.Request();
    other.release();
    p.pool.Release(leased);  // held by the caller
    p.pool.Release(other);   // free
    EXPECT_EQ(0u, p.pool.Size());
    Connection outside;
    p.pool.Release(outside);  // not in the pool: nothing happens
}

TEST(ConnectionPoolTest, ReleaseAllWaitsForLeasesToEnd) {
    CountingPool p(5);
    std::atomic<bool> leased{false};
    std::thread holder([&] {
        Connection& c = p.pool.Request();
        leased = true;
        c.release();
    });
    while (!leased) std::this_thread::yield();
    // The wait above makes sure the connection is in the pool; otherwise ReleaseAll could pass
    // over an empty pool and the holder would add one afterwards. Whether the lease has already
    // ended makes no difference to the result.
    p.pool.ReleaseAll();
    holder.join();
    EXPECT_EQ(0u, p.pool.Size());
}
