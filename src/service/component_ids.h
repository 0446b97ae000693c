#pragma once
// The component's fixed identifiers and names, as registered and as the type information carries them.

#include "platform/automation/guid.h"

namespace service {

// Never change between builds: hosts and registries hold them.
extern const CLSID kClassId;       // CKorvuTrace
extern const IID kInterfaceId;     // IKorvuTrace
extern const GUID kTypeLibraryId;  // the type library; also the module's AppID

constexpr const char* kProjectName = "KorvutraceV4";
constexpr const char* kProgId = "KorvutraceV4.KorvuTrace.1";
constexpr const char* kVersionIndependentProgId = "KorvutraceV4.KorvuTrace";
constexpr const char* kFriendlyName = "CKorvuTrace Object";
constexpr const char* kTypeLibraryHelp = "KorvutraceV4 1.0 Type Library";
constexpr const char* kTypeLibraryName = "KORVUTRACEV4Lib";
constexpr const char* kClassName = "KorvuTrace";
constexpr const char* kClassHelp = "KorvuTrace Class";
constexpr const char* kInterfaceName = "IKorvuTrace";
constexpr const char* kInterfaceHelp = "IKorvuTrace Interface";
constexpr const char* kThreadingModel = "apartment";
constexpr unsigned kTypeLibraryMajor = 1;
constexpr unsigned kTypeLibraryMinor = 0;

}  // namespace service
