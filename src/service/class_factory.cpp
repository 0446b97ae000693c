/*
 * Hands out COM class objects: GetClassObject looks up the CLSID in a table and wraps the matching
 * creator function in a new ClassFactory, whose CreateInstance then runs that creator. The
 * module's lock count is passed along the whole way, so factories and server locks are counted in
 * one place.
 */
#include "service/class_factory.h"

#include "service/component_ids.h"
#include "service/korvu_object.h"

namespace service {

namespace {

using Creator = HRESULT (*)(ModuleLockCount& locks, REFIID riid, void** object);

class ClassFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
public:
    ClassFactory(ModuleLockCount& locks, Creator create) : lock_(locks), create_(create) {}


    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Aggregation is refused, so the creator never sees an outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(lock_.count(), riid, object);
    }

    // A server lock keeps the module loaded even after this class object is released.
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            lock_.count().fetch_add(1);
        } else {
            lock_.count().fetch_sub(1);
        }
        return S_OK;
    }

private:
    ~ClassFactory() = default;  // through Release only

    ModuleLock lock_;
    Creator create_;
};

// Pairs a CLSID with its creator; a further class needs only another row in the table below.
struct ClassEntry {
    const CLSID* clsid;
    Creator create;
};

const ClassEntry kClassObjects[] = {
    {&kClassId, CreateKorvuObject},
};

}  // namespace

HRESULT GetClassObject(ModuleLockCount& locks, REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const ClassEntry& entry : kClassObjects) {
        if (*entry.clsid != clsid) continue;
        return Guard([&] {
            auto* factory = new ClassFactory(locks, entry.create);
            HRESULT hr = factory->QueryInterface(riid, object);
            // The factory starts with one reference. After a successful QueryInterface it has two,
            // and this leaves the caller's; after a failed one this deletes it.
            factory->Release();
            return hr;
        });
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace service
