#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace platform {
namespace dynlib {
namespace {

struct CodeText {
    int32_t code;
    const char* text;
};
constexpr CodeText kTexts[] = {
    {kInvalidHandle, "The handle is invalid."},
    {kModuleNotFound, "The specified module could not be found."},
    {kProcNotFound, "The specified procedure could not be found."},
};

// The process-wide table that gives loader handles their 32-bit numbers. Module handles are a
// process-wide notion (a host hands one to us as a number), so this one table is shared by design.
// A slot whose loads are all undone stays empty, so a stale handle never names another module.
class ModuleTable {
public:
    static ModuleTable& Instance() {
        static ModuleTable table;
        return table;
    }
    ModuleHandle Add(void* native) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(modules_.begin(), modules_.end(), [&](const Slot& s) { return s.native == native; });
        if (it == modules_.end()) it = modules_.insert(modules_.end(), Slot{native, 0});
        ++it->loads;
        return static_cast<ModuleHandle>(it - modules_.begin()) + 1;
    }
    void* Find(ModuleHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = At(handle);
        return slot ? slot->native : nullptr;
    }
    // Takes back one load; the native handle to close, or nullptr for a handle that is not loaded.
    void* Release(ModuleHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = At(handle);
        if (!slot) return nullptr;
        void* native = slot->native;
        if (--slot->loads == 0) slot->native = nullptr;
        return native;
    }

private:
    struct Slot {
        void* native;  // nullptr once every load is undone
        size_t loads;
    };
    Slot* At(ModuleHandle handle) {
        if (handle == 0 || handle > modules_.size() || !modules_[handle - 1].native) return nullptr;
        return &modules_[handle - 1];
    }
    std::mutex mutex_;
    std::vector<Slot> modules_;
};

std::string Resolved(const char* path) {
    if (!path || !*path) return std::string();
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

void Fill(Error* error, int32_t code, const char* detail) {
    if (!error) return;
    error->code = code;
    error->text = ErrorText(code);
    error->detail = detail ? detail : "";
}

bool EndsWithDll(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".dll";
}

}  // namespace

std::string ErrorText(int32_t code) {
    for (const CodeText& entry : kTexts)
        if (entry.code == code) return entry.text;
    return code == kNoError ? "" : "Unknown error " + std::to_string(code) + ".";
}

ModuleHandle LoadLibrary(const std::string& name, Error* error) {
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    void* handle = native.empty() ? nullptr : dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string detail = handle ? "" : (native.empty() ? "empty library name" : dlerror());
    if (!handle && EndsWithDll(native)) {
        size_t slash = native.rfind('/');
        std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
        std::string soName = "lib" + base.substr(0, base.size() - 4) + ".so";
        handle = dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) detail += "; " + std::string(dlerror());
    }
    if (!handle) {
        Fill(error, kModuleNotFound, detail.c_str());
        return 0;
    }
    Fill(error, kNoError, nullptr);
    return ModuleTable::Instance().Add(handle);
}

bool FreeLibrary(ModuleHandle module, Error* error) {
    void* native = ModuleTable::Instance().Release(module);
    if (!native) {
        Fill(error, kInvalidHandle, nullptr);
        return false;
    }
    dlclose(native);
    Fill(error, kNoError, nullptr);
    return true;
}

std::string ModuleFileName(ModuleHandle module) {
    void* native = ModuleTable::Instance().Find(module);
    link_map* map = nullptr;
    if (!native || dlinfo(native, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
    return Resolved(map->l_name);
}

std::string FileContaining(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return std::string();
    return Resolved(info.dli_fname);
}

// The address of a function of this library, taken inside it, is the function's own (a program
// that takes an exported function's address may be given a stand-in inside itself).
std::string LoaderFile() { return FileContaining(reinterpret_cast<const void*>(&Resolved)); }

void* GetProcAddress(ModuleHandle module, const std::string& name, Error* error) {
    void* native = ModuleTable::Instance().Find(module);
    if (!native) {
        Fill(error, kInvalidHandle, nullptr);
        return nullptr;
    }
    dlerror();  // clear any earlier state
    void* address = dlsym(native, name.c_str());
    if (!address) {
        const char* detail = dlerror();
        Fill(error, kProcNotFound, detail);
        return nullptr;
    }
    Fill(error, kNoError, nullptr);
    return address;
}

}  // namespace dynlib
}  // namespace platform
