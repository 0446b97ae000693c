#include "trace/summary_output.h"

#include <cmath>
#include <cstdio>

void AppendDecimal(std::string& out, int64_t v) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

void AppendFixed2(std::string& out, double v) {
    // Below 2^40 the hundredths fit a double exactly, and fma gives the exact sign of
    // v*100 - m for a representable m, so the rounding decision is exact. Other values (huge,
    // negative, not finite) are rare and go to the C library.
    if (!(v >= 0.0 && v < 1099511627776.0) || std::signbit(v)) {
        char buf[512];
        int n = std::snprintf(buf, sizeof buf, "%.2f", v);
        if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
        return;
    }
    double n = std::floor(v * 100.0);
    if (std::fma(v, 100.0, -n) < 0.0) n -= 1.0;  // v*100 was rounded up to an integer
    double beyond = std::fma(v, 100.0, -(n + 0.5));
    if (beyond > 0.0 || (beyond == 0.0 && std::fmod(n, 2.0) != 0.0)) n += 1.0;
    uint64_t hundredths = static_cast<uint64_t>(n);
    AppendDecimal(out, static_cast<int64_t>(hundredths / 100));
    unsigned cents = static_cast<unsigned>(hundredths % 100);
    char frac[3] = {'.', static_cast<char>('0' + cents / 10), static_cast<char>('0' + cents % 10)};
    out.append(frac, 3);
}

DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            default: continue;
        }
        buf_.append(text.data() + start, i - start);
        buf_ += entity;
        start = i + 1;
    }
    buf_.append(text.data() + start, text.size() - start);
    if (buf_.size() >= kFlushSize) Flush();
    return *this;
}
