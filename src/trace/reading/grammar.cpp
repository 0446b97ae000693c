/*
 * Looks for three adjacent stars anywhere in a line before searching it for the word.
 */
#include "trace/reading/grammar.h"

#include <cstring>

namespace grammar {

bool IsDumpLimitMarker(std::string_view line) {
    const char* p = line.data();
    const char* end = p + line.size();
    bool stars = false;
    while (end - p >= 3) {
        // Leaving out the last two characters keeps p[1] and p[2] inside the line for any hit.
        const void* hit = std::memchr(p, '*', static_cast<size_t>(end - p - 2));
        if (hit == nullptr) break;
        p = static_cast<const char*>(hit);
        if (p[1] == '*' && p[2] == '*') {
            stars = true;
            break;
        }
        ++p;
    }
    return stars && (line.find("file") != std::string_view::npos || line.find("FILE") != std::string_view::npos);
}

}  // namespace grammar
