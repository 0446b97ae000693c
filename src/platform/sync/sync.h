#pragma once
// Process-local synchronisation with the Windows semantics the access library is written against:
// a mutex owned by the thread that took it (taken here with a zero-timeout wait), a re-entrant
// critical section, and sleeping for a number of milliseconds.

#include <cstdint>
#include <memory>

namespace platform {
namespace sync {

// A mutex that belongs to the thread that acquired it and can be taken again by that thread
// (each acquisition needs its own release). Only the owner can release it.
class ProcessMutex {
public:
    ProcessMutex();
    ~ProcessMutex();
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    // A wait with a zero timeout: true when the calling thread now owns the mutex.
    bool TryLock();
    // Waits as long as it takes.
    void Lock();
    // False, and nothing changes, when the calling thread does not own the mutex.
    bool Unlock();
    // Whether the calling thread owns it.
    bool OwnedByCaller() const;

    // Lockable names, for std::lock_guard / std::unique_lock.
    bool try_lock() { return TryLock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A re-entrant lock for serialising short sections within the process.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Holds a critical section for one scope.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionGuard() { section_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
};

// Suspends the calling thread for at least the given number of milliseconds.
void Sleep(uint32_t milliseconds);

}  // namespace sync
}  // namespace platform
