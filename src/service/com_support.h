#pragma once
// Small pieces every object of the module's binary interface needs.

#include <atomic>
#include <new>

#include "platform/automation/guid.h"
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

// IUnknown for a heap object that serves one interface besides IUnknown and deletes itself when
// its last reference goes. `iid` names that interface.
template <class Interface, const IID& iid>
class SingleInterfaceObject : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~SingleInterfaceObject() = default;

private:
    std::atomic<ULONG> refs_{1};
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
