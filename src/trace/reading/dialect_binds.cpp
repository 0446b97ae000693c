/*
 * Turns one line of a bind block into fields of a BindRecord in two steps. ClassifyBindLine picks
 * the kind, ScanBindLine reads the line into numbered slots with a bit mask and at most one text
 * range, and ApplyBindLine copies just the slots whose bit is set. Scanning touches no record, so
 * its result depends on the line and kind alone. ApplyBindLine must get the same line that was
 * scanned, because the text is kept as an offset and a length into it.
 */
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
// A row's index is its slot in BindLineFields::numbers and its bit in given, so a new row moves pl
// and the bind up by one and needs kBindLineNumberCount raised.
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

// The slots of BindLineFields::numbers: kFields' rows, then these two.
constexpr size_t kPlSlot = kFields.size();
constexpr size_t kBindSlot = kFields.size() + 1;
static_assert(kBindSlot + 1 == kBindLineNumberCount, "a slot for every number a line gives");
constexpr size_t kNoSlot = kBindLineNumberCount;

// The record field of each slot.
constexpr std::array<int32_t BindRecord::*, kBindLineNumberCount> kSlotFields = [] {
    std::array<int32_t BindRecord::*, kBindLineNumberCount> fields{};
    for (size_t i = 0; i < kFields.size(); ++i) fields[i] = kFields[i].field;
    fields[kPlSlot] = &BindRecord::pl;
    fields[kBindSlot] = &BindRecord::bind;
    return fields;
}();

// Keys must match whole, so mxlc does not fill mxl.
size_t FindSlot(std::string_view key) {
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].key == key) return i;
    }
    return kNoSlot;
}

void Give(BindLineFields& fields, size_t slot, int64_t value) {
    fields.numbers[slot] = Low32(value);
    fields.given = static_cast<uint16_t>(fields.given | (1u << slot));
}

// The text must be a view into the line, since its start is found by subtracting the two pointers.
void GiveText(BindLineFields& fields, std::string_view line, std::string_view text) {
    fields.hasText = true;
    fields.textStart = static_cast<uint32_t>(text.data() - line.data());
    fields.textLength = static_cast<uint32_t>(text.size());
}

// For "oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00", slots 0 to 4 get 1, 32, 0, 0 and 0, and
// the pl slot, 12, gets 2; mxlc is read and dropped.
void ScanFields(std::string_view line, BindLineFields& fields) {
    size_t pos = SkipBlanks(line, 0);
    while (pos < line.size()) {
        size_t equals = line.find('=', pos);
        if (equals == std::string_view::npos) return;
        std::string_view key = line.substr(pos, equals - pos);
        size_t at = equals + 1;
        // The bfp is kept as text and handled before the number check, which would end the scan at
        // an address that starts with a letter.
        if (key == kBfpKey) {
            size_t end = WordEnd(line, at);
            GiveText(fields, line, line.substr(at, end - at));
            pos = SkipBlanks(line, end);
            continue;
        }
        int64_t value = 0;
        if (at >= line.size() || !(IsDigit(line[at]) || line[at] == '-') || !tracescan::ReadInteger(line, at, value)) {
            return;
        }
        const size_t slot = FindSlot(key);
        if (slot != kNoSlot) Give(fields, slot, value);
        // The test against kNoSlot comes first because that value lies past the end of kFields.
        if (slot != kNoSlot && kFields[slot].field == &BindRecord::mxl && at < line.size() && line[at] == '(') {
            // "mxl=32(02)": the number in parentheses is pl.
            size_t inner = at + 1;
            int64_t pl = 0;
            if (tracescan::ReadInteger(line, inner, pl) && inner < line.size() && line[inner] == ')') {
                Give(fields, kPlSlot, pl);
                at = inner + 1;
            }
        }
        // Whatever is left of the word is skipped, such as a parenthesis that did not read as pl,
        // so the next key starts at a new word.
        pos = SkipBlanks(line, WordEnd(line, at));
    }
}

std::string_view ReadValue(std::string_view line) {
    const std::string_view body = WithoutLineEnd(line);
    size_t start = SkipBlanks(body, 0);
    // Returned as a part of the line, not as the constant, because GiveText needs a view into the
    // line.
    if (StartsWith(body.substr(start), kNoOacdefText)) return body.substr(start, kNoOacdefText.size());
    size_t at = start + kValueKey.size();
    if (at < body.size() && body[at] == '"') {
        std::string_view quoted = body.substr(at + 1);
        // Only a quote at the very end closes the value: "a"b" gives a"b, and a value with no
        // closing quote is kept whole.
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
    // An empty line ends the block here, yet it may also stand before the first Bind#, so at that
    // place IsBindBlockPreamble has to be asked first.
    if (line.empty() || !IsBlank(line[0])) return BindLineKind::End;
    // Tested before the blanks are skipped: exactly one space may precede Bind#, and a line that
    // indents it further is Ignored.
    if (StartsWith(line, kNewBind)) return BindLineKind::NewBind;
    std::string_view rest = line.substr(SkipBlanks(line, 0));
    for (const KindRow& row : kKinds) {
        if (StartsWith(rest, row.start)) return row.kind;
    }
    return BindLineKind::Ignored;
}

BindLineFields ScanBindLine(std::string_view line, BindLineKind kind) {
    BindLineFields fields;
    fields.kind = kind;
    switch (kind) {
        case BindLineKind::NewBind: {
            size_t pos = kNewBind.size();
            int64_t bind = 0;
            if (pos < line.size() && IsDigit(line[pos]) && tracescan::ReadInteger(line, pos, bind)) Give(fields, kBindSlot, bind);
            break;
        }
        case BindLineKind::Fields: ScanFields(line, fields); break;
        case BindLineKind::Value: GiveText(fields, line, ReadValue(line)); break;
        case BindLineKind::End:
        case BindLineKind::Ignored: break;
    }
    return fields;
}

void ApplyBindLine(std::string_view line, const BindLineFields& fields, BindRecord& record) {
    // Each pass takes the lowest set bit and then clears it: given = 4099 (bits 0, 1 and 12) sets
    // dty, mxl and pl.
    for (uint32_t left = fields.given; left != 0; left &= left - 1) {
        const auto slot = static_cast<size_t>(__builtin_ctz(left));
        record.*kSlotFields[slot] = fields.numbers[slot];
    }
    if (!fields.hasText) return;
    const std::string_view text = line.substr(fields.textStart, fields.textLength);
    if (fields.kind == BindLineKind::Value) record.value = text;
    else record.bfp = text;
}

}  // namespace dialect
