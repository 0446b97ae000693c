/*
 * Builds the shared error base by moving its by-value strings into the members, so temporaries
 * passed at a throw site are not copied.
 */
#include "exceptions/exceptions.h"

#include <utility>

namespace exceptions {

ExceptionBase::ExceptionBase(std::string module, std::string className, std::string method,
                             std::string message, int32_t errorNumber)
    : module_(std::move(module)),
      class_(std::move(className)),
      method_(std::move(method)),
      message_(std::move(message)),
      errorNumber_(errorNumber) {}

}  // namespace exceptions
