/*
 * Builds the simulator's values and converts them between text, C++ numbers and Oracle's byte
 * forms. Numbers pass through Decimal, which holds 0.digits x 10^point, so decimal literals need
 * no binary floating point on their way to the encoded bytes. Parsing, integer conversion and
 * decoding all end in Normalize, and the formatter, the encoder and the integer conversion rely on
 * the form it leaves, above all on empty digits meaning zero. Dates take a separate path through
 * DateParts. Parsers report bad input by returning false and write their result only on success.
 */
#include "value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ocisim {

Value Value::Text(std::string text) {
    Value v;
    if (text.empty()) return v;  // Oracle's empty text is NULL
    v.kind_ = Kind::Text;
    v.text_ = std::move(text);
    return v;
}

Value Value::Number(const Decimal& number) {
    Value v;
    v.kind_ = Kind::Number;
    v.number_ = number;
    return v;
}

Value Value::Date(const DateParts& date) {
    Value v;
    v.kind_ = Kind::Date;
    v.date_ = date;
    return v;
}

Value Value::Raw(std::string bytes) {
    Value v;
    // As with text, no bytes means NULL, so a Raw value has at least one byte.
    if (bytes.empty()) return v;
    v.kind_ = Kind::Raw;
    v.text_ = std::move(bytes);
    return v;
}

Value Value::Integer(long long number) { return Number(DecimalFromInteger(number)); }

namespace {

// Brings equal numbers to one form. Dropping a leading zero moves the point, dropping a trailing
// one does not: "00120" with point 3 becomes "12" with point 1, which is 1.2. Zero loses its sign,
// so "-0" equals "0".
void Normalize(Decimal* d) {
    std::size_t lead = 0;
    while (lead < d->digits.size() && d->digits[lead] == '0') ++lead;
    d->digits.erase(0, lead);
    d->point -= static_cast<int>(lead);
    while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
    if (d->digits.empty()) {
        d->negative = false;
        d->point = 0;
    }
}

std::string DecimalText(const Decimal& d) {
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // The position of the point selects the layout: "5" with point -1 gives ".05", "12" with point
    // 4 gives "1200", and "12345" with point 4 gives "1234.5".
    if (d.point <= 0) {
        out += "." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
    } else if (d.point >= n) {
        out += d.digits + std::string(static_cast<std::size_t>(d.point - n), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." +
               d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

std::string ToText(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return std::string();
        case Value::Kind::Text: return value.text();
        case Value::Kind::Number: return DecimalText(value.number());
        case Value::Kind::Date: {
            const DateParts& d = value.date();
            char buf[32];
            // A month outside 1 to 12 falls back to the first name, which keeps the index inside
            // the table.
            int month = d.month >= 1 && d.month <= 12 ? d.month - 1 : 0;
            std::snprintf(buf, sizeof buf, "%02d-%s-%02d", d.day, kMonths[month], std::abs(d.year) % 100);
            return buf;
        }
        case Value::Kind::Raw: {
            static const char hex[] = "0123456789ABCDEF";
            std::string out;
            // The unsigned loop variable keeps bytes above 127 from becoming negative indexes.
            for (unsigned char c : value.text()) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            return out;
        }
    }
    return std::string();
}

bool ParseDecimal(const std::string& text, Decimal* out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    Decimal d;
    if (i < n && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    bool any = false;
    bool dot = false;
    int before = 0;
    for (; i < n; ++i) {
        char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            d.digits += c;
            // Only digits ahead of the point count here. "1.5E3" gives digits "15" and before 1;
            // adding the exponent 3 makes point 4, which is 1500.
            if (!dot) ++before;
            any = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        char* end = nullptr;
        exponent = std::strtol(text.c_str() + i, &end, 10);
        // The bound also catches strtol's saturated result on overflow and keeps the later cast to
        // int in range.
        if (end == text.c_str() + i || exponent > 200 || exponent < -200) return false;
        i = static_cast<std::size_t>(end - text.c_str());
    }
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != n) return false;
    d.point = before + static_cast<int>(exponent);
    Normalize(&d);
    // Checked after Normalize, so leading and trailing zeros do not use up the 38 digits.
    if (d.digits.size() > 38) return false;
    // With digits of the form 0.d, these limits admit magnitudes from 1e-130 to just below 1e126.
    if (!d.digits.empty() && (d.point > 126 || d.point < -129)) return false;
    *out = d;
    return true;
}

Decimal DecimalFromInteger(long long number) {
    Decimal d;
    d.negative = number < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
    // not fit the signed type.
    unsigned long long magnitude =
        d.negative ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
    d.digits = std::to_string(magnitude);
    d.point = static_cast<int>(d.digits.size());
    Normalize(&d);
    return d;
}

Decimal DecimalFromDouble(double number) {
    char buf[64];
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 becomes 0.3. Infinity,
    // NaN and magnitudes that ParseDecimal rejects turn into zero.
    std::snprintf(buf, sizeof buf, "%.15g", number);
    Decimal d;
    if (!ParseDecimal(buf, &d)) d = Decimal();
    return d;
}

double DecimalToDouble(const Decimal& number) { return std::strtod(DecimalText(number).c_str(), nullptr); }

bool DecimalToInteger(const Decimal& number, long long* out) {
    if (number.digits.empty()) {
        *out = 0;
        return true;
    }
    // More than 19 digits before the point cannot fit, and this also bounds the loop below.
    if (number.point > 19) return false;
    unsigned long long magnitude = 0;
    for (int k = 0; k < number.point; ++k) {
        // Trailing zeros are not stored, so positions past the end read as 0: "12" with point 4
        // yields 1200.
        int digit = k < static_cast<int>(number.digits.size()) ? number.digits[static_cast<std::size_t>(k)] - '0' : 0;
        if (magnitude > (~0ULL - static_cast<unsigned long long>(digit)) / 10) return false;
        magnitude = magnitude * 10 + static_cast<unsigned long long>(digit);
    }
    // first digit after the point decides the rounding
    int first = number.point >= 0 ? number.point : -1;
    // 1234.5 has point 4 and '5' at index 4, so it becomes 1235; the sign is applied later, which
    // takes -2.5 to -3. With a negative point the value is below 0.1 and stays 0.
    if (first >= 0 && first < static_cast<int>(number.digits.size()) && number.digits[static_cast<std::size_t>(first)] >= '5')
        ++magnitude;
    // The negative range reaches one further than the positive one.
    const unsigned long long limit = number.negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit) return false;
    *out = number.negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool ParseDate(const std::string& text, DateParts* out) {
    DateParts d;
    // The sign is taken off first, so the year is read as a positive number and year 0 is refused
    // in both eras.
    bool bc = !text.empty() && text[0] == '-';
    const char* s = text.c_str() + (bc ? 1 : 0);
    int consumed = 0;
    int year = 0;
    int n = std::sscanf(s, "%d-%d-%d%n", &year, &d.month, &d.day, &consumed);
    if (n != 3) return false;
    s += consumed;
    // The time is either absent, leaving midnight, or complete; anything after it makes the text
    // invalid.
    if (*s) {
        int consumed2 = 0;
        if (std::sscanf(s, " %d:%d:%d%n", &d.hour, &d.minute, &d.second, &consumed2) != 3) return false;
        s += consumed2;
        if (*s) return false;
    }
    if (year < 1 || year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour < 0 ||
        d.hour > 23 || d.minute < 0 || d.minute > 59 || d.second < 0 || d.second > 59)
        return false;
    d.year = bc ? -year : year;
    *out = d;
    return true;
}

std::string EncodeNumber(const Decimal& number) {
    if (number.digits.empty()) return std::string(1, static_cast<char>(0x80));
    std::string digits = number.digits;
    int point = number.point;
    // Each byte holds two decimal digits, so the point must fall between pairs. For 101, "101"
    // with point 3 becomes "0101" with point 4, giving the pairs 01 and 01 and exponent 2.
    if (point % 2 != 0) {  // align to base-100 pairs
        digits.insert(0, 1, '0');
        ++point;
    }
    if (digits.size() % 2 != 0) digits += '0';
    const int exponent = point / 2;
    std::string out;
    const int head = 192 + exponent;
    out += static_cast<char>(number.negative ? 255 - head : head);
    std::size_t pairs = digits.size() / 2;
    if (pairs > 20) pairs = 20;
    for (std::size_t k = 0; k < pairs; ++k) {
        int digit = (digits[2 * k] - '0') * 10 + (digits[2 * k + 1] - '0');
        // Negative digits are stored as complements, so that larger numbers also compare larger
        // byte by byte.
        out += static_cast<char>(number.negative ? 101 - digit : digit + 1);
    }
    // The closing 102 is left out when 20 pairs already fill the 21 bytes.
    if (number.negative && pairs < 20) out += static_cast<char>(102);
    return out;
}

bool DecodeNumber(const unsigned char* bytes, std::size_t length, Decimal* out) {
    if (length == 0 || length > 22) return false;
    Decimal d;
    unsigned char head = bytes[0];
    if (head == 0x80) {
        *out = d;
        return true;
    }
    d.negative = (head & 0x80) == 0;
    if (d.negative) {
        head = static_cast<unsigned char>(~head);
        // A digit byte of a negative number lies between 2 and 101, so 102 can only be the
        // terminator.
        if (length > 1 && bytes[length - 1] == 102) --length;
    }
    const int exponent = (head & 127) - 64;
    for (std::size_t k = 1; k < length; ++k) {
        int digit = d.negative ? 101 - bytes[k] : bytes[k] - 1;
        // Bytes outside the valid digit range make the decode fail with the output untouched.
        if (digit < 0 || digit > 99) return false;
        d.digits += static_cast<char>('0' + digit / 10);
        d.digits += static_cast<char>('0' + digit % 10);
    }
    d.point = exponent * 2;
    Normalize(&d);
    *out = d;
    return true;
}

void EncodeDate(const DateParts& date, unsigned char out[7]) {
    int year = std::abs(date.year);
    if (date.year < 0) {
        out[0] = static_cast<unsigned char>(100 - year / 100);
        out[1] = static_cast<unsigned char>(100 - year % 100);
    } else {
        out[0] = static_cast<unsigned char>(100 + year / 100);
        out[1] = static_cast<unsigned char>(100 + year % 100);
    }
    out[2] = static_cast<unsigned char>(date.month);
    out[3] = static_cast<unsigned char>(date.day);
    out[4] = static_cast<unsigned char>(date.hour + 1);
    out[5] = static_cast<unsigned char>(date.minute + 1);
    out[6] = static_cast<unsigned char>(date.second + 1);
}

DateParts DecodeDate(const unsigned char bytes[7]) {
    DateParts d;
    // One byte below 100 is enough to mean before Christ: the year -100 is stored as 99 and 100.
    if (bytes[0] < 100 || bytes[1] < 100)
        d.year = -((100 - bytes[0]) * 100 + (100 - bytes[1]));
    else
        d.year = (bytes[0] - 100) * 100 + (bytes[1] - 100);
    d.month = bytes[2];
    d.day = bytes[3];
    // Undoes the offset of 1 that EncodeDate adds to the time parts.
    d.hour = bytes[4] - 1;
    d.minute = bytes[5] - 1;
    d.second = bytes[6] - 1;
    return d;
}

// Returns 0 or an Oracle error number. NULL succeeds and yields zero, so a caller that must tell
// them apart has to test IsNull() itself; RAW is refused like a date.
int ValueToDecimal(const Value& value, Decimal* out) {
    switch (value.kind()) {
        case Value::Kind::Number: *out = value.number(); return 0;
        case Value::Kind::Text: return ParseDecimal(value.text(), out) ? 0 : 1722;
        case Value::Kind::Null: *out = Decimal(); return 0;
        default: return 932;
    }
}

}  // namespace ocisim
