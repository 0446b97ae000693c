/*
 * Empties VARIANTs, first giving up the string or interface reference that the exact kind in vt
 * says they own.
 */
#include "platform/automation/variant.h"

#include "platform/automation/interfaces.h"

namespace automation {

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->brecVal.pvRecord = nullptr;
    v->brecVal.pRecInfo = nullptr;
}

void VariantClear(VARIANT* v) {
    switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
        case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
        default: break;
    }
    // A second clear then finds VT_EMPTY and releases nothing.
    VariantInit(v);
}

}  // namespace automation
