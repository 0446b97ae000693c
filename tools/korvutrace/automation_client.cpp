/*
 * Calls the methods of an automation object in a loaded module, with arguments and results as
 * plain strings. Construction loads the module, gets its class factory, creates the object and
 * keeps its IDispatch and type information. A call looks up the method's id and parameters there,
 * converts each input text to the declared type, invokes the object and copies the [out] strings
 * back. Problems found on the client's side are thrown, while the HRESULT of the call itself is
 * returned to the caller in the result.
 */
#include "automation_client.h"

#include <cstring>
#include <limits>
#include <optional>

#include "command_line.h"
#include "exceptions/exceptions.h"
#include "platform/automation/bstr.h"
#include "platform/automation/interfaces.h"
#include "platform/dynlib/dynlib.h"
#include "service/component_ids.h"

namespace cli {

using service::kClassId;

namespace {

// Being noreturn, it lets a function with a return value end in Fail, as Impl::Find does.
[[noreturn]] void Fail(const std::string& method, const std::string& message) {
    throw exceptions::RuntimeException("KorvuTrace", "AutomationClient", method, message);
}

// One reference to an interface.
template <class T>
class InterfacePtr {
public:
    InterfacePtr() = default;
    ~InterfacePtr() { Reset(); }
    InterfacePtr(const InterfacePtr&) = delete;
    InterfacePtr& operator=(const InterfacePtr&) = delete;
    // The source gives up its pointer, so the reference is released once.
    InterfacePtr(InterfacePtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // Releases the held reference first, since the callee overwrites the pointer and the old
    // reference would leak.
    T** out() { Reset(); return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// The loaded module; unloads it only when the module says nothing of it is in use.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path) {
        platform::dynlib::Error error;
        handle_ = platform::dynlib::LoadLibrary(path, &error);
        if (handle_ == 0) {
            Fail("LoadLibrary", "Cannot load module " + path + ": " +
                                    (error.detail.empty() ? error.text : error.detail));
        }
    }
    // A module that does not export DllCanUnloadNow stays loaded, as does one that answers
    // anything but S_OK.
    ~LoadedModule() {
        auto canUnload = reinterpret_cast<HRESULT (*)()>(Symbol("DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) platform::dynlib::FreeLibrary(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    void* Symbol(const char* name) const { return platform::dynlib::GetProcAddress(handle_, name); }

private:
    platform::dynlib::ModuleHandle handle_ = 0;
};

// A BSTR* parameter, the usual form of an [out] string, is described as VT_PTR to VT_BSTR and gets
// the same name as a plain BSTR.
std::string TypeName(const TYPEDESC& t) {
    switch (t.vt) {
        case VT_BSTR: return "BSTR";
        case VT_UI2: return "UI2";
        case VT_UI8: return "UI8";
        case VT_PTR: return t.lptdesc && t.lptdesc->vt == VT_BSTR ? "BSTR" : "?";
        default: return "?";
    }
}

MethodDescription DescribeFunction(ITypeInfo& info, UINT index) {
    FUNCDESC* desc = nullptr;
    HRESULT hr = info.GetFuncDesc(index, &desc);
    if (FAILED(hr) || !desc) Fail("GetFuncDesc", "The module's type information cannot be read");
    MethodDescription m;
    m.dispid = desc->memid;
    // GetNames puts the function's own name first and the parameters' names after it, so parameter
    // i is at i + 1. There is room for 16 parameters; those past count keep an empty name.
    BSTR names[1 + 16] = {};
    UINT count = 0;
    UINT wanted = static_cast<UINT>(desc->cParams) + 1;
    if (wanted > 17) wanted = 17;
    hr = info.GetNames(desc->memid, names, wanted, &count);
    for (SHORT i = 0; i < desc->cParams; ++i) {
        ParamDescription p;
        if (static_cast<UINT>(i) + 1 < count) p.name = automation::ToNarrow(names[i + 1]);
        p.type = TypeName(desc->lprgelemdescParam[i].tdesc);
        p.out = (desc->lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FOUT) != 0;
        m.params.push_back(p);
    }
    if (count > 0) m.name = automation::ToNarrow(names[0]);
    // The names and the description are given back before the result of GetNames is checked, so
    // the throw below does not leak them.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    info.ReleaseFuncDesc(desc);
    if (FAILED(hr)) Fail("GetNames", "The module's type information cannot be read");
    return m;
}

// The BSTRs of one call: the [in] copies and the [out] results, freed together.
class CallStrings {
public:
    ~CallStrings() {
        for (BSTR b : strings_) SysFreeString(b);
    }
    // A slot starts as null, which SysFreeString accepts, so one that is never filled needs no
    // special care.
    BSTR* Slot() {
        strings_.push_back(nullptr);
        return &strings_.back();
    }
    void Reserve(size_t n) { strings_.reserve(n); }  // slots are handed out by address

private:
    std::vector<BSTR> strings_;
};

}  // namespace

// Returns the first result of that name, or null. The pointer leads into outs and is good only
// while this CallResult lives unchanged.
const OutValue* CallResult::Find(const std::string& name) const {
    for (const auto& o : outs) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

class AutomationClient::Impl {
public:
    explicit Impl(const std::string& path) : module_(path) {
        using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(module_.Symbol("DllGetClassObject"));
        if (!getClassObject) Fail("GetProcAddress", "The module " + path + " has no DllGetClassObject");
        // The factory is needed only to create the object; its reference is released when the
        // constructor ends, or when a later step throws.
        InterfacePtr<IClassFactory> factory;
        HRESULT hr = getClassObject(kClassId, IID_IClassFactory, factory.outVoid());
        if (FAILED(hr) || !factory.get()) Fail("DllGetClassObject", "The module does not serve CKorvuTrace");
        hr = factory->CreateInstance(nullptr, IID_IDispatch, object_.outVoid());
        if (FAILED(hr) || !object_.get()) Fail("CreateInstance", "The object cannot be created");
        hr = object_->GetTypeInfo(0, 0, typeInfo_.out());
        if (FAILED(hr) || !typeInfo_.get()) Fail("GetTypeInfo", "The object has no type information");
    }
    // Both references must go before module_ is destroyed: its destructor asks whether the module
    // can be unloaded, and a later Release would call into code that may be gone.
    ~Impl() {
        typeInfo_.Reset();
        object_.Reset();
    }

    std::vector<MethodDescription> Methods() const {
        TYPEATTR* attr = nullptr;
        if (FAILED(typeInfo_->GetTypeAttr(&attr)) || !attr) Fail("GetTypeAttr", "The type information cannot be read");
        // Copied out because attr may not be read after ReleaseTypeAttr.
        WORD count = attr->cFuncs;
        typeInfo_->ReleaseTypeAttr(attr);
        std::vector<MethodDescription> out;
        for (UINT i = 0; i < count; ++i) out.push_back(DescribeFunction(*typeInfo_.get(), i));
        return out;
    }

    // The object itself resolves the name to an id, and the id then picks the description. The
    // match therefore follows the object's own rules for names, and m.name may be spelled
    // differently from the method passed in.
    MethodDescription Find(const std::string& method) const {
        std::u16string wide = automation::Utf8ToUtf16(method);
        // GetIDsOfNames takes non-const character pointers, hence the local wide copy.
        OLECHAR* names[1] = {&wide[0]};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) Fail("GetIDsOfNames", "Unknown method: " + method);
        for (const MethodDescription& m : Methods()) {
            if (m.dispid == id) return m;
        }
        Fail("GetFuncDesc", "No type information for method " + method);
    }

    // inArgs holds the input parameters only, in declared order. For a method with two inputs and
    // one [out] string the caller passes two texts and finds one entry in outs.
    CallResult Call(const std::string& method, const std::vector<std::string>& inArgs) {
        MethodDescription m = Find(method);
        size_t inCount = 0;
        for (const auto& p : m.params) inCount += p.out ? 0 : 1;
        if (inArgs.size() != inCount) {
            std::string list;
            for (const auto& p : m.params) {
                if (p.out) continue;
                list += (list.empty() ? "" : ", ") + p.name;
            }
            Fail("Call", m.name + " takes " + std::to_string(inCount) + " argument(s) (" + list + "), got " +
                             std::to_string(inArgs.size()));
        }

        // Owns every BSTR of the call, which is why the VARIANTs in args are not cleared: that
        // would free the input strings twice.
        CallStrings strings;
        // Each parameter uses at most one slot, so this is enough for all of them. Without it a
        // growing vector would move the slots, and the addresses already stored in args and outs
        // would dangle.
        strings.Reserve(m.params.size());
        std::vector<BSTR*> outs;
        std::vector<VARIANT> args(m.params.size());
        size_t next = 0;
        for (size_t i = 0; i < m.params.size(); ++i) {
            const ParamDescription& p = m.params[i];
            // With three parameters, the first goes to args[2] and the last to args[0], the order
            // DISPPARAMS expects.
            VARIANT& v = args[m.params.size() - 1 - i];  // last parameter first
            automation::VariantInit(&v);
            if (p.out) {
                BSTR* slot = strings.Slot();
                outs.push_back(slot);
                // The callee gets the slot's address and writes its string there; the slot is read
                // after Invoke.
                v.vt = VT_BSTR | VT_BYREF;
                v.pbstrVal = slot;
                continue;
            }
            const std::string& text = inArgs[next++];
            if (p.type == "BSTR") {
                BSTR* slot = strings.Slot();
                // The text "@null" passes a null BSTR, so it cannot be sent as a literal string.
                // An empty text still goes through ToBstr, where null means that the allocation
                // failed.
                if (text != "@null") {
                    *slot = automation::ToBstr(text);
                    if (!*slot) throw std::bad_alloc();
                }
                v.vt = VT_BSTR;
                v.bstrVal = *slot;
            } else {
                bool wide = p.type == "UI8";
                // The limit follows the declared type: a UI2 argument takes up to 65535, so 65536
                // is refused here and not cut to 0 by the cast below.
                ULONGLONG max = wide ? std::numeric_limits<ULONGLONG>::max() : std::numeric_limits<USHORT>::max();
                std::optional<uint64_t> parsed = ParseNumber(text, max);
                ULONGLONG value = parsed.value_or(0);
                if (!parsed) {
                    Fail("Call", "Argument " + p.name + " of " + m.name + " must be a decimal number from 0 to " +
                                     std::to_string(max) + ": " + text);
                }
                if (wide) {
                    v.vt = VT_UI8;
                    v.ullVal = value;
                } else {
                    v.vt = VT_UI2;
                    v.uiVal = static_cast<USHORT>(value);
                }
            }
        }

        // All arguments are positional, so the list of named ids is null with a count of 0.
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VARIANT result;
        automation::VariantInit(&result);
        EXCEPINFO excep;
        // Invoke may leave this untouched; zeroed fields make the three SysFreeString calls below
        // harmless then.
        std::memset(&excep, 0, sizeof excep);
        UINT argErr = 0;
        CallResult out;
        out.hr = object_->Invoke(m.dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr);
        automation::VariantClear(&result);
        // DISP_E_EXCEPTION only says that details are in excep; the caller gets the code found
        // there instead.
        if (out.hr == DISP_E_EXCEPTION) out.hr = excep.scode;
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);

        // outs was filled in parameter order, so walking the [out] parameters in that order pairs
        // each name with its slot.
        size_t o = 0;
        for (const auto& p : m.params) {
            if (!p.out) continue;
            BSTR value = *outs[o++];
            // The text is copied before strings frees the BSTRs. The last field tells a null
            // result from an empty string.
            out.outs.push_back({p.name, automation::ToNarrow(value), value == nullptr});
        }
        return out;
    }

private:
    LoadedModule module_;  // declared first: unloaded last
    InterfacePtr<IDispatch> object_;
    InterfacePtr<ITypeInfo> typeInfo_;
};

AutomationClient::AutomationClient(const std::string& modulePath) : impl_(std::make_unique<Impl>(modulePath)) {}
// Defaulted here and not in the class because unique_ptr needs the complete Impl to delete it.
AutomationClient::~AutomationClient() = default;
// A moved-from client has a null impl_, so it may only be destroyed or assigned to.
AutomationClient::AutomationClient(AutomationClient&&) noexcept = default;
AutomationClient& AutomationClient::operator=(AutomationClient&&) noexcept = default;

std::vector<MethodDescription> AutomationClient::Methods() const { return impl_->Methods(); }
MethodDescription AutomationClient::Describe(const std::string& method) const { return impl_->Find(method); }
CallResult AutomationClient::Call(const std::string& method, const std::vector<std::string>& inArgs) {
    return impl_->Call(method, inArgs);
}

}  // namespace cli
