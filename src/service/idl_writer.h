#pragma once
// The interface description of the module (IDL text), written from the method table.

#include <string>

namespace service {

std::string InterfaceDescription();

}  // namespace service
