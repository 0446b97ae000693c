#pragma once
// The "*** ... FILE ... ***" lines of a trace. The server writes one such line where it cut a trace
// at its size limit, but 10g and later also write lines that say where a trace goes on or came
// from ("*** TRACE CONTINUED FROM FILE /u01/.../x_ora_123_1.trc ***"); those are no cut and must
// never end a parse.

#include <cstdint>
#include <string_view>

namespace dialect {

enum class MarkerKind : uint8_t {
    None,          // no "***" together with "file" or "FILE": an ordinary line
    Continuation,  // a trace continued from, or continuing in, another file, or re-created
    SizeLimit,     // "*** DUMP FILE SIZE IS LIMITED TO <n> BYTES ***": the trace was cut here
    Other,         // any other line with "***" and "file" or "FILE"
};

// The kind of `line` (its line end and trailing blanks do not count). The continuation lines are
// "*** TRACE DUMP CONTINUED FROM FILE <name> ***", "*** TRACE DUMP CONTINUES IN FILE <name> ***",
// "*** TRACE CONTINUED FROM FILE <path> ***", "*** TRACE CONTINUES IN FILE <path> ***" (the name
// may be empty) and "*** TRACE FILE RECREATED AFTER BEING REMOVED ***".
MarkerKind ClassifyMarker(std::string_view line);

// Whether a line of `kind` ends the parse with the size-limit failure. Continuation lines never
// do; the size-limit line always does; any other marker does until a banner of release 10 or
// later was seen (`afterModernBanner`), as it always has for older traces.
bool MarkerEndsParse(MarkerKind kind, bool afterModernBanner);

}  // namespace dialect
