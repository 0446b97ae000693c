// Values of the simulated server (NULL, text, NUMBER, DATE, RAW) and their Oracle external forms.
#ifndef OCISIM_VALUE_H
#define OCISIM_VALUE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ocisim {

// Oracle's internal type codes as a describe reports them.
enum ColumnType : std::uint16_t {
    kVarchar2 = 1,
    kNumber = 2,
    kLong = 8,
    kRowid = 11,
    kDate = 12,
    kRaw = 23,
    kLongRaw = 24,
    kChar = 96,
    kUrowid = 208,
};

struct DateParts {
    int year = 1;  // negative: before Christ
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A decimal number held exactly: 0.digits x 10^point, digits without leading or trailing zeros
// (empty for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};

class Value {
public:
    enum class Kind { Null, Text, Number, Date, Raw };

    Value() = default;
    static Value Text(std::string text);
    static Value Number(const Decimal& number);
    static Value Date(const DateParts& date);
    static Value Raw(std::string bytes);
    static Value Integer(long long number);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    const std::string& text() const { return text_; }  // Text; the bytes of Raw
    const Decimal& number() const { return number_; }
    const DateParts& date() const { return date_; }

private:
    Kind kind_ = Kind::Null;
    std::string text_;
    Decimal number_;
    DateParts date_;
};

// Text forms: numbers as Oracle's TO_CHAR writes them (".5", "-12.25"), dates as "DD-MON-YY",
// RAW as upper-case hexadecimal.
std::string ToText(const Value& value);

// Parses a decimal literal ("12", "-0.5", "1.5E3"); false when the text is not one or has more than
// 38 significant digits.
bool ParseDecimal(const std::string& text, Decimal* out);
Decimal DecimalFromInteger(long long number);
Decimal DecimalFromDouble(double number);
double DecimalToDouble(const Decimal& number);
// Rounds half away from zero; false when the result does not fit.
bool DecimalToInteger(const Decimal& number, long long* out);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MI:SS", a leading '-' for a year before Christ.
bool ParseDate(const std::string& text, DateParts* out);

// Oracle's NUMBER form (external type 2): exponent byte and base-100 digits, at most 21 bytes.
std::string EncodeNumber(const Decimal& number);
bool DecodeNumber(const unsigned char* bytes, std::size_t length, Decimal* out);

// Oracle's 7-byte DATE form (external type 12).
void EncodeDate(const DateParts& date, unsigned char out[7]);
DateParts DecodeDate(const unsigned char bytes[7]);

// A value converted for a NUMBER use; error code 1722 when a text is no number, 932 for a date.
int ValueToDecimal(const Value& value, Decimal* out);

}  // namespace ocisim

#endif
