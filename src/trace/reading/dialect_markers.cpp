/*
 * Sorts the "***" lines of a trace into kinds and tells which kinds end a parse. ClassifyMarker
 * first asks the grammar whether the line is a marker at all, then tries the table of known forms,
 * and what fits none is Other. MarkerEndsParse looks the kind up in a second table, where the
 * release of the banner seen decides only for Other.
 */
#include "trace/reading/dialect_markers.h"

#include <array>

#include "trace/reading/grammar.h"
#include "trace/reading/dialect_text.h"

namespace dialect {

namespace {

// What may stand between a marker's fixed start and end.
enum class Middle : uint8_t { Nothing, Name, Digits };

struct MarkerRow {
    std::string_view start;
    Middle middle;
    std::string_view end;
    MarkerKind kind;
};

constexpr std::array<MarkerRow, 6> kMarkers = {{
    {"*** TRACE DUMP CONTINUED FROM FILE ", Middle::Name, " ***", MarkerKind::Continuation},
    {"*** TRACE DUMP CONTINUES IN FILE ", Middle::Name, " ***", MarkerKind::Continuation},
    {"*** TRACE CONTINUED FROM FILE ", Middle::Name, " ***", MarkerKind::Continuation},
    {"*** TRACE CONTINUES IN FILE ", Middle::Name, " ***", MarkerKind::Continuation},
    {"*** TRACE FILE RECREATED AFTER BEING REMOVED ***", Middle::Nothing, "", MarkerKind::Continuation},
    {"*** DUMP FILE SIZE IS LIMITED TO ", Middle::Digits, " BYTES ***", MarkerKind::SizeLimit},
}};

// True for empty text as well, so Matches tests for that separately.
bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

bool Matches(const MarkerRow& row, std::string_view body) {
    if (!StartsWith(body, row.start)) return false;
    std::string_view rest = body.substr(row.start.size());
    // The end is looked for only in what follows the start, so the two cannot share a blank: an
    // empty name needs both, as in "FILE  ***".
    if (rest.size() < row.end.size() || rest.compare(rest.size() - row.end.size(), row.end.size(), row.end) != 0) {
        return false;
    }
    std::string_view middle = rest.substr(0, rest.size() - row.end.size());
    switch (row.middle) {
        case Middle::Nothing: return middle.empty();
        case Middle::Name: return true;
        case Middle::Digits: return !middle.empty() && AllDigits(middle);
    }
    return false;
}

// Whether each kind ends the parse before and after a banner of release 10 or later.
struct EndRule {
    bool before;
    bool after;
};
// Indexed by the value of MarkerKind, so the rows must stay in the order of that enum and a new
// kind needs a row here.
constexpr std::array<EndRule, 4> kEndRules = {{
    {false, false},  // None
    {false, false},  // Continuation
    {true, true},    // SizeLimit
    {true, false},   // Other
}};

}  // namespace

MarkerKind ClassifyMarker(std::string_view line) {
    if (!grammar::IsDumpLimitMarker(line)) return MarkerKind::None;
    const std::string_view body = WithoutLineEnd(line);
    for (const MarkerRow& row : kMarkers) {
        if (Matches(row, body)) return row.kind;
    }
    return MarkerKind::Other;
}

bool MarkerEndsParse(MarkerKind kind, bool afterModernBanner) {
    const EndRule& rule = kEndRules[static_cast<size_t>(kind)];
    return afterModernBanner ? rule.after : rule.before;
}

}  // namespace dialect
