/*
 * Turns three tables of registry keys and values into the component's registration and removes
 * them again. Each public function builds one list of variables from the module path and the
 * component's ids, pairs it with a table in a RegistryScript, and runs the scripts one after
 * another while the result stays a success. The tables hold the layout, and the %NAME% markers in
 * them are filled from the variables, so a new marker needs an entry in Variables as well.
 */
#include "service/registration.h"

#include <new>
#include <vector>

#include "service/component_ids.h"

namespace service {

namespace {

using automation::KeyFlag;
using automation::RegistryScript;
using automation::ScriptEntry;
using automation::ScriptVariable;

constexpr KeyFlag None = KeyFlag::None;
constexpr KeyFlag NoRemove = KeyFlag::NoRemove;
constexpr KeyFlag ForceRemove = KeyFlag::ForceRemove;

// Paths and values carry markers, so the table itself stays constant. The DLL key is listed twice
// because one row holds one value at most: first the bare key, then its AppID value.
const ScriptEntry kAppIdScript[] = {
    {"AppID", NoRemove, nullptr, nullptr},
    {"AppID\\%APPID%", None, "", "KorvutraceV4"},
    {"AppID\\KorvutraceV4.DLL", None, nullptr, nullptr},
    {"AppID\\KorvutraceV4.DLL", None, "AppID", "%APPID%"},
};

// Parent keys come before their children. The class key appears again near the end to receive its
// AppID value; that row carries None, since ForceRemove already stands on the row that first names
// the key.
const ScriptEntry kClassScript[] = {
    {"KorvutraceV4.KorvuTrace.1", None, "", "%FriendlyName%"},
    {"KorvutraceV4.KorvuTrace.1\\CLSID", None, "", "%CLSID%"},
    {"KorvutraceV4.KorvuTrace", None, "", "%FriendlyName%"},
    {"KorvutraceV4.KorvuTrace\\CLSID", None, "", "%CLSID%"},
    {"KorvutraceV4.KorvuTrace\\CurVer", None, "", "KorvutraceV4.KorvuTrace.1"},
    {"CLSID", NoRemove, nullptr, nullptr},
    {"CLSID\\%CLSID%", ForceRemove, "", "%FriendlyName%"},
    {"CLSID\\%CLSID%\\ProgID", None, "", "KorvutraceV4.KorvuTrace.1"},
    {"CLSID\\%CLSID%\\VersionIndependentProgID", None, "", "KorvutraceV4.KorvuTrace"},
    {"CLSID\\%CLSID%\\Programmable", ForceRemove, nullptr, nullptr},
    {"CLSID\\%CLSID%\\%MODULETYPE%", None, "", "%MODULE%"},
    {"CLSID\\%CLSID%\\%MODULETYPE%", None, "ThreadingModel", "apartment"},
    {"CLSID\\%CLSID%", None, "AppID", "%APPID%"},
    {"CLSID\\%CLSID%\\TypeLib", None, "", "%MODULEGUID%"},
};

// The type library lives in the module itself; its interface is marshaled as an automation one.
const ScriptEntry kTypeLibraryScript[] = {
    {"TypeLib", NoRemove, nullptr, nullptr},
    {"TypeLib\\%LIBID%", None, nullptr, nullptr},
    {"TypeLib\\%LIBID%\\1.0", ForceRemove, "", "KorvutraceV4 1.0 Type Library"},
    {"TypeLib\\%LIBID%\\1.0\\FLAGS", None, "", "0"},
    {"TypeLib\\%LIBID%\\1.0\\0\\%PLATFORM%", None, "", "%MODULE%"},
    {"TypeLib\\%LIBID%\\1.0\\HELPDIR", None, "", "%MODULEDIR%"},
    {"Interface", NoRemove, nullptr, nullptr},
    {"Interface\\%IID%", ForceRemove, "", "IKorvuTrace"},
    {"Interface\\%IID%\\ProxyStubClsid", None, "", "%PSOA%"},
    {"Interface\\%IID%\\ProxyStubClsid32", None, "", "%PSOA%"},
    {"Interface\\%IID%\\TypeLib", None, "", "%LIBID%"},
    {"Interface\\%IID%\\TypeLib", None, "Version", "1.0"},
};

// N is deduced from the array, so the entry count follows the table when rows are added or
// removed.
template <size_t N>
RegistryScript Script(const ScriptEntry (&entries)[N], const std::vector<ScriptVariable>& vars) {
    return RegistryScript(entries, N, vars);
}

std::vector<ScriptVariable> Variables(const std::string& modulePath) {
    using automation::GuidToString;
    // The directory is the part before the last slash: "/opt/app/k.so" gives "/opt/app", and a
    // bare "k.so" has no slash and gives ".".
    size_t slash = modulePath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : modulePath.substr(0, slash);
    // One id serves three markers: APPID, MODULEGUID and LIBID all expand to the type library id.
    std::string libId = GuidToString(kTypeLibraryId);
    return {
        {"MODULE", modulePath},
        {"MODULEDIR", dir},
        {"MODULETYPE", "InprocServer32"},
        {"APPID", libId},
        {"MODULEGUID", libId},
        {"LIBID", libId},
        {"CLSID", GuidToString(kClassId)},
        {"IID", GuidToString(kInterfaceId)},
        {"PSOA", GuidToString(CLSID_PSOAInterface)},
        {"FriendlyName", kFriendlyName},
        {"PLATFORM", sizeof(void*) == 8 ? "linux64" : "linux32"},
    };
}

}  // namespace

HRESULT RegisterComponent(automation::RegistryStore& store, const std::string& modulePath) {
    try {
        std::vector<ScriptVariable> vars = Variables(modulePath);
        // An error code from a script is returned as it is. Running out of memory is the one
        // exception translated here; others pass on to the caller.
        HRESULT hr = Script(kAppIdScript, vars).Register(store);
        if (SUCCEEDED(hr)) hr = Script(kClassScript, vars).Register(store);
        if (SUCCEEDED(hr)) hr = Script(kTypeLibraryScript, vars).Register(store);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterComponent(automation::RegistryStore& store, const std::string& modulePath) {
    try {
        // The key paths contain ids and the platform name, so removal needs the same variables as
        // registration. The module path itself goes into values and not into key paths.
        std::vector<ScriptVariable> vars = Variables(modulePath);
        HRESULT hr = Script(kClassScript, vars).Unregister(store);
        if (SUCCEEDED(hr)) hr = Script(kTypeLibraryScript, vars).Unregister(store);
        if (SUCCEEDED(hr)) hr = Script(kAppIdScript, vars).Unregister(store);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace service
