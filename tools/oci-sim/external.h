// Conversions between server values and the client's buffers in Oracle's external data types.
#ifndef OCISIM_EXTERNAL_H
#define OCISIM_EXTERNAL_H

#include <cstdint>

#include "value.h"

namespace ocisim {

// Writes a non-NULL value into a buffer of external type `type` holding `size` bytes. Returns 0, 1406
// when the value was cut to fit, or the Oracle error of an impossible conversion. `written` is the
// length delivered, `full` the length the whole value would need.
int ToExternal(const Value& value, std::uint16_t type, void* buffer, std::int32_t size, std::uint32_t* written,
               std::uint32_t* full);

// Reads a client variable. `length` is the given actual length (or -1 to use `size` and the type's
// own rules). Returns 0 or the Oracle error.
int FromExternal(std::uint16_t type, const void* buffer, std::int32_t size, std::int32_t length, Value* value);

// Characters a text delivered to such a buffer may have (0 when the type holds no text).
std::int32_t TextCapacity(std::uint16_t type, std::int32_t size);

}  // namespace ocisim

#endif
