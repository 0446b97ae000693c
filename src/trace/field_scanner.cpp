/*
 * Reads fields from a line of text by a small scanf-like pattern, without needing a terminating
 * zero on the input. Scan walks the pattern and the input together, handing each converted field
 * to the next target, and uses ReadInteger for the numbers. It stops at the first mismatch and
 * returns how many targets were set, so callers judge success by that count.
 */
#include "trace/field_scanner.h"

#include <limits>

namespace tracescan {

// On failure neither pos nor value changes, even if blanks or a sign were passed. Out-of-range
// numbers succeed with the nearest limit.
bool ReadInteger(std::string_view input, size_t& pos, int64_t& value) {
    size_t i = pos;
    const size_t n = input.size();
    while (i < n && IsSpace(input[i])) ++i;
    bool negative = false;
    if (i < n && (input[i] == '+' || input[i] == '-')) {
        negative = input[i] == '-';
        ++i;
    }
    if (i >= n || input[i] < '0' || input[i] > '9') return false;
    // Accumulate the magnitude, noting whether it passes 2^63 (where strtoll saturates).
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1u;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < n && input[i] >= '0' && input[i] <= '9'; ++i) {
        // The remaining digits are still consumed, so pos ends after the whole number.
        if (overflow) continue;
        uint64_t digit = static_cast<uint64_t>(input[i] - '0');
        // Tests magnitude * 10 + digit > 2^63 without overflowing: after 922337203685477580, a
        // digit 8 is accepted and a 9 is not.
        if (magnitude > (kLimit - digit) / 10u) {
            overflow = true;
        } else {
            magnitude = magnitude * 10u + digit;
        }
    }
    if (negative) {
        // A magnitude of 2^63 is handled here because it cannot be negated as an int64_t.
        value = (overflow || magnitude >= kLimit) ? std::numeric_limits<int64_t>::min()
                                                  : -static_cast<int64_t>(magnitude);
    } else {
        value = (overflow || magnitude >= kLimit) ? std::numeric_limits<int64_t>::max()
                                                  : static_cast<int64_t>(magnitude);
    }
    pos = i;
    return true;
}

int Scan(std::string_view input, const char* pattern, std::initializer_list<Target> targets) {
    const Target* target = targets.begin();
    const Target* const targetsEnd = targets.end();
    const size_t n = input.size();
    size_t pos = 0;
    int assigned = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        const char pc = *p;
        if (IsSpace(pc)) {
            while (pos < n && IsSpace(input[pos])) ++pos;
            continue;
        }
        if (pc != '%') {
            // A mismatch in literal text after the last conversion does not show in the count:
            // "%d," on "5;" returns 1.
            if (pos >= n || input[pos] != pc) return assigned;
            ++pos;
            continue;
        }
        // A conversion: %d, %I64d or %s.
        bool text = false;
        // The tests stop at the first difference, so a '%' ending the pattern is not read past.
        if (p[1] == 'd') {
            p += 1;
        } else if (p[1] == 'I' && p[2] == '6' && p[3] == '4' && p[4] == 'd') {
            p += 4;
        } else if (p[1] == 's') {
            p += 1;
            text = true;
        } else {
            return assigned;  // not a conversion this scanner knows
        }
        if (target == targetsEnd) return assigned;
        if (text) {
            while (pos < n && IsSpace(input[pos])) ++pos;
            if (pos >= n) return assigned;
            size_t start = pos;
            while (pos < n && !IsSpace(input[pos])) ++pos;
            // The view points into the input's storage; nothing is copied here.
            target->Set(input.substr(start, pos - start));
        } else {
            int64_t value = 0;
            if (!ReadInteger(input, pos, value)) return assigned;
            target->Set(value);
        }
        ++target;
        ++assigned;
    }
    return assigned;
}

}  // namespace tracescan
