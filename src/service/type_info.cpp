/*
 * Describes the component's interface and its class to automation clients, and forwards late-bound
 * calls. One TypeInfo class plays both roles: kind_ decides which answers apply, and questions
 * meant for the other kind are refused. Function descriptions, names and help come from the method
 * table, so a method added there shows up here without further code. A client walks from the class
 * to the interface through a reference number, and Invoke and GetIDsOfNames hand over to the
 * shared dispatcher. Descriptions are allocated per request and must come back through the
 * matching Release method.
 */
#include "service/type_info.h"

#include <cstring>

#include "service/component_ids.h"
#include "service/dispatcher.h"
#include "service/korvu_object.h"
#include "service/method_table.h"

namespace service {

namespace {

// The single reference number in use: GetRefTypeOfImplType gives it out and GetRefTypeInfo takes
// it back.
constexpr HREFTYPE kInterfaceRef = 1;
// Three slots of IUnknown and four of IDispatch make 7, so the interface's first own method sits
// in slot 7.
constexpr WORD kDispatchFunctions = 7;  // IUnknown and IDispatch before the interface's own

// One allocation per function description, freed by ReleaseFuncDesc.
struct FuncBlock {
    // Must stay the first member, because ReleaseFuncDesc casts the FUNCDESC pointer back to the
    // block.
    FUNCDESC desc;
    // Both arrays have fixed room, so a method in the table may have at most kMaxParams
    // parameters.
    ELEMDESC params[kMaxParams];
    TYPEDESC pointees[kMaxParams];
};

class TypeInfo final : public SingleInterfaceObject<ITypeInfo, IID_ITypeInfo> {
public:
    TypeInfo(TypeInfoKind kind, ModuleLockCount& locks) : kind_(kind), lock_(locks) {}


    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        return Guard([&] {
            if (!attr) return E_POINTER;
            auto* a = new TYPEATTR;
            // Zeroing covers the fields not set below: the interface reports no implemented types,
            // the class no functions, and neither any variables.
            std::memset(a, 0, sizeof *a);
            a->memidConstructor = MEMBERID_NIL;
            a->memidDestructor = MEMBERID_NIL;
            a->cbAlignment = alignof(void*);
            a->wMajorVerNum = kTypeLibraryMajor;
            a->wMinorVerNum = kTypeLibraryMinor;
            if (kind_ == TypeInfoKind::Interface) {
                a->guid = kInterfaceId;
                a->typekind = TKIND_DISPATCH;
                a->cFuncs = static_cast<WORD>(kMethodCount);
                // The size counts the inherited slots too: with 10 methods and 8-byte pointers it
                // would be (7 + 10) * 8 = 136 bytes.
                a->cbSizeVft = static_cast<WORD>((kDispatchFunctions + kMethodCount) * sizeof(void*));
                a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
            } else {
                a->guid = kClassId;
                a->typekind = TKIND_COCLASS;
                // One implemented interface, so index 0 is the sole valid index in
                // GetRefTypeOfImplType and GetImplTypeFlags.
                a->cImplTypes = 1;
                a->wTypeFlags = TYPEFLAG_FCANCREATE;
            }
            *attr = a;
            return S_OK;
        });
    }
    // Pairs with the new in GetTypeAttr; the structure owns nothing else.
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
        return Guard([&] {
            if (!desc) return E_POINTER;
            // The class has no functions of its own, so any index is refused there. The check
            // comes before the table is read.
            if (kind_ != TypeInfoKind::Interface || index >= kMethodCount) return TYPE_E_ELEMENTNOTFOUND;
            const MethodInfo& m = Methods()[index];
            auto* block = new FuncBlock;
            std::memset(block, 0, sizeof *block);
            FUNCDESC& d = block->desc;
            d.memid = m.dispid;
            // Points into the same block, so the parameter descriptions live exactly as long as
            // the function description and need no separate release.
            d.lprgelemdescParam = block->params;
            d.funckind = FUNC_DISPATCH;
            d.invkind = INVOKE_FUNC;
            d.callconv = CC_CDECL;
            d.cParams = static_cast<SHORT>(m.paramCount);
            // Byte offset of the slot: index 0 gives 7 * 8 = 56 with 8-byte pointers, index 1
            // gives 64.
            d.oVft = static_cast<SHORT>((kDispatchFunctions + index) * sizeof(void*));
            d.elemdescFunc.tdesc.vt = VT_HRESULT;
            for (size_t i = 0; i < m.paramCount; ++i) {
                const ParamInfo& p = m.params[i];
                ELEMDESC& e = block->params[i];
                // An output parameter is described as a pointer to a BSTR. The pointed-to type
                // needs storage of its own, which is why the block has a pointees array beside
                // params.
                if (p.dir == ParamDir::Out) {
                    block->pointees[i].vt = VT_BSTR;
                    e.tdesc.vt = VT_PTR;
                    e.tdesc.lptdesc = &block->pointees[i];
                    e.paramdesc.wParamFlags = PARAMFLAG_FOUT;
                } else {
                    // Inputs are passed by value. Whatever is neither Bstr nor UI2 is described as
                    // an unsigned 64-bit integer, so a new ParamType needs its own branch here.
                    e.tdesc.vt = p.type == ParamType::Bstr ? VT_BSTR : p.type == ParamType::UI2 ? VT_UI2 : VT_UI8;
                    e.paramdesc.wParamFlags = PARAMFLAG_FIN;
                }
            }
            *desc = &block->desc;
            return S_OK;
        });
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override {
        // desc is the first member of its block.
        delete reinterpret_cast<FuncBlock*>(desc);
    }

    HRESULT GetVarDesc(UINT, VARDESC** desc) override {
        if (desc) *desc = nullptr;
        // Neither type has variables, so there is nothing to find and nothing for ReleaseVarDesc
        // to free.
        return TYPE_E_ELEMENTNOTFOUND;
    }
    void ReleaseVarDesc(VARDESC*) override {}

    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        return Guard([&] {
            if (!names || !count) return E_POINTER;
            *count = 0;
            const MethodInfo* m = kind_ == TypeInfoKind::Interface ? FindMethod(id) : nullptr;
            if (!m) return TYPE_E_ELEMENTNOTFOUND;
            // A caller with no room still learns that the member exists: success with a count of
            // 0.
            if (maxNames == 0) return S_OK;
            // Slot 0 is the method's name and the parameters follow in order until the room runs
            // out. For three parameters and maxNames 2, the method and its first parameter are
            // returned and the count is 2.
            names[(*count)++] = automation::ToBstr(m->name);
            for (size_t i = 0; i < m->paramCount && *count < maxNames; ++i) {
                names[(*count)++] = automation::ToBstr(m->params[i].name);
            }
            return S_OK;
        });
    }

    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref) return E_POINTER;
        if (kind_ != TypeInfoKind::Class || index != 0) return TYPE_E_ELEMENTNOTFOUND;
        *ref = kInterfaceRef;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags) return E_POINTER;
        if (kind_ != TypeInfoKind::Class || index != 0) return TYPE_E_ELEMENTNOTFOUND;
        *flags = IMPLTYPEFLAG_FDEFAULT;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (kind_ != TypeInfoKind::Class || ref != kInterfaceRef) return TYPE_E_ELEMENTNOTFOUND;
        // A new interface description is made on each call; it shares this object's module lock
        // count.
        return CreateTypeInfo(TypeInfoKind::Interface, lock_.count(), info);
    }

    // The class has no members to name, so the dispatcher is asked for the interface alone.
    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) override {
        if (kind_ != TypeInfoKind::Interface) return DISP_E_UNKNOWNNAME;
        return DispatchIdsOfNames(names, count, ids);
    }

    // instance is an IKorvuTrace pointer: the call goes through its function table.
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        if (!instance) return E_INVALIDARG;
        if (kind_ != TypeInfoKind::Interface) return DISP_E_MEMBERNOTFOUND;
        // The static cast checks nothing: the caller must pass a pointer to IKorvuTrace itself and
        // not to another interface of the object.
        return DispatchInvoke(*static_cast<IKorvuTrace*>(instance), id, flags, params, result, excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override {
        return Guard([&] {
            const char* itemName;
            const char* help;
            // MEMBERID_NIL asks about the type itself; any other id must be a method of the
            // interface.
            if (id == MEMBERID_NIL) {
                bool iface = kind_ == TypeInfoKind::Interface;
                itemName = iface ? kInterfaceName : kClassName;
                help = iface ? kInterfaceHelp : kClassHelp;
            } else {
                const MethodInfo* m = kind_ == TypeInfoKind::Interface ? FindMethod(id) : nullptr;
                if (!m) return TYPE_E_ELEMENTNOTFOUND;
                itemName = m->name;
                help = m->help;
            }
            // Both texts are made before an output is written, so a failure in making the second
            // leaves the caller's pointers as they were. Each output is optional.
            automation::BstrHolder nameText(itemName ? std::string(itemName) : std::string());
            automation::BstrHolder helpText{std::string(help)};
            if (name) *name = nameText.release();
            if (docString) *docString = helpText.release();
            if (helpContext) *helpContext = 0;
            if (helpFile) *helpFile = nullptr;
            return S_OK;
        });
    }

    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
        if (address) *address = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (kind_ != TypeInfoKind::Class) return TYPE_E_ELEMENTNOTFOUND;
        // Objects of this class cannot be part of an outer object, so a non-null outer is refused
        // before anything is created.
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateKorvuObject(lock_.count(), riid, object);
    }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (!mops) return E_POINTER;
        *mops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (!lib) return E_POINTER;
        // The index is optional. It is written before the library is created, so it is set even if
        // that step then fails.
        if (index) *index = kind_ == TypeInfoKind::Interface ? kInterfaceTypeIndex : kClassTypeIndex;
        return CreateTypeLibrary(lock_.count(), lib);
    }

private:
    TypeInfoKind kind_;
    // Its count is passed to the objects created from here, so they are counted against the same
    // module.
    ModuleLock lock_;
};

}  // namespace

// The output is cleared before the allocation, so it is null after any failure past the pointer
// check.
HRESULT CreateTypeInfo(TypeInfoKind kind, ModuleLockCount& locks, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
        *out = new TypeInfo(kind, locks);
        return S_OK;
    });
}

}  // namespace service
