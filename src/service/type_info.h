#pragma once
// The type information objects of the component, read from the method table: the description of
// IKorvuTrace (dual, dispatchable) and of the class CKorvuTrace (creatable, IKorvuTrace by default).

#include "platform/automation/interfaces.h"
#include "service/com_support.h"

namespace service {

enum class TypeInfoKind { Interface, Class };

// A new type information object with one reference, or E_OUTOFMEMORY.
HRESULT CreateTypeInfo(TypeInfoKind kind, ModuleLockCount& locks, ITypeInfo** out);

}  // namespace service

namespace service {

// The type library that holds both: index 0 the interface, index 1 the class.
constexpr UINT kInterfaceTypeIndex = 0;
constexpr UINT kClassTypeIndex = 1;
HRESULT CreateTypeLibrary(ModuleLockCount& locks, ITypeLib** out);

}  // namespace service
