#pragma once
// Registration of the component: the AppID script, the class script and the type library entries,
// written to a registry store in that order; unregistration removes the class entries, then the
// type library, then the AppID entries. A failing step stops the run and its result is returned.

#include <string>

#include "platform/automation/registry.h"

namespace service {

// modulePath: the module's full path (%MODULE%).
HRESULT RegisterComponent(automation::RegistryStore& store, const std::string& modulePath);
HRESULT UnregisterComponent(automation::RegistryStore& store, const std::string& modulePath);

}  // namespace service
