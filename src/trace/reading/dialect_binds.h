#pragma once
// The bind block of 10g and later, line by line:
//
//   BINDS #140472196919200:
//   (an empty line, or " kkscoacd", may come first)
//    Bind#0
//     oacdty=01 mxl=32(02) mxlc=00 mal=00 scl=00 pre=00
//     oacflg=18 fl2=0001 frm=01 csi=873 siz=32 off=0
//     kxsbbbfp=7fc23b65e9f8  bln=32  avl=02  flg=05
//     value="HR"
//    Bind#1
//     No oacdef for this bind.
//
// mapped onto the bind record of the 8i/9i form: bind=N, dty=oacdty, mxl and pl from
// "mxl=32(02)", mal, scl, pre, oacflg, oacfl2=fl2, size=siz, offset=off, bfp=kxsbbbfp, bln, avl,
// flg and value. Numbers are read as decimals as written. The block ends at the first line that
// does not start with a blank.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trace/model/statement.h"

namespace dialect {

// An empty line or " kkscoacd": what may stand between "BINDS #n:" and the first " Bind#".
bool IsBindBlockPreamble(std::string_view line);

// Whether the first line after a BINDS line that is no preamble opens a block of this form; if
// not, the 8i/9i bind rules apply.
bool OpensModernBindBlock(std::string_view line);

enum class BindLineKind : uint8_t {
    End,      // does not start with a blank: the block is over; the line is an ordinary line
    NewBind,  // " Bind#N": the record of the next bind variable starts
    Fields,   // an "oacdty=", "oacflg=" or "kxsbbbfp=" line
    Value,    // a "value=" line, or "No oacdef for this bind."
    Ignored,  // any other line that starts with a blank (memory dumps and the like)
};

BindLineKind ClassifyBindLine(std::string_view line);

// The text a bind without a definition gets as its value.
constexpr std::string_view kNoOacdefText = "No oacdef for this bind.";

// The numbers a line of the block may give, one slot each: the keyed fields of the field lines
// (dty, mxl, mal, scl, pre, oacflg, oacfl2, size, offset, bln, avl, flg), then pl and the bind.
constexpr size_t kBindLineNumberCount = 14;

// What one line gives, scanned from its text alone (so it can be scanned ahead of the parser):
// its kind and, by kind, the numbers it gave and its text - the bfp of a Fields line, the value
// of a Value line - as a range of the line. Fields it does not give are left out, so applying it
// leaves them as the record has them.
struct BindLineFields {
    BindLineKind kind = BindLineKind::End;
    bool hasText = false;  // a Fields line gave a bfp; a Value line always gives its value
    uint16_t given = 0;    // bit i: numbers[i] was given
    uint32_t textStart = 0;
    uint32_t textLength = 0;
    int32_t numbers[kBindLineNumberCount] = {};
};

// Scans `line` as a line of `kind`: NewBind the bind number, Fields its numbers (keys the record
// does not know, such as mxlc, frm and csi, are passed over; a key without a number stops the
// line; a key given twice counts last), Value the value. A quoted value is the text between the
// first double quote and a closing one at the end of the line; an unquoted one the first word
// after "value=". End and Ignored lines give nothing.
BindLineFields ScanBindLine(std::string_view line, BindLineKind kind);
// The same for the kind ClassifyBindLine gives the line.
inline BindLineFields ScanBindLine(std::string_view line) { return ScanBindLine(line, ClassifyBindLine(line)); }

// Puts what `fields` (scanned from `line`) gives into `record`. bfp and value are views into
// `line`; the caller copies them before the line goes.
void ApplyBindLine(std::string_view line, const BindLineFields& fields, BindRecord& record);

// Scans and applies in one.
inline void ReadBindLine(std::string_view line, BindLineKind kind, BindRecord& record) {
    ApplyBindLine(line, ScanBindLine(line, kind), record);
}

}  // namespace dialect
