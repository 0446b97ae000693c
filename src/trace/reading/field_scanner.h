#pragma once
// Formatted scanning of trace lines with the rules of the C library's sscanf, without its cost:
// in a pattern, "%d" reads a 32-bit signed decimal, "%I64d" a 64-bit one, "%s" a run of non-blank
// characters; a white-space character matches any run of white space, including none; any other
// character must match exactly. The conversions skip white space before their field. Scanning
// stops at the first mismatch or at the end of the input; fields not yet read keep their values.
//
// Numbers that do not fit behave as the C library on this platform: the digits are converted as
// strtoll does (saturating at the 64-bit limits) and a 32-bit field keeps the low 32 bits of that
// value, as two's complement.
//
// A "%s" field is delivered as a view into the input (no copy, no length limit); the caller
// bounds it where it stores it.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tracescan {

class Target {
public:
    enum class Kind { Int32, Int64, Text };
    Target(int32_t* p) : kind_(Kind::Int32), i32_(p) {}
    Target(int64_t* p) : kind_(Kind::Int64), i64_(p) {}
    Target(std::string_view* p) : kind_(Kind::Text), text_(p) {}

    Kind kind() const { return kind_; }
    void Set(int64_t v) const {
        if (kind_ == Kind::Int32) {
            *i32_ = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        } else if (kind_ == Kind::Int64) {
            *i64_ = v;
        }
    }
    void Set(std::string_view v) const {
        if (kind_ == Kind::Text) *text_ = v;
    }

private:
    Kind kind_;
    union {
        int32_t* i32_;
        int64_t* i64_;
        std::string_view* text_;
    };
};

// The C locale's white space: blank, \t, \n, \v, \f, \r.
inline bool IsSpace(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= static_cast<unsigned char>('\r' - '\t');
}

// A pattern prepared once: runs of literal characters, white space, and conversions. Patterns
// are short; one of more than kMaxSteps steps scans only its first kMaxSteps.
class Pattern {
public:
    enum class Step : uint8_t { Literal, Space, Number, Text };
    struct Item {
        Step step = Step::Literal;
        uint8_t length = 0;    // literal characters
        uint16_t offset = 0;   // where they start in the pattern text
        // A literal of up to 8 characters as the little-endian word of its bytes, and the mask of
        // those bytes, so it is compared in one step.
        uint64_t word = 0;
        uint64_t mask = 0;
    };
    static constexpr size_t kMaxSteps = 64;

    constexpr explicit Pattern(const char* text) : text_(text) {
        size_t i = 0;
        while (text[i] != '\0' && count_ < kMaxSteps) {
            Item item;
            const char c = text[i];
            if (c == '%') {
                if (text[i + 1] == 'd') {
                    item.step = Step::Number;
                    i += 2;
                } else if (text[i + 1] == 'I' && text[i + 2] == '6' && text[i + 3] == '4' && text[i + 4] == 'd') {
                    item.step = Step::Number;
                    i += 5;
                } else if (text[i + 1] == 's') {
                    item.step = Step::Text;
                    i += 2;
                } else {
                    break;  // not a conversion this scanner knows: the scan ends here
                }
            } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
                item.step = Step::Space;
                ++i;
            } else {
                item.step = Step::Literal;
                item.offset = static_cast<uint16_t>(i);
                while (text[i] != '\0' && text[i] != '%' && !(text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) &&
                       item.length < 255) {
                    if (item.length < 8) {
                        item.word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * item.length);
                        item.mask |= uint64_t{0xFF} << (8 * item.length);
                    }
                    ++item.length;
                    ++i;
                }
            }
            items_[count_++] = item;
        }
    }

    const char* text() const { return text_; }
    const Item* begin() const { return items_; }
    const Item* end() const { return items_ + count_; }

private:
    const char* text_;
    Item items_[kMaxSteps] = {};
    size_t count_ = 0;
};

// Scans `input` with `pattern`, assigning the conversions to `targets` in order. The pattern's
// conversions must match the targets' kinds ("%s" a text, "%d" or "%I64d" a number). Returns the
// number of fields assigned.
int Scan(std::string_view input, const Pattern& pattern, std::initializer_list<Target> targets);
inline int Scan(std::string_view input, const char* pattern, std::initializer_list<Target> targets) {
    return Scan(input, Pattern(pattern), targets);
}

// Reads a signed decimal at `pos` (after optional white space) with the overflow rule above.
// Returns false, leaving pos unchanged, when no digit follows.
bool ReadInteger(std::string_view input, size_t& pos, int64_t& value);

}  // namespace tracescan
