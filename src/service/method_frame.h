#pragma once
// The one place where an interface method's failures become its message. Every method body runs
// inside RunMethod; nothing else in the service catches ExceptionBase.

#include <new>
#include <string>

#include "exceptions/exceptions.h"
#include "platform/automation/bstr.h"

namespace service {

// Writes a fresh copy of text to an [out] parameter; the caller frees it.
inline void SetOut(BSTR* out, const std::string& text) {
    if (out) *out = automation::ToBstr(text);
}

// work(std::string& msg) -> HRESULT. msg starts as "OK"; work may change it (argument checks set
// their text and return S_FALSE, incremental parses answer "MORE"). An ExceptionBase becomes msg
// and S_FALSE. msg is written last on every path.
template <class Work>
HRESULT RunMethod(BSTR* msg, Work&& work) {
    std::string text = "OK";
    HRESULT hr = S_OK;
    try {
        hr = work(text);
    } catch (const exceptions::ExceptionBase& e) {
        text = e.GetMessage();
        hr = S_FALSE;
    } catch (const std::bad_alloc&) {
        // Not a failure of the work itself: surfaced through the HRESULT so no C++ exception
        // ever leaves the component.
        text = "Out of memory";
        hr = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        text = e.what();
        hr = E_FAIL;
    }
    SetOut(msg, text);
    return hr;
}

}  // namespace service
