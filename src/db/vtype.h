#pragma once
// Tagged values of the Oracle access library: one value of one of sixteen kinds, with a flag telling
// whether a value is present, and conversions from every kind to every other kind.

#include <cstdint>
#include <memory>
#include <string>

namespace db {

// A date and time packed into two 32-bit words; the null date has every field zero.
class vdate {
public:
    vdate()
        : era_(0), century_(0), year_(0), month_(0), day_(0), hour_(0), minute_(0), second_(0), millisecond_(0) {}
    // From Oracle's 7-byte external DATE (century+100, year+100, month, day, hour+1, minute+1, second+1).
    // The millisecond field keeps its value.
    void FromOracle(const unsigned char bytes[7]);
    static vdate FromOracleBytes(const unsigned char bytes[7]);
    // From seconds since 1970-01-01 00:00:00 UTC, broken down as UTC (era 1, millisecond 0).
    explicit vdate(int64_t secondsSince1970);

    // -1 for the null date; otherwise the fields read as UTC, milliseconds rounded to a second.
    int64_t ToSeconds() const;
    bool IsNull() const;

    unsigned Era() const { return era_; }
    unsigned Century() const { return century_; }
    unsigned Year() const { return year_; }  // within the century
    unsigned FullYear() const { return century_ * 100u + year_; }
    unsigned Month() const { return month_; }
    unsigned Day() const { return day_; }
    unsigned Hour() const { return hour_; }
    unsigned Minute() const { return minute_; }
    unsigned Second() const { return second_; }
    void SetMillisecond(unsigned ms) { millisecond_ = ms; }

    bool operator==(const vdate& other) const;
    bool operator!=(const vdate& other) const { return !(*this == other); }

private:
    uint32_t era_ : 1;
    uint32_t century_ : 7;
    uint32_t year_ : 7;
    uint32_t month_ : 4;
    uint32_t day_ : 5;
    uint32_t hour_ : 5;
    uint32_t minute_ : 6;
    uint32_t second_ : 6;
    uint32_t millisecond_ : 10;
};

// The object held by a value of kind Any: anything that can copy itself.
class AnyHolder {
public:
    virtual ~AnyHolder() = default;
    virtual std::unique_ptr<AnyHolder> Clone() const = 0;
};

class vtype {
public:
    enum Kind : int32_t {
        Char = 0,
        UnsignedChar = 1,
        Short = 2,
        UnsignedShort = 3,
        Int = 4,
        UnsignedInt = 5,
        Long = 6,
        UnsignedLong = 7,
        Int64 = 8,
        Float = 9,
        Double = 10,
        Bool = 11,
        Pointer = 12,
        String = 13,
        Date = 14,
        Any = 15,
    };
    // The library's name of a kind ("Unsigned Short"), "" outside 0 to 15.
    static const char* KindName(int32_t kind);

    vtype();  // kind Short, no value, zero
    vtype(uint32_t unsignedLong);
    vtype(const char* text);  // kind String; null gives the empty text
    vtype(const std::string& text);
    vtype(const vtype& other);
    vtype(vtype&& other) noexcept;
    virtual ~vtype();

    vtype& operator=(const vtype& other);
    vtype& operator=(vtype&& other) noexcept;
    vtype& operator=(int8_t v);
    vtype& operator=(uint8_t v);
    vtype& operator=(int16_t v);
    vtype& operator=(uint16_t v);
    vtype& operator=(int32_t v);  // Int
    vtype& operator=(uint32_t v);  // Unsigned Int
    vtype& operator=(int64_t v);
    vtype& operator=(float v);
    vtype& operator=(double v);
    vtype& operator=(bool v);
    vtype& operator=(const vdate& v);
    vtype& operator=(const char* text);
    vtype& operator=(const std::string& text);
    // The 32-bit Long kinds, which C++ cannot tell from Int by type alone.
    void SetLong(int32_t v);
    void SetUnsignedLong(uint32_t v);
    // Kind Pointer: an address of a zero-terminated text that the value does not own.
    static vtype Address(const char* text);
    // Kind Any, taking ownership of the holder.
    void SetAny(std::unique_ptr<AnyHolder> holder);

    // Releases an owned text, date or holder; the value then reads as zero. Kind and hasValue stay.
    void Clear();

    bool HasValue() const { return hasValue_; }
    Kind GetKind() const { return kind_; }

    int8_t AnyToChar() const;
    uint8_t AnyToUChar() const { return static_cast<uint8_t>(AnyToChar()); }
    int16_t AnyToShort() const;
    uint16_t AnyToUShort() const;
    int32_t AnyToInt() const;
    uint32_t AnyToUInt() const;
    int32_t AnyToLong() const;
    uint32_t AnyToULong() const;
    int64_t AnyToInt64() const;
    float AnyToFloat() const;
    double AnyToDouble() const;
    bool AnyToBool() const;
    const void* AnyToPointer() const;
    // A value without one converts to "" and becomes kind String holding "" (still without a value).
    std::string AnyToString();
    vdate AnyToDate() const;  // a String fails: "Invalid conversion of string to date type"

    // The other converted to this value's kind, compared; kind Any equals nothing.
    bool operator==(const vtype& other) const;
    bool operator!=(const vtype& other) const { return !(*this == other); }

private:
    enum class IntTarget { Char, Signed, Unsigned };
    int64_t ToInteger(IntTarget target) const;
    double ToDouble() const;
    void Reset(Kind kind);
    void CopyFrom(const vtype& other);

    bool hasValue_ = false;
    union Scalar {
        int8_t c;
        uint8_t uc;
        int16_t s;
        uint16_t us;
        int32_t i;
        uint32_t ui;
        int64_t i64;
        float f;
        double d;
        bool b;
        const char* p;
    } value_{};
    Kind kind_ = Short;
    std::unique_ptr<std::string> text_;
    std::unique_ptr<vdate> date_;
    std::unique_ptr<AnyHolder> any_;
};

// Upper-cases a narrow (UTF-8) text; where it is not valid UTF-8, byte by byte as Latin-1.
// ASCII and the Latin-1 accented small letters become capitals; other characters stay.
std::string UpperCase(const std::string& text);
// The text without its first and last character when both are '"', else unchanged.
std::string Unquote(const std::string& text);

}  // namespace db
