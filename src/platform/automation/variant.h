#pragma once
// VARIANT, DISPPARAMS and EXCEPINFO as the automation binary interface lays them out: a 16-bit kind,
// three reserved words, then a 16-byte value union (24 bytes on a 64-bit platform). Only the kinds
// this component exchanges are named in the union; the rest of the union is padding for the layout.

#include "platform/automation/bstr.h"
#include "platform/automation/types.h"

struct IUnknown;
struct IDispatch;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        SHORT iVal;
        USHORT uiVal;
        signed char cVal;
        BYTE bVal;
        INT intVal;
        UINT uintVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        BSTR* pbstrVal;
        USHORT* puiVal;
        SHORT* piVal;
        ULONGLONG* pullVal;
        LONGLONG* pllVal;
        LONG* plVal;
        ULONG* pulVal;
        VARIANT* pvarVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
};
typedef VARIANT VARIANTARG;

struct DISPPARAMS {
    VARIANTARG* rgvarg;          // arguments in reverse order: the last parameter first
    DISPID* rgdispidNamedArgs;   // parameter positions of the first cNamedArgs entries of rgvarg
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr MEMBERID MEMBERID_NIL = -1;

namespace automation {

// An empty VARIANT.
void VariantInit(VARIANT* v);
// Releases what the VARIANT owns (a BSTR or an interface; nothing for by-reference kinds) and
// leaves it empty.
void VariantClear(VARIANT* v);

}  // namespace automation
