#include "trace/reading/dialect_binds.h"

#include <array>

#include "trace/reading/field_scanner.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

constexpr std::string_view kNewBind = " Bind#";

// Line kinds by what follows the leading blanks.
struct KindRow {
    std::string_view start;
    BindLineKind kind;
};
constexpr std::array<KindRow, 5> kKinds = {{
    {"oacdty=", BindLineKind::Fields},
    {"oacflg=", BindLineKind::Fields},
    {"kxsbbbfp=", BindLineKind::Fields},
    {"value=", BindLineKind::Value},
    {kNoOacdefText, BindLineKind::Value},
}};

// The numeric keys of the field lines and the record fields they fill.
struct FieldRow {
    std::string_view key;
    int32_t BindRecord::*field;
};
constexpr std::array<FieldRow, 12> kFields = {{
    {"oacdty", &BindRecord::dty},
    {"mxl", &BindRecord::mxl},
    {"mal", &BindRecord::mal},
    {"scl", &BindRecord::scl},
    {"pre", &BindRecord::pre},
    {"oacflg", &BindRecord::oacflg},
    {"fl2", &BindRecord::oacfl2},
    {"siz", &BindRecord::size},
    {"off", &BindRecord::offset},
    {"bln", &BindRecord::bln},
    {"avl", &BindRecord::avl},
    {"flg", &BindRecord::flg},
}};
constexpr std::string_view kBfpKey = "kxsbbbfp";
constexpr std::string_view kValueKey = "value=";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view line, size_t pos) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    return pos;
}

size_t WordEnd(std::string_view line, size_t pos) {
    while (pos < line.size() && !tracescan::IsSpace(line[pos])) ++pos;
    return pos;
}

// As the scanner stores a "%d" field: the low 32 bits.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

const FieldRow* FindField(std::string_view key) {
    for (const FieldRow& row : kFields) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

void ReadFields(std::string_view line, BindRecord& record) {
    size_t pos = SkipBlanks(line, 0);
    while (pos < line.size()) {
        size_t equals = line.find('=', pos);
        if (equals == std::string_view::npos) return;
        std::string_view key = line.substr(pos, equals - pos);
        size_t at = equals + 1;
        if (key == kBfpKey) {
            size_t end = WordEnd(line, at);
            record.bfp = line.substr(at, end - at);
            pos = SkipBlanks(line, end);
            continue;
        }
        int64_t value = 0;
        if (at >= line.size() || !(IsDigit(line[at]) || line[at] == '-') || !tracescan::ReadInteger(line, at, value)) {
            return;
        }
        const FieldRow* row = FindField(key);
        if (row != nullptr) record.*(row->field) = Low32(value);
        if (row != nullptr && row->field == &BindRecord::mxl && at < line.size() && line[at] == '(') {
            // "mxl=32(02)": the number in parentheses is pl.
            size_t inner = at + 1;
            int64_t pl = 0;
            if (tracescan::ReadInteger(line, inner, pl) && inner < line.size() && line[inner] == ')') {
                record.pl = Low32(pl);
                at = inner + 1;
            }
        }
        pos = SkipBlanks(line, WordEnd(line, at));
    }
}

std::string_view ReadValue(std::string_view line) {
    const std::string_view body = WithoutLineEnd(line);
    size_t start = SkipBlanks(body, 0);
    if (StartsWith(body.substr(start), kNoOacdefText)) return body.substr(start, kNoOacdefText.size());
    size_t at = start + kValueKey.size();
    if (at < body.size() && body[at] == '"') {
        std::string_view quoted = body.substr(at + 1);
        if (!quoted.empty() && quoted.back() == '"') quoted.remove_suffix(1);
        return quoted;
    }
    return body.substr(at, WordEnd(body, at) - at);
}

}  // namespace

bool IsBindBlockPreamble(std::string_view line) {
    return WithoutLineEnd(line).empty() || WithoutLineEnd(line) == " kkscoacd";
}

bool OpensModernBindBlock(std::string_view line) { return StartsWith(line, kNewBind); }

BindLineKind ClassifyBindLine(std::string_view line) {
    if (line.empty() || !IsBlank(line[0])) return BindLineKind::End;
    if (StartsWith(line, kNewBind)) return BindLineKind::NewBind;
    std::string_view rest = line.substr(SkipBlanks(line, 0));
    for (const KindRow& row : kKinds) {
        if (StartsWith(rest, row.start)) return row.kind;
    }
    return BindLineKind::Ignored;
}

void ReadBindLine(std::string_view line, BindLineKind kind, BindRecord& record) {
    switch (kind) {
        case BindLineKind::NewBind: {
            size_t pos = kNewBind.size();
            int64_t bind = 0;
            if (pos < line.size() && IsDigit(line[pos]) && tracescan::ReadInteger(line, pos, bind)) record.bind = Low32(bind);
            break;
        }
        case BindLineKind::Fields: ReadFields(line, record); break;
        case BindLineKind::Value: record.value = ReadValue(line); break;
        case BindLineKind::End:
        case BindLineKind::Ignored: break;
    }
}

}  // namespace dialect
