/*
 * Walks a prepared pattern and the input side by side, each step either moving the position on or
 * ending the scan with the count reached so far. Targets are used up in the order of the
 * conversions and written at once, so a later mismatch does not undo them. Scan's number steps and
 * ReadInteger share one decimal reader, which keeps their overflow behaviour the same.
 */
#include "trace/reading/field_scanner.h"

#include <cstring>
#include <limits>

namespace tracescan {

namespace {

// Added as unsigned, because the largest int64_t plus one would overflow a signed type.
constexpr uint64_t kTwoTo63 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1u;

// A character below '0' wraps to a large unsigned value ('/' gives 255), so one comparison checks
// both ends.
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9u; }

// As ReadInteger; kept here so Scan's loop gets it inlined.
inline bool ReadDecimal(const char* input, size_t n, size_t& pos, int64_t& value) {
    // Works on a copy; pos is written only after a number was read.
    size_t i = pos;
    while (i < n && IsSpace(input[i])) ++i;
    bool negative = false;
    if (i < n && (input[i] == '+' || input[i] == '-')) {
        negative = input[i] == '-';
        ++i;
    }
    if (i >= n || !IsDigit(input[i])) return false;
    const size_t first = i;
    uint64_t magnitude = 0;
    // This may wrap on a long run, which is defined for unsigned values; the result is then thrown
    // away and counted again below.
    for (; i < n && IsDigit(input[i]); ++i) magnitude = magnitude * 10u + static_cast<uint64_t>(input[i] - '0');
    bool tooBig = false;
    if (i - first > 18) {
        // Up to 18 digits cannot pass 2^63; longer runs are counted again without their leading
        // zeros: up to 19 significant digits fit an unsigned 64-bit value, more always pass 2^63.
        size_t k = first;
        while (k < i && input[k] == '0') ++k;  // leading zeros do not count towards the width
        tooBig = i - k > 19;
        magnitude = 0;
        for (; k < i && !tooBig; ++k) magnitude = magnitude * 10u + static_cast<uint64_t>(input[k] - '0');
        // A magnitude of exactly 2^63 counts as too big, yet with a minus sign the saturated
        // minimum is that very number. Below it, the negation cannot overflow.
        tooBig = tooBig || magnitude >= kTwoTo63;
    }
    // strtoll saturates at the 64-bit limits.
    if (negative) {
        value = tooBig ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    } else {
        value = tooBig ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
    }
    pos = i;
    return true;
}

}  // namespace

bool ReadInteger(std::string_view input, size_t& pos, int64_t& value) {
    return ReadDecimal(input.data(), input.size(), pos, value);
}

int Scan(std::string_view text, const Pattern& pattern, std::initializer_list<Target> targets) {
    const Target* target = targets.begin();
    const Target* const targetsEnd = targets.end();
    const char* input = text.data();
    const char* const source = pattern.text();
    const size_t n = text.size();
    size_t pos = 0;
    int assigned = 0;
    for (const Pattern::Item& item : pattern) {
        switch (item.step) {
            case Pattern::Step::Literal: {
                // A mismatch anywhere ends the scan, so the run is compared as a whole.
                if (n - pos < item.length) return assigned;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // Eight input bytes must be there even for a shorter literal, since the load takes
                // eight; the mask drops the surplus. For ",e=" only the low three bytes are
                // compared. Nearer the end of the input the loop below does the work.
                if (item.length <= 8 && n - pos >= 8) {
                    uint64_t word;
                    std::memcpy(&word, input + pos, 8);
                    if ((word & item.mask) != item.word) return assigned;
                    pos += item.length;
                    break;
                }
#endif
                const char* literal = source + item.offset;
                for (size_t k = 0; k < item.length; ++k) {
                    if (input[pos + k] != literal[k]) return assigned;
                }
                pos += item.length;
                break;
            }
            case Pattern::Step::Space:
                while (pos < n && IsSpace(input[pos])) ++pos;
                break;
            case Pattern::Step::Number: {
                if (target == targetsEnd) return assigned;
                int64_t value = 0;
                if (!ReadDecimal(input, n, pos, value)) return assigned;
                target->Set(value);
                ++target;
                ++assigned;
                break;
            }
            case Pattern::Step::Text: {
                if (target == targetsEnd) return assigned;
                while (pos < n && IsSpace(input[pos])) ++pos;
                if (pos >= n) return assigned;
                size_t start = pos;
                while (pos < n && !IsSpace(input[pos])) ++pos;
                // The field runs to the next white space, so "ad='%s'" on "ad='1F2A'" delivers
                // "1F2A'" with the quote. The closing quote in the pattern then fails to match,
                // but the field is already counted.
                target->Set(text.substr(start, pos - start));
                ++target;
                ++assigned;
                break;
            }
        }
    }
    return assigned;
}

}  // namespace tracescan
