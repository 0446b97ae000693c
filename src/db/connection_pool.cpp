/*
 * Hands out leased connections from a list it owns, making new ones through a factory when none is
 * free. Request returns a connection already locked for the calling thread; Release and ReleaseAll
 * destroy connections, and need the lease first so that none is deleted while another thread uses
 * it.
 */
#include "db/connection_pool.h"

#include <algorithm>

#include "exceptions/exceptions.h"
#include "platform/sync/sync.h"

namespace db {

ConnectionPool::ConnectionPool(Factory factory, MayCreate mayCreate)
    : factory_(std::move(factory)), mayCreate_(std::move(mayCreate)) {}

ConnectionPool::~ConnectionPool() { ReleaseAll(); }

Connection& ConnectionPool::Request() {
    for (;;) {
        Connection* taken = nullptr;
        for (auto& connection : connections_)
            if (connection->TryLock()) {
                taken = connection.get();
                break;
            }
        if (connections_.empty()) return Create(true);
        if (taken) return *taken;
        // Reached only when every lease attempt failed; mayCreate_ is asked only below the limit,
        // and a refusal leads to another scan after the sleep.
        if (connections_.size() < limit_ && mayCreate_()) return Create(false);
        platform::sync::Sleep(kWaitMs);
    }
}

Connection& ConnectionPool::Create(bool first) {
    std::unique_ptr<Connection> connection = factory_(first);
    // The object stays in place when its pointer moves into the list, so this reference remains
    // valid.
    Connection& made = *connection;
    connections_.push_back(std::move(connection));
    if (!made.TryLock())
        throw exceptions::ExceptionBase("DBSession", "DBSession", "RequestConnection",
                                        "The new connection could not be allocated to the process");
    return made;
}

void ConnectionPool::Release(Connection& connection) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const std::unique_ptr<Connection>& c) { return c.get() == &connection; });
    if (it == connections_.end()) return;
    // A connection leased by another thread is still in use there: wait for that lease to end.
    while (!connection.LeasedByCaller() && !connection.TryLock()) platform::sync::Sleep(kReleaseWaitMs);
    // Ownership leaves the list before the erase; the connection is destroyed on return, and the
    // caller's reference is dead afterwards.
    std::unique_ptr<Connection> doomed = std::move(*it);
    connections_.erase(it);
}

void ConnectionPool::ReleaseAll() {
    while (!connections_.empty()) {
        bool removed = false;
        for (auto it = connections_.begin(); it != connections_.end();) {
            // TryLock refuses the caller's own lease too, so every lease must end before this loop
            // can.
            if ((*it)->TryLock()) {
                // Deleting logs off; connection destructors never throw, so one failing logoff cannot
                // keep the others alive.
                std::unique_ptr<Connection> doomed = std::move(*it);
                it = connections_.erase(it);
                doomed.reset();
                removed = true;
            } else {
                ++it;
            }
        }
        if (!removed && !connections_.empty()) platform::sync::Sleep(kReleaseWaitMs);
    }
}

}  // namespace db
