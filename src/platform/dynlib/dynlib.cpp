#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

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
// process-wide notion (a host hands one to us as a number), so this one table is shared by design;
// it only grows, because libraries are never unloaded.
class ModuleTable {
public:
    static ModuleTable& Instance() {
        static ModuleTable table;
        return table;
    }
    ModuleHandle Add(void* native) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(modules_.begin(), modules_.end(), native);
        if (it == modules_.end()) it = modules_.insert(modules_.end(), native);
        return static_cast<ModuleHandle>(it - modules_.begin()) + 1;
    }
    void* Find(ModuleHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == 0 || handle > modules_.size()) return nullptr;
        return modules_[handle - 1];
    }

private:
    std::mutex mutex_;
    std::vector<void*> modules_;
};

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
