/*
 * Reads the row-source statistics out of a plan row's op text by searching for each key, so other
 * keys may stand between them.
 */
#include "trace/reading/dialect_plan_rows.h"

#include "trace/reading/field_scanner.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

// The number after `key` (first occurrence from `from`), if there is one.
void ReadKey(std::string_view op, std::string_view key, size_t from, int64_t& value) {
    size_t at = op.find(key, from);
    if (at == std::string_view::npos) return;
    size_t pos = at + key.size();
    int64_t read = 0;
    if (pos < op.size() && IsDigit(op[pos]) && tracescan::ReadInteger(op, pos, read)) value = read;
}

}  // namespace

bool ReadModernRowSource(std::string_view op, ModernRowSource& out) {
    size_t open = op.find("(cr=");
    // The 9.2 form "(cr=7 r=0 w=0" has no " pr=" and is turned down here, before anything is
    // written to out.
    if (open == std::string_view::npos || op.find(" pr=", open) == std::string_view::npos) return false;
    ReadKey(op, "(cr=", open, out.cr);
    ReadKey(op, " pr=", open, out.pr);
    ReadKey(op, " pw=", open, out.pw);
    size_t time = op.find(" time=", open);
    if (time == std::string_view::npos) return true;
    size_t start = time + 6;
    size_t end = start;
    while (end < op.size() && IsDigit(op[end])) ++end;
    if (end == start) return true;
    constexpr std::string_view kMicroseconds = " us";
    // The unit stays in the view: "time=82010 us cost=4418" gives "82010 us". At the end of the
    // text the comparison simply fails.
    if (op.compare(end, kMicroseconds.size(), kMicroseconds) == 0) end += kMicroseconds.size();
    out.time = op.substr(start, end - start);
    return true;
}

}  // namespace dialect
