#pragma once
// Which dialect of the trace grammar a trace speaks, as far as single lines tell it: the release
// banners of Oracle 10g and later ("Oracle Database 19c ... Release 19.0.0.0.0 - Production",
// "Oracle AI Database 26ai ... Release 23.26.0.0.0 - ...") and the line shapes by which a trace
// without a banner (trcsess output, later segments of a trace) shows that it comes from 10g or
// later. The 8i/9i banners ("Oracle9i Enterprise Edition ...") are not read here: the parser's
// character-6 rule keeps handling them.

#include <cstdint>
#include <string_view>

namespace dialect {

// What a 10g-and-later banner line says.
struct ReleaseBanner {
    bool isBanner = false;  // the line starts with "Oracle Database " or "Oracle AI Database "
    int32_t major = 0;      // the first number after " Release " (0: none there)
    // The trace time unit it sets (microseconds from release 9 on), 0 when it sets none.
    uint64_t timeDivisor = 0;
    bool modern = false;  // release 10 or later: the trace speaks the 10g dialect
};

// Reads `line` as a 10g-and-later banner. A line that is no such banner gives isBanner false and
// changes nothing; a banner without a readable release number sets nothing either.
ReleaseBanner ReadReleaseBanner(std::string_view line);

// Whether `line` has one of the shapes only 10g and later write: a PARSING IN CURSOR line with
// " sqlid='", a PARSE, EXEC or FETCH line with ",plh=", a "CLOSE #" line, a " Bind#" line, a WAIT
// line with "tim=", or a "*** YYYY-MM-DDT" time stamp.
bool ShowsModernShape(std::string_view line);

// "*** " followed by a date and 'T' (the ISO 8601 stamps of 12c and later).
bool IsIsoTimeStamp(std::string_view line);

}  // namespace dialect
