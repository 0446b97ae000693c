// How the server reaches the client's bound variables while it runs a statement.
#ifndef OCISIM_BIND_ACCESS_H
#define OCISIM_BIND_ACCESS_H

#include <cstddef>
#include <string>

#include "errors.h"
#include "value.h"

namespace ocisim {

class BindAccess {
public:
    virtual ~BindAccess() = default;
    // Names are upper-case, without the colon.
    virtual bool IsBound(const std::string& name) const = 0;
    virtual OraError Read(const std::string& name, Value* value) = 0;
    virtual OraError Write(const std::string& name, const Value& value) = 0;
    // Characters that a text written to the variable may have (0: no limit known).
    virtual std::size_t TextCapacity(const std::string& name) const = 0;
};

}  // namespace ocisim

#endif
