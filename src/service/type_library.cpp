// The type library of the module: the interface and the class, described from the method table.
#include "service/type_info.h"

#include <cstring>
#include <string>

#include "service/component_ids.h"
#include "service/method_table.h"

namespace service {

namespace {

// Links what a client may search by (index, id or name) to the TypeInfoKind needed to create the
// description. The pointers refer to constants, so entries own nothing.
struct TypeEntry {
    TypeInfoKind kind;
    TYPEKIND typekind;
    const GUID* guid;
    const char* name;
    const char* help;
};

// In index order.
const TypeEntry kTypes[] = {
    {TypeInfoKind::Interface, TKIND_DISPATCH, &kInterfaceId, kInterfaceName, kInterfaceHelp},
    {TypeInfoKind::Class, TKIND_COCLASS, &kClassId, kClassName, kClassHelp},
};
// GetContainingTypeLib reports these two constants as positions in this library, so reordering the
// table without them would send clients to the wrong type.
static_assert(sizeof kTypes / sizeof kTypes[0] == 2 && kInterfaceTypeIndex == 0 && kClassTypeIndex == 1,
              "type indexes follow the table");

// Overwrites the caller's name with ours (same length, different case at most).
void CopyCase(const char* ours, OLECHAR* theirs) {
    // Writes no terminator: the caller's buffer already ends at the same length, which holds
    // because SameName or FindParam has matched first. Going through unsigned char prevents sign
    // extension, so a byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (size_t i = 0; ours[i]; ++i) theirs[i] = static_cast<OLECHAR>(static_cast<unsigned char>(ours[i]));
}

// Answers from kTypes and the method table, and creates type descriptions on request instead of
// keeping them. Apart from the module lock it has no state, so no call depends on an earlier one.
class TypeLibrary final : public SingleInterfaceObject<ITypeLib, IID_ITypeLib> {
public:
    explicit TypeLibrary(ModuleLockCount& locks) : lock_(locks) {}


    UINT GetTypeInfoCount() override { return sizeof kTypes / sizeof kTypes[0]; }

    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // The index is unsigned, so a caller's -1 arrives as a very large number and is refused
        // here too.
        if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
        return CreateTypeInfo(kTypes[index].kind, lock_.count(), info);
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = kTypes[index].typekind;
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // Matches the interface id or the class id. The library's own id is not in the table and
        // gives TYPE_E_ELEMENTNOTFOUND.
        for (const TypeEntry& t : kTypes) {
            if (*t.guid == guid) return CreateTypeInfo(t.kind, lock_.count(), info);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetLibAttr(TLIBATTR** attr) override {
        return Guard([&] {
            if (!attr) return E_POINTER;
            auto* a = new TLIBATTR;
            // Fields not set below, such as the locale and the library flags, are reported as 0.
            std::memset(a, 0, sizeof *a);
            a->guid = kTypeLibraryId;
            // Follows the pointer size of the build: 8 bytes give SYS_WIN64, otherwise SYS_WIN32.
            a->syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
            a->wMajorVerNum = kTypeLibraryMajor;
            a->wMinorVerNum = kTypeLibraryMinor;
            *attr = a;
            return S_OK;
        });
    }
    // Frees what GetLibAttr allocated, so the structure must come back here and not to another
    // allocator.
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

    HRESULT GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }

    // index -1 is the library itself.
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override {
        return Guard([&] {
            // The library's own texts are the starting values and stay in place for index -1.
            const char* itemName = kTypeLibraryName;
            const char* help = kTypeLibraryHelp;
            // The sign is tested before the cast to unsigned. Indexes 0 and 1 pick a table entry,
            // while 2 and -2 both end in TYPE_E_ELEMENTNOTFOUND.
            if (index >= 0) {
                if (static_cast<UINT>(index) >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
                itemName = kTypes[index].name;
                help = kTypes[index].help;
            } else if (index != -1) {
                return TYPE_E_ELEMENTNOTFOUND;
            }
            // Both texts exist before the first output is written, so a failure here hands out
            // nothing.
            automation::BstrHolder nameText{std::string(itemName)};
            automation::BstrHolder helpText{std::string(help)};
            if (name) *name = nameText.release();
            if (docString) *docString = helpText.release();
            if (helpContext) *helpContext = 0;
            if (helpFile) *helpFile = nullptr;
            return S_OK;
        });
    }

    // A type, method or parameter name of the library.
    HRESULT IsName(OLECHAR* name, ULONG, BOOL* found) override {
        if (!name || !found) return E_POINTER;
        *found = 0;
        // The search stops at the first match: types, then each method followed by its parameters.
        // That match sets the spelling written back to the caller. A name that is not found is no
        // error: the result is S_OK with found at 0.
        for (const TypeEntry& t : kTypes) {
            if (SameName(t.name, name)) return Found(t.name, name, found);
        }
        for (const MethodInfo& m : Methods()) {
            if (SameName(m.name, name)) return Found(m.name, name, found);
            // FindParam returns a position in m.params, and a negative number means no match.
            int p = FindParam(m, name);
            if (p >= 0) return Found(m.params[p].name, name, found);
        }
        return S_OK;
    }

    // The types named so (with MEMBERID_NIL) or holding a method so named (with its DISPID).
    HRESULT FindName(OLECHAR* name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
        if (!name || !infos || !ids || !found) return E_POINTER;
        // On entry found holds the room in both arrays, on return the number of entries filled, so
        // the room must be saved before the count is reset.
        USHORT room = *found;
        *found = 0;
        auto add = [&](TypeInfoKind kind, MEMBERID id) {
            // Further matches are dropped without an error once the arrays are full: with room for
            // 1 and two matches, one entry is returned and the result is S_OK.
            if (*found >= room) return S_OK;
            HRESULT hr = CreateTypeInfo(kind, lock_.count(), &infos[*found]);
            if (FAILED(hr)) return hr;
            // The id is stored and the count raised after the description exists, so even on
            // failure found counts complete entries, each holding a reference the caller must
            // release.
            ids[(*found)++] = id;
            return S_OK;
        };
        HRESULT hr = S_OK;
        for (const TypeEntry& t : kTypes) {
            // After a failure the remaining entries are skipped and the first error is kept as the
            // result.
            if (SUCCEEDED(hr) && SameName(t.name, name)) hr = add(t.kind, MEMBERID_NIL);
        }
        for (const MethodInfo& m : Methods()) {
            // Methods belong to the interface, so a method name yields the interface's description
            // and not the class's.
            if (SUCCEEDED(hr) && SameName(m.name, name)) hr = add(TypeInfoKind::Interface, m.dispid);
        }
        return hr;
    }

private:
    ~TypeLibrary() = default;  // through Release only

    // Shared ending of the IsName searches: corrects the caller's spelling, then reports the hit.
    static HRESULT Found(const char* ours, OLECHAR* theirs, BOOL* found) {
        CopyCase(ours, theirs);
        *found = 1;
        return S_OK;
    }

    ModuleLock lock_;
};

}  // namespace

// Cleared first, so the caller sees null if the allocation inside Guard fails.
HRESULT CreateTypeLibrary(ModuleLockCount& locks, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
        *out = new TypeLibrary(locks);
        return S_OK;
    });
}

}  // namespace service
