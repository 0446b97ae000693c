#include "trace/reading/dialect_waits.h"

#include <array>

#include "trace/reading/field_scanner.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

// Pairs that are no parameter of the event.
constexpr std::array<std::string_view, 2> kNotParameters = {"obj#", "tim"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsParameter(std::string_view name) {
    for (std::string_view left : kNotParameters) {
        if (name == left) return false;
    }
    return true;
}

// A decimal number at `pos` that ends the pair (white space or the end of the line after it).
bool ReadPairNumber(std::string_view line, size_t& pos, int64_t& value) {
    size_t at = pos;
    if (!tracescan::ReadInteger(line, at, value)) return false;
    if (at < line.size() && !tracescan::IsSpace(line[at])) return false;
    pos = at;
    return true;
}

}  // namespace

WaitParameters ReadWaitParameters(std::string_view line) {
    WaitParameters out;
    // The name is quoted and followed by " ela="; "ela" inside the name does not count.
    size_t nam = line.find("nam='");
    if (nam == std::string_view::npos) return out;
    size_t ela = line.find("' ela=", nam + 5);
    if (ela == std::string_view::npos) return out;
    size_t pos = ela + 6;
    if (!ReadPairNumber(line, pos, out.ela)) return out;
    out.hasEla = true;
    int64_t* const parameters[] = {&out.p1, &out.p2, &out.p3};
    for (;;) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        size_t equals = line.find('=', pos);
        if (equals == std::string_view::npos || equals == pos) break;
        std::string_view name = line.substr(pos, equals - pos);
        size_t after = equals + 1;
        int64_t value = 0;
        if (!ReadPairNumber(line, after, value)) break;
        pos = after;
        if (name == "tim") {
            out.hasTim = true;
            out.tim = value;
        } else if (IsParameter(name) && out.parameterCount < 3) {
            *parameters[out.parameterCount++] = value;
        }
    }
    return out;
}

}  // namespace dialect
