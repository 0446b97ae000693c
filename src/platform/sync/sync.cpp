/*
 * Builds a re-entrant, thread-owned mutex from an owner id and a depth, and wraps
 * std::recursive_mutex as the critical section. The inner std::mutex guards only that bookkeeping
 * and is not held while a caller owns the ProcessMutex, so TryLock can report a busy mutex without
 * waiting for its owner.
 */
#include "platform/sync/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace sync {

struct ProcessMutex::State {
    mutable std::mutex mutex;
    std::condition_variable freed;
    std::thread::id owner;
    uint32_t depth = 0;
};

ProcessMutex::ProcessMutex() : state_(std::make_unique<State>()) {}
ProcessMutex::~ProcessMutex() = default;

bool ProcessMutex::TryLock() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (state_->depth != 0 && state_->owner != self) return false;
    state_->owner = self;
    ++state_->depth;
    return true;
}

void ProcessMutex::Lock() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    const std::thread::id self = std::this_thread::get_id();
    // Waiting releases the inner mutex, which lets the owner get into Unlock. The owner itself
    // passes at once and only deepens its hold.
    state_->freed.wait(lock, [&] { return state_->depth == 0 || state_->owner == self; });
    state_->owner = self;
    ++state_->depth;
}

bool ProcessMutex::Unlock() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) return false;
    // After two acquisitions the first Unlock leaves depth 1 and wakes nobody; the second frees
    // the mutex. One waiter is woken, as only one could take it.
    if (--state_->depth == 0) {
        state_->owner = std::thread::id();
        state_->freed.notify_one();
    }
    return true;
}

bool ProcessMutex::OwnedByCaller() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->depth != 0 && state_->owner == std::this_thread::get_id();
}

struct CriticalSection::State {
    std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : state_(std::make_unique<State>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() { state_->mutex.lock(); }
bool CriticalSection::TryEnter() { return state_->mutex.try_lock(); }
// Must run on the thread that entered, once per successful entry; std::recursive_mutex leaves
// anything else undefined.
void CriticalSection::Leave() { state_->mutex.unlock(); }

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace sync
}  // namespace platform
