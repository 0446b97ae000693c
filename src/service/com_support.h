#pragma once
// Small pieces every object of the module's binary interface needs.

#include <atomic>
#include <new>

#include "platform/automation/types.h"

namespace service {

// The count of live objects and server locks of the module; DllCanUnloadNow answers from it.
using ModuleLockCount = std::atomic<long>;

// Holds one lock on the module for the life of its owner.
class ModuleLock {
public:
    explicit ModuleLock(ModuleLockCount& count) : count_(count) { count_.fetch_add(1); }
    ~ModuleLock() { count_.fetch_sub(1); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ModuleLockCount& count() const { return count_; }

private:
    ModuleLockCount& count_;
};

// Runs the body of a table function: no C++ exception may cross into the caller.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace service
