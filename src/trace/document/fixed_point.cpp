#include "trace/document/fixed_point.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

std::string_view FormatFixed2(double v, Fixed2Buffer& buf) {
    // Non-negative values below 2^40 (all times the documents show) are rounded in integers from
    // the double's exact binary value v = m * 2^e, so 100 * m fits 64 bits and the remainder
    // decides the rounding exactly, halfway cases to even as the C library does. Other values
    // (negative, huge, not finite) are rare and go to the C library.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits >> 63) != 0 || !(v < 1099511627776.0)) {
        int n = std::snprintf(buf.data(), buf.size(), "%.2f", v);
        if (n < 0) return "";
        return std::string_view(buf.data(), static_cast<size_t>(n) < buf.size() ? static_cast<size_t>(n) : buf.size() - 1);
    }
    const int exponentBits = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t hundredths = 0;  // zero and subnormals round to 0.00
    if (exponentBits != 0) {
        const uint64_t scaled = ((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52)) * 100;
        const int shift = 1075 - exponentBits;  // v * 100 = scaled / 2^shift; shift > 12 below 2^40
        if (shift <= 0) {
            hundredths = scaled << -shift;
        } else if (shift < 64) {
            hundredths = scaled >> shift;
            const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
        }  // shift >= 64: below 2^-4 hundredths, so 0.00
    }
    char* end = buf.data() + buf.size();
    char* p = end;
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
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
