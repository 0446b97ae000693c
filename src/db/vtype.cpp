#include "db/vtype.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "exceptions/exceptions.h"

namespace db {
namespace {

// KindName uses the kind number as the index here, so the order must follow the kind numbers, and
// an added kind also needs the range check in KindName widened.
constexpr const char* kKindNames[] = {
    "Char",          "Unsigned Char", "Short",  "Unsigned Short", "Int",     "Unsigned Int",
    "Long",          "Unsigned Long", "Int64",  "Float",          "Double",  "Bool",
    "Pointer",       "String",        "Date",   "Any",
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 2000-03-01 the era is 5 and the day within it 0, so the result is 5 * 146097 - 719468 =
    // 11017.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year 399 of that era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are numbered from March = 0, and (153 * month + 2) / 5 gives the days before each:
    // March 0, April 31, May 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A floating value as a 32-bit integer the way the x86 conversion gives it: out of range (or NaN)
// yields the "integer indefinite" 0x80000000 instead of undefined behaviour.
int32_t ToInt32(double v) {
    // The test is written negated so that NaN, for which both comparisons are false, takes this
    // branch too.
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Floating value to integer: a value with a fraction is rounded down when its distance from the
// truncated value is below one half, and up otherwise (so negative values with a fraction go down).
int32_t RoundRule(double v) {
    // Examples: 2.3 gives 2, 2.5 gives 3, and -2.3 gives -3, because its difference from -2 is
    // -0.3, which is below 0.5.
    const double t = std::trunc(v);
    if (v == t) return ToInt32(v);
    return ToInt32(v - t < 0.5 ? std::floor(v) : std::ceil(v));
}

// strtol / strtoul with a 32-bit long, as the numbers of this library are defined.
int32_t ParseSigned(const std::string& s) {
    // Parsing in 64 bits lets the limits be applied afterwards; strtoll itself saturates, so even
    // longer numbers end at the 32-bit limit. Text after the digits is ignored, and text without
    // digits gives 0.
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

uint32_t ParseUnsigned(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The sign is taken off by hand so that the limit applies to the magnitude: "-1" wraps to
    // 4294967295, while "-5000000000" exceeds 32 bits and gives the maximum without being negated.
    bool negative = *p == '-';
    // After a minus sign the digits must follow at once: "--1", "-+1" and "- 1" hold no number.
    if (negative && !(p[1] >= '0' && p[1] <= '9')) return 0;
    // strtoull leaves errno alone on success, so a stale ERANGE from an earlier call would
    // otherwise look like an overflow.
    errno = 0;
    unsigned long long magnitude = std::strtoull(negative ? p + 1 : p, nullptr, 10);
    if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    uint32_t v = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

// Shortest decimal digits that read back as the same value, laid out as the C library's general
// format with 64 significant digits would lay them out: fixed notation unless the exponent is below
// -4 or not below 64, trailing zeros and a trailing '.' removed.
std::string FormatFloating(double v, bool single) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char digits[64];
    int precision = 1;
    // Tries 1 to 16 significant digits until the text reads back as the same value. Single
    // precision compares as float, so 0.1f stops at one digit instead of showing the digits of its
    // double form. If none fits, the loop leaves 17, which is enough for any double.
    for (; precision < 17; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*e", precision - 1, v);
        double back = std::strtod(digits, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
    }
    // Formatted again because a loop that ran out leaves the 16-digit text in the buffer.
    std::snprintf(digits, sizeof digits, "%.*e", precision - 1, v);
    // NaN and infinity must have returned by now: their text has no 'e', and strchr would give
    // null.
    const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
    char out[128];
    if (exponent >= -4 && exponent < 64) {
        // Turns significant digits into decimals: 0.00025 has 2 digits and exponent -4, giving 5
        // decimals; 1500 has 2 digits and exponent 3, giving -2, which is raised to 0.
        int decimals = precision - 1 - exponent;
        std::snprintf(out, sizeof out, "%.*f", decimals > 0 ? decimals : 0, v);
    } else {
        std::snprintf(out, sizeof out, "%.*e", precision - 1, v);
    }
    std::string text = out;
    size_t e = text.find('e');
    std::string mantissa = text.substr(0, e), tail = e == std::string::npos ? "" : text.substr(e);
    // Zeros are removed only behind a decimal point, so 1500 keeps its own, and the exponent part
    // was split off first so that its zeros survive.
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + tail;
}

// Latin-1 small letters with a capital 0x20 below them: a-z, and U+00E0..U+00FE except U+00F7.
unsigned UpperCodePoint(unsigned c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
}

// Returns false on malformed UTF-8, with `out` possibly half filled; the caller must then discard
// it.
bool UpperUtf8(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        // The leading bits give the sequence length; a continuation byte in first position gets 0
        // and fails the whole text.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > in.size()) return false;
        unsigned cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (len == 2 && cp < 0x80) return false;  // overlong
        // The capital stays a two-byte sequence: C3 A9 decodes to E9, becomes C9 and is written as
        // C3 89.
        if (len == 2) {
            unsigned up = UpperCodePoint(cp);
            out += static_cast<char>(0xC0 | (up >> 6));
            out += static_cast<char>(0x80 | (up & 0x3F));
        } else if (len == 1) {
            out += static_cast<char>(UpperCodePoint(cp));
        } else {
            out.append(in, i, len);
        }
        i += len;
    }
    return true;
}

}  // namespace

// ---- vdate --------------------------------------------------------------------------------------

void vdate::FromOracle(const unsigned char b[7]) {
    // Oracle's seven-byte date stores century and year with 100 added, and the time fields with 1
    // added. The bytes 120, 124, 2, 29, 13, 1, 1 mean 2024-02-29 12:00:00. Years before the common
    // era lie below 100, as 53, 88 for 4712 BC. Both bytes are tested because a BC year under 100
    // has a century byte of exactly 100.
    if (b[0] < 100 || b[1] < 100) {
        era_ = 0;
        century_ = (100 - b[0]) & 0x7F;
        year_ = (100 - b[1]) & 0x7F;
    } else {
        era_ = 1;
        century_ = (b[0] - 100) & 0x7F;
        year_ = (b[1] - 100) & 0x7F;
    }
    month_ = b[2] & 0xF;
    day_ = b[3] & 0x1F;
    hour_ = (b[4] - 1) & 0x1F;
    minute_ = (b[5] - 1) & 0x3F;
    second_ = (b[6] - 1) & 0x3F;
}

vdate vdate::FromOracleBytes(const unsigned char bytes[7]) {
    vdate d;
    d.FromOracle(bytes);
    return d;
}

vdate::vdate(int64_t seconds) : vdate() {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // The remainder of a negative count is negative, so a day is borrowed: -1 becomes day -1 with
    // 86399 seconds, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take the leap days out of the day number, so that dividing by 365 gives a
    // year from 0 to 399 within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March here, so 10 and 11 are January and February, which belong to the next civil
    // year; the line below adds it.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    era_ = 1;
    century_ = static_cast<uint32_t>(y / 100) & 0x7F;
    year_ = static_cast<uint32_t>(y % 100) & 0x7F;
    month_ = m;
    day_ = d;
    hour_ = static_cast<uint32_t>(rest / 3600);
    minute_ = static_cast<uint32_t>(rest % 3600 / 60);
    second_ = static_cast<uint32_t>(rest % 60);
}

bool vdate::IsNull() const {
    return era_ == 0 && century_ == 0 && year_ == 0 && month_ == 0 && day_ == 0 && hour_ == 0 &&
           minute_ == 0 && second_ == 0 && millisecond_ == 0;
}

int64_t vdate::ToSeconds() const {
    // A null date has no valid month or day to calculate with, so it is reported as -1.
    if (IsNull()) return -1;
    const int64_t days = DaysFromCivil(FullYear(), month_, day_);
    // Milliseconds round to the nearest second: 499 adds nothing, 500 adds one.
    return days * 86400 + hour_ * 3600 + minute_ * 60 + second_ + (millisecond_ + 500) / 1000;
}

bool vdate::operator==(const vdate& o) const {
    return era_ == o.era_ && century_ == o.century_ && year_ == o.year_ && month_ == o.month_ &&
           day_ == o.day_ && hour_ == o.hour_ && minute_ == o.minute_ && second_ == o.second_ &&
           millisecond_ == o.millisecond_;
}

// ---- vtype: construction and assignment ---------------------------------------------------------

const char* vtype::KindName(int32_t kind) { return kind >= 0 && kind <= 15 ? kKindNames[kind] : ""; }

vtype::vtype() = default;

vtype::vtype(uint32_t unsignedLong) { SetUnsignedLong(unsignedLong); }

vtype::vtype(const char* text) { *this = text; }

vtype::vtype(const std::string& text) { *this = text; }

vtype::vtype(const vtype& other) { CopyFrom(other); }

vtype::vtype(vtype&& other) noexcept
    : hasValue_(other.hasValue_),
      value_(other.value_),
      kind_(other.kind_),
      text_(std::move(other.text_)),
      date_(std::move(other.date_)),
      any_(std::move(other.any_)) {
    // The source keeps its kind and its value flag but loses its text, date or object. Readers
    // therefore test the owning pointers as well: a moved-from text reads as empty.
    other.value_ = Scalar{};
}

vtype::~vtype() = default;

vtype& vtype::operator=(const vtype& other) {
    // Without this test, Clear would destroy the content that CopyFrom is about to read.
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

vtype& vtype::operator=(vtype&& other) noexcept {
    if (this != &other) {
        hasValue_ = other.hasValue_;
        value_ = other.value_;
        kind_ = other.kind_;
        text_ = std::move(other.text_);
        date_ = std::move(other.date_);
        any_ = std::move(other.any_);
        other.value_ = Scalar{};
    }
    return *this;
}

// Text, date and object are duplicated, so two values never share them. A Pointer value copies
// just the address.
void vtype::CopyFrom(const vtype& other) {
    hasValue_ = other.hasValue_;
    kind_ = other.kind_;
    value_ = other.value_;
    text_.reset();
    date_.reset();
    any_.reset();
    if (other.text_) text_ = std::make_unique<std::string>(*other.text_);
    if (other.date_) date_ = std::make_unique<vdate>(*other.date_);
    if (other.any_) any_ = other.any_->Clone();
}

// Setters must call this before storing, because it zeroes the scalar. Clear alone leaves the kind
// and the value flag unchanged.
void vtype::Reset(Kind kind) {
    Clear();
    kind_ = kind;
    hasValue_ = true;
    value_ = Scalar{};
}

void vtype::Clear() {
    text_.reset();
    date_.reset();
    any_.reset();
    value_ = Scalar{};
}

vtype& vtype::operator=(int8_t v) { Reset(Char); value_.c = v; return *this; }
vtype& vtype::operator=(uint8_t v) { Reset(UnsignedChar); value_.uc = v; return *this; }
vtype& vtype::operator=(int16_t v) { Reset(Short); value_.s = v; return *this; }
vtype& vtype::operator=(uint16_t v) { Reset(UnsignedShort); value_.us = v; return *this; }
vtype& vtype::operator=(int32_t v) { Reset(Int); value_.i = v; return *this; }
vtype& vtype::operator=(uint32_t v) { Reset(UnsignedInt); value_.ui = v; return *this; }
vtype& vtype::operator=(int64_t v) { Reset(Int64); value_.i64 = v; return *this; }
vtype& vtype::operator=(float v) { Reset(Float); value_.f = v; return *this; }
vtype& vtype::operator=(double v) { Reset(Double); value_.d = v; return *this; }
vtype& vtype::operator=(bool v) { Reset(Bool); value_.b = v; return *this; }
// Long shares its storage member with Int and differs only in kind; it needs a named setter
// because assigning an int32_t already means Int.
void vtype::SetLong(int32_t v) { Reset(Long); value_.i = v; }
void vtype::SetUnsignedLong(uint32_t v) { Reset(UnsignedLong); value_.ui = v; }

vtype& vtype::operator=(const vdate& v) {
    // Copied before Reset, since `v` may be the date held by this very value, which Reset frees.
    auto copy = std::make_unique<vdate>(v);
    Reset(Date);
    date_ = std::move(copy);
    return *this;
}

// Null becomes an empty text that counts as a value, not an unset one.
vtype& vtype::operator=(const char* text) { return *this = std::string(text ? text : ""); }

vtype& vtype::operator=(const std::string& text) {
    auto copy = std::make_unique<std::string>(text);  // text may live inside this value
    Reset(String);
    text_ = std::move(copy);
    return *this;
}

// Stores the address without copying the text, so the text must outlive each read through
// AnyToString, which reads up to the terminator.
vtype vtype::Address(const char* text) {
    vtype v;
    v.Reset(Pointer);
    v.value_.p = text;
    return v;
}

void vtype::SetAny(std::unique_ptr<AnyHolder> holder) {
    Reset(Any);
    any_ = std::move(holder);
}

// ---- vtype: conversions -------------------------------------------------------------------------

int64_t vtype::ToInteger(IntTarget target) const {
    if (!hasValue_) return 0;
    switch (kind_) {
        case Char: return value_.c;
        case UnsignedChar: return value_.uc;
        case Short: return value_.s;
        case UnsignedShort: return value_.us;
        case Int:
        case Long: return value_.i;
        case UnsignedInt:
        case UnsignedLong: return value_.ui;
        case Int64: return value_.i64;
        case Pointer: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(value_.p));
        case Float:
        case Double: {
            double v = kind_ == Float ? value_.f : value_.d;
            // A character target drops the fraction while the others use RoundRule, so 2.7 gives 2
            // as a character and 3 as an integer.
            return target == IntTarget::Char ? ToInt32(std::trunc(v)) : RoundRule(v);
        }
        case Bool: return value_.b ? 1 : 0;
        case String: {
            const std::string& s = text_ ? *text_ : std::string();
            // A character target takes the first character's code, not the number: "7" gives 55.
            if (target == IntTarget::Char) return s.empty() ? 0 : static_cast<int8_t>(s[0]);
            if (target == IntTarget::Unsigned) return ParseUnsigned(s);
            return ParseSigned(s);
        }
        case Date: return date_ ? date_->ToSeconds() : -1;
        case Any: return 0;
    }
    return 0;
}

// These casts keep the low bits without a range check: an Int of 300 reads as the character value
// 44.
int8_t vtype::AnyToChar() const { return static_cast<int8_t>(ToInteger(IntTarget::Char)); }
int16_t vtype::AnyToShort() const { return static_cast<int16_t>(ToInteger(IntTarget::Signed)); }
uint16_t vtype::AnyToUShort() const { return static_cast<uint16_t>(ToInteger(IntTarget::Unsigned)); }
int32_t vtype::AnyToInt() const { return static_cast<int32_t>(ToInteger(IntTarget::Signed)); }
uint32_t vtype::AnyToUInt() const { return static_cast<uint32_t>(ToInteger(IntTarget::Unsigned)); }
int32_t vtype::AnyToLong() const { return static_cast<int32_t>(ToInteger(IntTarget::Signed)); }
uint32_t vtype::AnyToULong() const { return static_cast<uint32_t>(ToInteger(IntTarget::Unsigned)); }
int64_t vtype::AnyToInt64() const { return ToInteger(IntTarget::Signed); }

double vtype::ToDouble() const {
    if (!hasValue_) return 0;
    switch (kind_) {
        case Float: return value_.f;
        case Double: return value_.d;
        // A text is parsed with its fraction here, so "2.7" gives 2.7, whereas the integer readers
        // stop at the point and give 2.
        case String: return text_ ? std::strtod(text_->c_str(), nullptr) : 0;
        case Any: return 0;
        default: return static_cast<double>(ToInteger(IntTarget::Signed));
    }
}

float vtype::AnyToFloat() const { return static_cast<float>(ToDouble()); }
double vtype::AnyToDouble() const { return ToDouble(); }

bool vtype::AnyToBool() const {
    if (!hasValue_) return false;
    switch (kind_) {
        // The fraction is dropped first, so 0.9 is false and 1.2 is true.
        case Float: return std::trunc(value_.f) != 0;
        case Double: return std::trunc(value_.d) != 0;
        case Bool: return value_.b;
        // Only the word itself counts, in any letter case; "1" and "yes" are false.
        case String: return text_ && UpperCase(*text_) == "TRUE";
        case Date: return (date_ ? date_->ToSeconds() : -1) != 0;
        case Any: return false;
        default: return ToInteger(IntTarget::Signed) != 0;
    }
}

// For a text this is the address of the std::string object, not of its characters, and for plain
// scalars that of the internal storage. These addresses belong to this value, and the next
// assignment frees or overwrites what they point to.
const void* vtype::AnyToPointer() const {
    if (!hasValue_) return nullptr;
    switch (kind_) {
        case Pointer: return value_.p;
        case String: return text_.get();
        case Date: return date_.get();
        case Any: return nullptr;
        default: return &value_;
    }
}

vdate vtype::AnyToDate() const {
    if (!hasValue_) return vdate();
    switch (kind_) {
        case String:
            throw exceptions::ExceptionBase("vtype", "vtype", "AnyToDate", "Invalid conversion of string to date type");
        case Date: return date_ ? *date_ : vdate();
        case Any: return vdate();
        case Float: return vdate(ToInt32(std::trunc(value_.f)));
        case Double: return vdate(ToInt32(std::trunc(value_.d)));
        // Numbers count as seconds since 1970 and pass through 32 bits: 86400 gives 1970-01-02
        // 00:00:00.
        default: return vdate(static_cast<int32_t>(ToInteger(IntTarget::Signed)));
    }
}

std::string vtype::AnyToString() {
    // An unset value changes its kind to String but stays unset, which is why this method is not
    // const and why comparisons call it on copies.
    if (!hasValue_) {
        Clear();
        kind_ = String;
        text_ = std::make_unique<std::string>();
        return std::string();
    }
    switch (kind_) {
        // A zero Char gives an empty text, but a zero UnsignedChar below gives one character
        // holding the zero byte.
        case Char: return value_.c == 0 ? std::string() : std::string(1, static_cast<char>(value_.c));
        case UnsignedChar: return std::string(1, static_cast<char>(value_.uc));
        case Short: return std::to_string(value_.s);
        case UnsignedShort: return std::to_string(value_.us);
        case Int:
        case Long: return std::to_string(value_.i);
        case UnsignedInt:
        case UnsignedLong: return std::to_string(value_.ui);
        case Int64: return std::to_string(value_.i64);
        case Float: return FormatFloating(value_.f, true);
        case Double: return FormatFloating(value_.d, false);
        case Bool: return value_.b ? "true" : "false";
        case Pointer: return value_.p ? std::string(value_.p) : std::string();
        case String: return text_ ? *text_ : std::string();
        case Date: {
            time_t seconds = static_cast<time_t>(date_ ? date_->ToSeconds() : -1);
            char buf[64];
            // ctime_r writes local time and ends the text with a newline; it fills the caller's
            // buffer rather than a shared one, so threads do not overwrite each other.
            return ctime_r(&seconds, buf) ? std::string(buf) : std::string();
        }
        case Any: return std::string();
    }
    return std::string();
}

// The left kind decides, so the result can change with the order: Int 3 equals Double 2.7, which
// rounds to 3, but Double 2.7 does not equal Int 3.
bool vtype::operator==(const vtype& other) const {
    switch (kind_) {
        case Char: return AnyToChar() == other.AnyToChar();
        case UnsignedChar: return AnyToUChar() == other.AnyToUChar();
        case Short: return AnyToShort() == other.AnyToShort();
        case UnsignedShort: return AnyToUShort() == other.AnyToUShort();
        case Int: return AnyToInt() == other.AnyToInt();
        case UnsignedInt: return AnyToUInt() == other.AnyToUInt();
        case Long: return AnyToLong() == other.AnyToLong();
        case UnsignedLong: return AnyToULong() == other.AnyToULong();
        case Int64: return AnyToInt64() == other.AnyToInt64();
        case Float: return AnyToFloat() == other.AnyToFloat();
        case Double: return AnyToDouble() == other.AnyToDouble();
        case Bool: return AnyToBool() == other.AnyToBool();
        case Pointer: return AnyToPointer() == other.AnyToPointer();
        case String: {
            vtype a(*this), b(other);
            return a.AnyToString() == b.AnyToString();
        }
        case Date: {
            vtype a(other);
            // Without this return AnyToDate would throw for a text; an unset text passes on and
            // reads as an empty date.
            if (a.GetKind() == String && a.HasValue()) return false;  // a text never reads as a date
            return AnyToDate() == a.AnyToDate();
        }
        case Any: return false;
    }
    return false;
}

// ---- text helpers -------------------------------------------------------------------------------

std::string UpperCase(const std::string& text) {
    std::string out;
    // UTF-8 is tried first. A lone byte E9 announces three bytes that are not there, so it fails
    // and is raised as Latin-1 to C9.
    if (UpperUtf8(text, out)) return out;
    out = text;
    for (char& c : out) c = static_cast<char>(UpperCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Unquote(const std::string& text) {
    // Removes one outer pair and leaves inner quotes alone. The length test keeps a single quote
    // character from matching as both ends; a bare pair gives an empty text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace db
