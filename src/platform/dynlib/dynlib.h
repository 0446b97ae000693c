#pragma once
// Loading shared libraries by name and looking up their exports, with Windows-style module handles:
// a module is known by a 32-bit number from our own table (a loader handle does not fit 32 bits).
// Each successful LoadLibrary counts one load; a handle stays valid until FreeLibrary has undone
// every load of it, and is never handed out again afterwards.

#include <cstdint>
#include <string>

namespace platform {
namespace dynlib {

using ModuleHandle = uint32_t;  // 0 is no module

// Error codes, numbered as the Windows loader numbers them, so messages read the same everywhere.
enum ErrorCode : int32_t {
    kNoError = 0,
    kInvalidHandle = 6,     // the handle names no loaded module
    kModuleNotFound = 126,  // the library could not be loaded
    kProcNotFound = 127,    // the module has no such export
};

struct Error {
    int32_t code = kNoError;
    std::string text;    // the system's text for the code, e.g. "The specified procedure could not be found."
    std::string detail;  // the loader's own account, when it gave one
};

// The system's message text for one of the codes above ("" for kNoError).
std::string ErrorText(int32_t code);

// Loads a library. A name with a directory (either slash) is loaded from there; a bare name is searched
// on the library search path. A name ending in ".dll" that is not found as given is tried as
// "lib" + its stem + ".so" ("ociw32.dll" -> "libociw32.so") on the search path.
// Loading the same library again gives the same handle. Returns 0 and fills *error on failure.
ModuleHandle LoadLibrary(const std::string& name, Error* error = nullptr);

// Undoes one LoadLibrary of the module; the system unloads it when nothing else holds it. False
// (with kInvalidHandle) when the handle names no loaded module.
bool FreeLibrary(ModuleHandle module, Error* error = nullptr);

// The absolute path, symbolic links resolved, of the file a loaded module came from; "" for an
// invalid handle.
std::string ModuleFileName(ModuleHandle module);

// The same for the module (library or program) whose code or data holds `address`, loaded by any
// means; "" when no loaded file holds it.
std::string FileContaining(const void* address);

// The file of this loader library itself: a host finds what is installed beside it from there.
std::string LoaderFile();

// The address of an exported symbol, or null with *error filled (kInvalidHandle or kProcNotFound).
void* GetProcAddress(ModuleHandle module, const std::string& name, Error* error = nullptr);

}  // namespace dynlib
}  // namespace platform
