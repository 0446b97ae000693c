#pragma once
// 128-bit identifiers of classes, interfaces and type libraries, laid out as the automation binary
// interface has them, and the identifiers of the standard interfaces this layer serves.

#include <cstdint>
#include <optional>
#include <string>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

namespace automation {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex, as registry entries carry it.
std::string GuidToString(const GUID& g);
// Accepts the braced form (either case); nothing else.
std::optional<GUID> ParseGuid(const std::string& text);

}  // namespace automation

// The standard interfaces.
extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_ITypeInfo;
extern const IID IID_ITypeLib;
extern const IID IID_IClassFactory;
extern const IID IID_IProvideClassInfo;
extern const IID IID_ISupportErrorInfo;
// The marshaler class that dual and automation interfaces name as their proxy/stub.
extern const CLSID CLSID_PSOAInterface;
