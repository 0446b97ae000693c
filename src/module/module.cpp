// The entry points of KorvutraceV4.so, the module a host loads. Besides these the module exports
// the automation string functions (SysAllocString, SysAllocStringLen, SysStringLen, SysFreeString)
// so a host can make and free the strings it exchanges with the object.

#include <string>

#include "platform/automation/interfaces.h"
#include "platform/dynlib/dynlib.h"
#include "platform/automation/registry.h"
#include "service/class_factory.h"
#include "service/com_support.h"
#include "service/registration.h"

#define KORVU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Live objects, class objects and server locks of this module. The module's one piece of state;
// constant-initialised, so it is ready before any host can call in.
service::ModuleLockCount moduleLocks{0};

// The full path this module was loaded from.
std::string ModulePath() { return platform::dynlib::FileContaining(reinterpret_cast<const void*>(&ModulePath)); }

}  // namespace

KORVU_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return service::Guard([&] { return service::GetClassObject(moduleLocks, clsid, riid, object); });
}

KORVU_EXPORT HRESULT DllCanUnloadNow() { return moduleLocks.load() == 0 ? S_OK : S_FALSE; }

KORVU_EXPORT HRESULT DllRegisterServer() {
    return service::Guard([] {
        std::string path = ModulePath();
        if (path.empty()) return SELFREG_E_CLASS;
        automation::RegistryFile registry(automation::RegistryFile::DefaultPath());
        return service::RegisterComponent(registry, path);
    });
}

KORVU_EXPORT HRESULT DllUnregisterServer() {
    return service::Guard([] {
        automation::RegistryFile registry(automation::RegistryFile::DefaultPath());
        return service::UnregisterComponent(registry, ModulePath());
    });
}
