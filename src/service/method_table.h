#pragma once
// The type information of IKorvuTrace as data: one row per method in interface order, with DISPID,
// help string and parameters. GetIDsOfNames, Invoke, the type information object and the generated
// interface description all read this table.

#include <array>
#include <cstddef>

#include "platform/automation/bstr.h"
#include "service/ikorvu_trace.h"

namespace service {

enum class ParamType { Bstr, UI2, UI8 };
enum class ParamDir { In, Out };  // every [out] parameter is a BSTR*

struct ParamInfo {
    const char* name;
    ParamType type;
    ParamDir dir;
};

constexpr size_t kMaxParams = 11;

// The arguments of one call, by parameter position, already converted to the parameter's type.
class MethodArgs {
public:
    void SetBstr(size_t i, BSTR value);
    void SetUi2(size_t i, USHORT value);
    void SetUi8(size_t i, ULONGLONG value);
    void SetOut(size_t i, BSTR* out);
    // Each accessor checks that the slot holds what the method's row declares there; a mismatch is
    // a fault of the table and throws std::logic_error.
    BSTR Bstr(size_t i) const;
    USHORT Ui2(size_t i) const;
    ULONGLONG Ui8(size_t i) const;
    BSTR* Out(size_t i) const;

private:
    enum class Kind { None, Bstr, UI2, UI8, Out };
    struct Slot {
        Kind kind = Kind::None;
        BSTR bstr = nullptr;
        ULONGLONG number = 0;
        BSTR* out = nullptr;
    };
    const Slot& At(size_t i, Kind kind) const;
    Slot& Put(size_t i, Kind kind);
    std::array<Slot, kMaxParams> slots_{};
};

// Calls the method of its row through the interface's function table.
using MethodThunk = HRESULT (*)(IKorvuTrace& target, const MethodArgs& args);

struct MethodInfo {
    const char* name;
    DISPID dispid;
    const char* help;
    const ParamInfo* params;
    size_t paramCount;
    MethodThunk call;
};

constexpr size_t kMethodCount = 25;
// The rows in interface order.
const std::array<MethodInfo, kMethodCount>& Methods();
const MethodInfo* FindMethod(DISPID id);
// Names compare without regard to ASCII case.
const MethodInfo* FindMethodByName(const OLECHAR* name);
// The parameter's position, or -1.
int FindParam(const MethodInfo& method, const OLECHAR* name);
// Our ASCII name against a caller's NUL-terminated one, without regard to ASCII case.
bool SameName(const char* ours, const OLECHAR* theirs);

}  // namespace service
