#pragma once
// What the line rules of the 10g-and-later dialect make of a whole trace, applied line by line
// with the pure pieces of trace/reading/ (every line counts, SQL text included, as every line of
// a local trace passes the size-limit check).

#include <cstdint>
#include <string>

#include "trace/reading/dialect_markers.h"
#include "trace/reading/dialect_release.h"
#include "trace_line_sums.h"

namespace trace_test {

// A trace's time unit and dialect, and whether a marker line ends its parse.
struct Dialect {
    uint64_t timeDivisor = 100;
    bool modern = false;
    bool endsAtMarker = false;
};

inline Dialect DialectOf(const std::string& text) {
    Dialect d;
    bool modernBanner = false, anyBanner = false, shape = false;
    for (const std::string& line : line_sums_detail::Lines(text)) {
        dialect::ReleaseBanner banner = dialect::ReadReleaseBanner(line);
        if (banner.isBanner && banner.timeDivisor != 0) {
            anyBanner = true;
            modernBanner = banner.modern;
            d.timeDivisor = banner.timeDivisor;
        } else if (line.compare(0, 2, "Or") == 0 && line.size() > 6 && line[6] != ' ') {
            anyBanner = true;  // an 8i/9i banner: the character-6 rule
            d.timeDivisor = static_cast<signed char>(line[6]) > '8' ? 1000000 : 100;
        }
        shape = shape || dialect::ShowsModernShape(line);
        if (dialect::MarkerEndsParse(dialect::ClassifyMarker(line), modernBanner)) {
            d.endsAtMarker = true;
            break;
        }
    }
    d.modern = modernBanner || (!anyBanner && shape);
    if (!anyBanner && shape) d.timeDivisor = 1000000;
    return d;
}

}  // namespace trace_test
