#pragma once
// The base of pooled connections: the lease lock that gives one statement at a time the use of a
// connection, the last OCI status, and the server version.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/thread/mutex.hpp>

#include "db/app_version.h"

namespace db {

class Connection {
public:
    Connection();
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes the lease without waiting; false when it is held (by anyone, the caller included).
    bool TryLock();
    // Gives the lease back. Nothing happens when it is not held. When it is held by another thread,
    // raises "Lock is already unlocked by this thread" (class "Connection", method "release") and the
    // lease stays with its holder.
    void release();
    bool IsLeased() const;
    bool LeasedByCaller() const;  // held, and by the calling thread

    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    const AppVersion& GetVersion() const { return version_; }

protected:
    AppVersion& Version() { return version_; }

private:
    boost::try_mutex mutex_;
    mutable std::mutex leaseGuard_;  // guards the lease record below
    std::unique_ptr<boost::try_mutex::scoped_try_lock> lease_;
    std::thread::id holder_;
    int32_t status_ = 0;
    AppVersion version_;
};

}  // namespace db
