#pragma once
// The class object of CKorvuTrace and the module's table of class objects.

#include "platform/automation/interfaces.h"
#include "service/com_support.h"

namespace service {

// The class object for clsid, asked for as riid; CLASS_E_CLASSNOTAVAILABLE for a class not served.
// Each class object holds a module lock while it lives, as does every object it creates.
HRESULT GetClassObject(ModuleLockCount& locks, REFCLSID clsid, REFIID riid, void** object);

}  // namespace service
