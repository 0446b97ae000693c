#include "trace/fixed_point.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

std::string_view FormatFixed2(double v, Fixed2Buffer& buf) {
    // Below 2^40 the hundredths are exact in a double, and fma gives the exact sign of
    // v*100 - m for a representable m, so the rounding decision is exact. Other values (huge,
    // negative, not finite) are rare and go to the C library.
    if (!(v >= 0.0 && v < 1099511627776.0) || std::signbit(v)) {
        int n = std::snprintf(buf.data(), buf.size(), "%.2f", v);
        if (n < 0) return {};
        return std::string_view(buf.data(), static_cast<size_t>(n) < buf.size() ? static_cast<size_t>(n) : buf.size() - 1);
    }
    double n = std::floor(v * 100.0);
    if (std::fma(v, 100.0, -n) < 0.0) n -= 1.0;  // v*100 was rounded up to an integer
    double beyond = std::fma(v, 100.0, -(n + 0.5));
    if (beyond > 0.0 || (beyond == 0.0 && std::fmod(n, 2.0) != 0.0)) n += 1.0;
    uint64_t hundredths = static_cast<uint64_t>(n);
    char* end = buf.data() + buf.size();
    char* p = end;
    unsigned cents = static_cast<unsigned>(hundredths % 100);
    *--p = static_cast<char>('0' + cents % 10);
    *--p = static_cast<char>('0' + cents / 10);
    *--p = '.';
    uint64_t whole = hundredths / 100;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    return std::string_view(p, static_cast<size_t>(end - p));
}
