/*
 * Late-bound access to the IKorvuTrace methods: names become ids, and an invocation by id becomes
 * a typed call. DispatchInvoke matches the caller's arguments to parameter positions, converts
 * each into a MethodArgs slot, and runs the call from the method table. OutSlots then hands back
 * the output strings, and a failed call is reported as a dispatch exception. Arguments are all
 * converted before the method runs, so a bad one means that it is not called.
 */
#include "service/dispatcher.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "service/component_ids.h"
#include "service/method_table.h"

namespace service {

// The first name is the method, the others its parameters. Each id slot is filled even on failure,
// with DISPID_UNKNOWN for a name not found, so the caller can see which one was wrong.
HRESULT DispatchIdsOfNames(OLECHAR** names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    const MethodInfo* method = FindMethodByName(names[0]);
    if (!method) {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT hr = S_OK;
    ids[0] = method->dispid;
    for (UINT i = 1; i < count; ++i) {
        // A parameter's id is its position, which InvokeUnguarded uses as an index for named
        // arguments.
        ids[i] = FindParam(*method, names[i]);
        if (ids[i] < 0) {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

namespace {

// A by-reference VARIANT stands for the VARIANT it points to (one level).
HRESULT Follow(const VARIANT*& v) {
    if (v->vt == (VT_VARIANT | VT_BYREF)) {
        if (!v->pvarVal) return DISP_E_TYPEMISMATCH;
        v = v->pvarVal;
        if (v->vt == (VT_VARIANT | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// T must have the size of the type that vt names. The value is copied from the pointed-to memory
// or from the VARIANT's own union, whose members all start at the same address.
template <class T>
bool Read(const VARIANT& v, T& out) {
    if (v.vt & VT_BYREF) {
        if (!v.byref) return false;
        std::memcpy(&out, v.byref, sizeof(T));
    } else {
        std::memcpy(&out, &v.llVal, sizeof(T));
    }
    return true;
}

// Accepts plain digits only: an empty text, a sign or a blank is a type mismatch. The output is
// written only on success.
HRESULT ParseDecimal(BSTR text, ULONGLONG max, ULONGLONG& out) {
    UINT len = SysStringLen(text);
    if (len == 0) return DISP_E_TYPEMISMATCH;
    ULONGLONG value = 0;
    bool overflow = false;
    for (UINT i = 0; i < len; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return DISP_E_TYPEMISMATCH;
        unsigned digit = static_cast<unsigned>(text[i] - u'0');
        // Tests before multiplying, so value cannot wrap. With max 65535 and the text 65536, value
        // is 6553 at the last digit and (65535 - 6) / 10 is 6552, so it overflows; a last digit 5
        // gives 6553 and passes. Scanning goes on after an overflow, so a later non-digit still
        // counts as a type mismatch.
        if (value > (max - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    if (overflow) return DISP_E_OVERFLOW;
    out = value;
    return S_OK;
}

// Signed and unsigned sources take separate paths, so that a negative number is refused instead of
// turning into a huge unsigned one. The output may hold a value above max when this fails; callers
// must use it only on success.
HRESULT ToUnsigned(const VARIANT* v, ULONGLONG max, ULONGLONG& out) {
    HRESULT hr = Follow(v);
    if (FAILED(hr)) return hr;
    LONGLONG signedValue = 0;
    bool isSigned = true;
    bool ok = false;
    switch (v->vt & ~VT_BYREF) {
        case VT_I1: { signed char x = 0; ok = Read(*v, x); signedValue = x; break; }
        case VT_I2: { SHORT x = 0; ok = Read(*v, x); signedValue = x; break; }
        case VT_I4: { LONG x = 0; ok = Read(*v, x); signedValue = x; break; }
        case VT_INT: { INT x = 0; ok = Read(*v, x); signedValue = x; break; }
        case VT_I8: { ok = Read(*v, signedValue); break; }
        case VT_UI1: { BYTE x = 0; ok = Read(*v, x); out = x; isSigned = false; break; }
        case VT_UI2: { USHORT x = 0; ok = Read(*v, x); out = x; isSigned = false; break; }
        case VT_UI4: { ULONG x = 0; ok = Read(*v, x); out = x; isSigned = false; break; }
        case VT_UINT: { UINT x = 0; ok = Read(*v, x); out = x; isSigned = false; break; }
        case VT_UI8: { ok = Read(*v, out); isSigned = false; break; }
        case VT_BSTR: {
            BSTR text;
            if (!Read(*v, text)) return DISP_E_TYPEMISMATCH;
            return ParseDecimal(text, max, out);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
    if (!ok) return DISP_E_TYPEMISMATCH;
    if (isSigned) {
        if (signedValue < 0) return DISP_E_OVERFLOW;
        out = static_cast<ULONGLONG>(signedValue);
    }
    return out > max ? DISP_E_OVERFLOW : S_OK;
}

// The string is borrowed, not copied: it stays the caller's and must not be freed here. VT_EMPTY
// counts as a null string, and numbers are not converted to text.
HRESULT ToBstrIn(const VARIANT* v, BSTR& out) {
    HRESULT hr = Follow(v);
    if (FAILED(hr)) return hr;
    if (v->vt == VT_EMPTY) { out = nullptr; return S_OK; }
    if (v->vt == VT_BSTR) { out = v->bstrVal; return S_OK; }
    if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) { out = *v->pbstrVal; return S_OK; }
    return DISP_E_TYPEMISMATCH;
}

// Where [out] results go: straight into the caller's BSTR, or into a VARIANT once the call is over.
class OutSlots {
public:
    // Frees the strings that were not delivered, for instance when the method throws.
    // SysFreeString ignores null.
    ~OutSlots() {
        for (BSTR b : temps_) SysFreeString(b);
    }
    // A VARIANT target gets a temporary slot, so its old content stays untouched until Deliver; a
    // BSTR target is written by the method itself.
    HRESULT Bind(size_t pos, VARIANT* v, MethodArgs& args) {
        if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) {
            args.SetOut(pos, v->pbstrVal);
            return S_OK;
        }
        if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) {
            targets_[pos] = v->pvarVal;
            args.SetOut(pos, &temps_[pos]);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    // Results the method did not write leave the caller's VARIANT as it was.
    void Deliver() {
        for (size_t i = 0; i < kMaxParams; ++i) {
            if (!targets_[i] || !temps_[i]) continue;
            // Releases what the target held before; overwriting it directly would leak an old
            // string or object.
            automation::VariantClear(targets_[i]);
            targets_[i]->vt = VT_BSTR;
            targets_[i]->bstrVal = temps_[i];
            // The caller's VARIANT owns the string now, so the destructor must not free it.
            temps_[i] = nullptr;
        }
    }

private:
    std::array<BSTR, kMaxParams> temps_{};
    std::array<VARIANT*, kMaxParams> targets_{};
};

HRESULT Convert(const ParamInfo& p, size_t pos, VARIANT* v, MethodArgs& args, OutSlots& outs) {
    if (p.dir == ParamDir::Out) return outs.Bind(pos, v, args);
    switch (p.type) {
        case ParamType::Bstr: {
            BSTR b = nullptr;
            HRESULT hr = ToBstrIn(v, b);
            if (SUCCEEDED(hr)) args.SetBstr(pos, b);
            return hr;
        }
        case ParamType::UI2: {
            ULONGLONG n = 0;
            // The limit makes the narrowing cast below exact.
            HRESULT hr = ToUnsigned(v, std::numeric_limits<USHORT>::max(), n);
            if (SUCCEEDED(hr)) args.SetUi2(pos, static_cast<USHORT>(n));
            return hr;
        }
        case ParamType::UI8: {
            ULONGLONG n = 0;
            HRESULT hr = ToUnsigned(v, std::numeric_limits<ULONGLONG>::max(), n);
            if (SUCCEEDED(hr)) args.SetUi8(pos, n);
            return hr;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT InvokeUnguarded(IKorvuTrace& target, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) {
    const MethodInfo* method = FindMethod(id);
    if (!method || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    if (params->cArgs != method->paramCount) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs)) {
        return E_INVALIDARG;
    }

    // Which rgvarg entry feeds each parameter position.
    std::array<int, kMaxParams> source;
    // -1 marks a position that no argument feeds yet.
    source.fill(-1);
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
        DISPID pos = params->rgdispidNamedArgs[i];
        // Refuses a position outside the method's parameters and one named twice.
        if (pos < 0 || static_cast<size_t>(pos) >= method->paramCount || source[pos] >= 0) {
            if (argErr) *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        source[pos] = static_cast<int>(i);
    }
    UINT positional = params->cArgs - params->cNamedArgs;
    // Positional arguments are stored last first, after the named ones. With 3 arguments, 1 of
    // them named, positions 0 and 1 come from entries 2 and 1, and the named entry 0 must supply
    // position 2. If it names position 1 instead, the clash is reported here.
    for (UINT j = 0; j < positional; ++j) {
        if (source[j] >= 0) {
            if (argErr) *argErr = source[j];
            return DISP_E_PARAMNOTFOUND;
        }
        source[j] = static_cast<int>(params->cArgs - 1 - j);
    }

    MethodArgs args;
    OutSlots outs;
    // No source is -1 here: the argument count equals the parameter count and no position was
    // taken twice.
    for (size_t pos = 0; pos < method->paramCount; ++pos) {
        HRESULT hr = Convert(method->params[pos], pos, &params->rgvarg[source[pos]], args, outs);
        if (FAILED(hr)) {
            if (argErr) *argErr = static_cast<UINT>(source[pos]);
            return hr;
        }
    }

    HRESULT hr = method->call(target, args);
    automation::BstrHolder description;
    if (FAILED(hr) && excepInfo) {
        // The last parameter is always msg: its text describes the failure.
        BSTR msg = *args.Out(method->paramCount - 1);
        // Copied before Deliver, which moves temporary strings out of the slots that args points
        // to.
        if (msg) description = automation::BstrHolder(SysAllocStringLen(msg, SysStringLen(msg)));
    }
    // Runs after a failed call too, so the caller still receives the message text.
    outs.Deliver();
    // No value is returned this way; the caller gets an empty VARIANT.
    if (result) automation::VariantInit(result);
    if (SUCCEEDED(hr)) return hr;
    if (excepInfo) {
        std::memset(excepInfo, 0, sizeof *excepInfo);
        excepInfo->scode = hr;
        excepInfo->bstrSource = automation::ToBstr(kVersionIndependentProgId);
        excepInfo->bstrDescription = description.release();
    }
    // The method's own code travels in scode, so the return value only says that the call failed.
    return DISP_E_EXCEPTION;
}

}  // namespace

// Keeps C++ exceptions from reaching the caller by turning them into result codes.
HRESULT DispatchInvoke(IKorvuTrace& target, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr) {
    try {
        return InvokeUnguarded(target, id, flags, params, result, excepInfo, argErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace service
