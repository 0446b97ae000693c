#pragma once
// The pool of a session's connections: hands out leases, grows up to a limit, and waits (polling)
// for a lease to end when it may not grow. Not guarded by itself: its owner serialises requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/connection.h"

namespace db {

class ConnectionPool {
public:
    // Makes a new connection; `first` is true when the pool is empty. May raise.
    using Factory = std::function<std::unique_ptr<Connection>(bool first)>;
    // Whether a connection may be made for a pool that is not empty.
    using MayCreate = std::function<bool()>;

    static constexpr uint32_t kDefaultLimit = 5;
    static constexpr uint32_t kWaitMs = 100;
    static constexpr uint32_t kReleaseWaitMs = 50;

    ConnectionPool(Factory factory, MayCreate mayCreate);
    ~ConnectionPool();  // releases all connections, waiting for the leased ones
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void SetLimit(uint32_t limit) { limit_ = limit; }
    size_t Size() const { return connections_.size(); }

    // Returns a leased connection: a free one, else a new one while below the limit, else waits.
    Connection& Request();
    // Removes one connection from the pool and deletes it, first waiting for a lease that another
    // thread holds on it to end.
    void Release(Connection& connection);
    // Deletes every connection, waiting until each lease has ended; errors of deletion are dropped.
    void ReleaseAll();

private:
    Connection& Create(bool first);

    Factory factory_;
    MayCreate mayCreate_;
    uint32_t limit_ = kDefaultLimit;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace db
