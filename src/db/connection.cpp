/*
 * Lends a connection to one thread at a time: TryLock stores an owned lock and the holder's thread
 * id, and release checks that id before dropping both. The guard mutex is held throughout, so the
 * lease and its holder change together.
 */
#include "db/connection.h"

#include "exceptions/exceptions.h"

namespace db {

Connection::Connection() = default;

Connection::~Connection() {
    std::lock_guard<std::mutex> guard(leaseGuard_);
    lease_.reset();  // unlocks before the mutex goes
}

bool Connection::TryLock() {
    std::lock_guard<std::mutex> guard(leaseGuard_);
    // Returning here also keeps the holding thread from trying a mutex it already owns.
    if (lease_) return false;
    auto lock = std::make_unique<boost::try_mutex::scoped_try_lock>(mutex_);
    // On failure the local lock is destroyed unowned and the record stays unchanged.
    if (!lock->owns_lock()) return false;
    lease_ = std::move(lock);
    holder_ = std::this_thread::get_id();
    return true;
}

void Connection::release() {
    std::lock_guard<std::mutex> guard(leaseGuard_);
    if (!lease_) return;
    if (holder_ != std::this_thread::get_id())
        throw exceptions::ExceptionBase("Connection", "Connection", "release", "Lock is already unlocked by this thread");
    try {
        lease_->unlock();
    } catch (const boost::lock_error&) {
        throw exceptions::ExceptionBase("Connection", "Connection", "release", "Lock is already unlocked by this thread");
    }
    lease_.reset();
    holder_ = std::thread::id();
}

bool Connection::IsLeased() const {
    std::lock_guard<std::mutex> guard(leaseGuard_);
    return lease_ != nullptr;
}

bool Connection::LeasedByCaller() const {
    std::lock_guard<std::mutex> guard(leaseGuard_);
    return lease_ != nullptr && holder_ == std::this_thread::get_id();
}

}  // namespace db
