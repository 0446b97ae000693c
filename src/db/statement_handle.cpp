/*
 * Sorts bind values by kind and holds the storage for values that must outlive the bind call. The
 * vtype overload picks a typed one; unsigned char, short and long all end in the int overload. The
 * pure virtual overloads are left to derived classes, which can place values through Keep and
 * KeepText and drop them together with ForgetBoundValues.
 */
#include "db/statement_handle.h"

#include "db/vtype.h"

namespace db {

StatementHandle::StatementHandle(const OCIBase& api, OracleConnection& connection)
    : api_(api), connection_(connection) {}

StatementHandle::~StatementHandle() = default;

void StatementHandle::Obndrv(const char* name, const vtype& value) {
    // AnyToString is not const, as it turns an unset value into an empty text, so the text case
    // works on a copy.
    vtype copy(value);
    switch (value.GetKind()) {
        case vtype::Char: Obndrv(name, static_cast<char>(value.AnyToChar())); break;
        case vtype::UnsignedChar: Obndrv(name, value.AnyToUChar()); break;
        case vtype::Short:
        case vtype::UnsignedShort: Obndrv(name, static_cast<short>(value.AnyToShort())); break;
        case vtype::Int:
        case vtype::UnsignedInt:
        case vtype::Int64: Obndrv(name, static_cast<int>(value.AnyToInt())); break;
        case vtype::Long:
        case vtype::UnsignedLong: Obndrv(name, static_cast<long>(value.AnyToLong())); break;
        case vtype::Float: Obndrv(name, value.AnyToFloat()); break;
        case vtype::Double: Obndrv(name, value.AnyToDouble()); break;
        case vtype::Bool: Obndrv(name, static_cast<unsigned char>(value.AnyToBool() ? 1 : 0)); break;
        case vtype::String: Obndrv(name, copy.AnyToString()); break;
        default: break;  // addresses, dates and objects are not bound
    }
}

void StatementHandle::Obndrv(const char*, const vdate&) {}

void StatementHandle::Obndrv(const char* name, const std::string& text) { Obndrv(name, text.c_str()); }

void StatementHandle::Obndrv(const char* name, unsigned char value) { Obndrv(name, static_cast<int>(value)); }

void StatementHandle::Obndrv(const char* name, short value) { Obndrv(name, static_cast<int>(value)); }

void StatementHandle::Obndrv(const char* name, long value) { Obndrv(name, static_cast<int>(value)); }

// A deque does not move its elements when one is added at the end, so addresses handed out earlier
// stay valid; a vector could reallocate and leave them dangling.
int* StatementHandle::Keep(int value) { return &ints_.emplace_back(value); }
double* StatementHandle::Keep(double value) { return &doubles_.emplace_back(value); }
float* StatementHandle::Keep(float value) { return &floats_.emplace_back(value); }
char* StatementHandle::Keep(char value) { return &chars_.emplace_back(value); }
std::string& StatementHandle::KeepText(const char* text) { return texts_.emplace_back(text ? text : ""); }

// Pointers from Keep and references from KeepText die here, so no bound statement may still use
// them.
void StatementHandle::ForgetBoundValues() {
    ints_.clear();
    doubles_.clear();
    floats_.clear();
    chars_.clear();
    texts_.clear();
}

}  // namespace db
