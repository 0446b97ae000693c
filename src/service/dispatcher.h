#pragma once
// Late-bound access to IKorvuTrace, driven by the method table: names to DISPIDs, and Invoke with
// the argument checks and conversions of the usual automation dispatch.

#include "platform/automation/interfaces.h"
#include "service/ikorvu_trace.h"

namespace service {

// names[0] is a method name, names[1..] its parameter names (ids: their positions). Unknown names
// get DISPID_UNKNOWN and the result is DISP_E_UNKNOWNNAME.
HRESULT DispatchIdsOfNames(OLECHAR** names, UINT count, DISPID* ids);

// Calls the method `id` on target. Arguments arrive last first in params->rgvarg (named ones, if
// any, first, with their positions in rgdispidNamedArgs). [in] BSTR takes VT_BSTR (VT_EMPTY is a
// null string); [in] UI2 and UI8 take any integer kind or decimal text within range; [out] takes
// VT_BSTR|VT_BYREF or VT_VARIANT|VT_BYREF. By-reference VARIANTs are followed once.
// A success result of the method (S_OK, S_FALSE) is returned as it is; a failure becomes
// DISP_E_EXCEPTION with the method's result in excepInfo->scode and its msg in bstrDescription.
HRESULT DispatchInvoke(IKorvuTrace& target, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace service
