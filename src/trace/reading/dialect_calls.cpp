/*
 * Picks single items out of cursor and call lines, each function working on the line alone and
 * keeping no state. What a line lacks is reported by a false result, an empty view or a field left
 * at its default.
 */
#include "trace/reading/dialect_calls.h"

#include "trace/reading/field_scanner.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

constexpr tracescan::Pattern kPlanHashTailPattern(",plh=%I64d,tim=%I64d");
constexpr tracescan::Pattern kClosePattern("CLOSE #%I64d:c=%I64d,e=%I64d,dep=%d,type=%d,tim=%I64d");

}  // namespace

bool ReadCursorNumber(std::string_view line, int64_t& cursor) {
    size_t hash = line.find('#');
    if (hash == std::string_view::npos) return false;
    size_t pos = hash + 1;
    if (pos >= line.size() || !(IsDigit(line[pos]) || line[pos] == '-')) return false;
    int64_t value = 0;
    if (!tracescan::ReadInteger(line, pos, value)) return false;
    // Written only after the whole read succeeded, so a failed one leaves the caller's number
    // alone.
    cursor = value;
    return true;
}

std::string_view ReadSqlId(std::string_view line) {
    constexpr std::string_view kSqlId = " sqlid='";
    size_t at = line.find(kSqlId);
    if (at == std::string_view::npos) return std::string_view();
    const size_t start = at + kSqlId.size();
    const size_t end = line.find('\'', start);
    return end == std::string_view::npos ? std::string_view() : line.substr(start, end - start);
}

PlanHashTail ReadPlanHashTail(std::string_view line) {
    PlanHashTail tail;
    size_t og = line.find(",og=");
    if (og == std::string_view::npos) return tail;
    size_t plh = line.find(",plh=", og + 4);
    if (plh == std::string_view::npos) return tail;
    // The scan stops at the first mismatch, so tim counts only when plh was read before it.
    int read = tracescan::Scan(line.substr(plh), kPlanHashTailPattern, {&tail.plh, &tail.tim});
    tail.hasPlh = read >= 1;
    tail.hasTim = read >= 2;
    return tail;
}

bool ReadClose(std::string_view line, CloseFields& fields) {
    if (!StartsWith(line, "CLOSE #")) return false;
    // The count of fields read is not needed: a line cut short is still a CLOSE, and its later
    // fields keep their values.
    tracescan::Scan(line, kClosePattern, {&fields.cursor, &fields.c, &fields.e, &fields.dep, &fields.type, &fields.tim});
    return true;
}

}  // namespace dialect
