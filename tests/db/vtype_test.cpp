/*
 * Fixes the conversion rules of db::vtype, a value that holds one kind of data at a time and is
 * read back through the AnyTo calls. The larger tests are tables: a row builds a value and lists
 * what the conversions must give, and a loop compares them. Reading can change a value, since
 * AnyToString turns one without a value into an empty string, so the order of checks matters
 * there. The rest covers vdate and its second counts, which the date conversions are checked by,
 * then ownership of copies, comparison across kinds and two text helpers.
 */
#include "db/vtype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "exceptions/exceptions.h"

using db::vdate;
using db::vtype;

namespace {

vtype Long(int32_t v) {
    vtype t;
    t.SetLong(v);
    return t;
}
vtype ULong(uint32_t v) {
    vtype t;
    t.SetUnsignedLong(v);
    return t;
}
// The type of v picks the vtype assignment that runs and with it the kind, which is why rows cast
// their numbers: int8_t('x') reads back as the text x, int16_t(-300) as -300.
template <typename T>
vtype Of(T v) {
    vtype t;
    t = v;
    return t;
}

struct IntCase {
    const char* what;
    vtype value;
    int64_t asInt64;
    // Compared with both AnyToLong and AnyToInt, which must agree.
    int32_t asLong;
    int16_t asShort;
    int8_t asChar;
    uint32_t asULong;
};

}  // namespace

TEST(VtypeTest, IntegerConversionsRoundAndNarrow) {
    // Narrow results keep the low bits: 70000 is 0x11170, so a short gets 0x1170 = 4464 and a char
    // 0x70 = 112. Floating values differ for char, which drops the fraction where the wider types
    // round: 2.5 gives 3 but char 2, -2.4 gives -3 but char -2. 1e12 would fit an int64, yet
    // INT32_MIN is expected there too. Text gives its leading number, or 0 if no digit directly
    // follows the sign, while its char is the first character, '4' for 42abc.
    const IntCase cases[] = {
        {"Long 70000", Long(70000), 70000, 70000, 4464, 112, 70000},
        {"Double 2.5", Of(2.5), 3, 3, 3, 2, 3},
        {"Double -2.4", Of(-2.4), -3, -3, -3, -2, 0xFFFFFFFDu},
        {"Double -2.5", Of(-2.5), -3, -3, -3, -2, 0xFFFFFFFDu},
        {"Double 2.4", Of(2.4), 2, 2, 2, 2, 2},
        {"Double 7.0", Of(7.0), 7, 7, 7, 7, 7},
        {"Float 1.5", Of(1.5f), 2, 2, 2, 1, 2},
        {"Double out of range", Of(1e12), INT32_MIN, INT32_MIN, 0, 0, 0x80000000u},
        {"Text 42abc", vtype("42abc"), 42, 42, 42, '4', 42},
        {"Text abc", vtype("abc"), 0, 0, 0, 'a', 0},
        {"Text -1", vtype("-1"), -1, -1, -1, '-', 0xFFFFFFFFu},
        {"Text - 5", vtype("- 5"), 0, 0, 0, '-', 0},
        {"Text -x", vtype("-x"), 0, 0, 0, '-', 0},
        {"Empty text", vtype(""), 0, 0, 0, 0, 0},
        {"Bool", Of(true), 1, 1, 1, 1, 1},
        {"Unsigned Long max", ULong(4294967295u), 4294967295LL, -1, -1, -1, 4294967295u},
        {"Int64", Of(int64_t(0x100000005LL)), 0x100000005LL, 5, 5, 5, 5},
        {"Unsigned Char 200", Of(uint8_t(200)), 200, 200, 200, -56, 200},
        {"Char -3", Of(int8_t(-3)), -3, -3, -3, -3, 0xFFFFFFFDu},
        {"Date 1000000000 s", Of(vdate(1000000000)), 1000000000, 1000000000, -13824, 0, 1000000000},
        {"No value", vtype(), 0, 0, 0, 0, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.asInt64, c.value.AnyToInt64());
        EXPECT_EQ(c.asLong, c.value.AnyToLong());
        EXPECT_EQ(c.asLong, c.value.AnyToInt());
        EXPECT_EQ(c.asShort, c.value.AnyToShort());
        EXPECT_EQ(c.asChar, c.value.AnyToChar());
        EXPECT_EQ(c.asULong, c.value.AnyToULong());
    }
}

TEST(VtypeTest, TextConversions) {
    struct Case {
        vtype value;
        const char* text;
    } cases[] = {
        {Of(3.0), "3"},
        {Of(0.25), "0.25"},
        {Of(2.5), "2.5"},
        {Of(0.1), "0.1"},
        {Of(-1234.5f), "-1234.5"},
        {Of(1e20), "100000000000000000000"},
        {Of(1e-7), "1e-07"},
        {ULong(4294967295u), "4294967295"},
        {Long(-7), "-7"},
        {Of(int16_t(-300)), "-300"},
        {Of(int64_t(-9000000000LL)), "-9000000000"},
        {Of(int8_t('x')), "x"},
        {Of(int8_t(0)), ""},
        {Of(true), "true"},
        {Of(false), "false"},
        {vtype("/tmp/udump"), "/tmp/udump"},
        {vtype(static_cast<const char*>(nullptr)), ""},
        {vtype::Address("pointed"), "pointed"},
    };
    // Not a const reference, unlike the integer loop, because AnyToString may change the value it
    // reads.
    for (Case& c : cases) EXPECT_EQ(c.text, c.value.AnyToString()) << vtype::KindName(c.value.GetKind());
    // An unsigned char becomes one raw byte, 200 = 0xC8, not the digits 200.
    EXPECT_EQ(std::string(1, '\xC8'), Of(uint8_t(200)).AnyToString());

    vdate date(1000000000);
    time_t seconds = 1000000000;
    char expected[64];
    // ctime_r uses the local time zone and ends its text with a newline, so the expectation is
    // computed here instead of written out.
    EXPECT_EQ(std::string(ctime_r(&seconds, expected)), Of(date).AnyToString());
}

TEST(VtypeTest, ValueWithoutValueBecomesEmptyString) {
    vtype v;
    EXPECT_EQ(vtype::Short, v.GetKind());
    EXPECT_FALSE(v.HasValue());
    // This call changes the kind from Short to String while HasValue stays false, so the check for
    // Short has to come before it.
    EXPECT_EQ("", v.AnyToString());
    EXPECT_EQ(vtype::String, v.GetKind());
    EXPECT_FALSE(v.HasValue());
    // By now v is of kind String, yet without a value it gives a null date, not the exception that
    // a real text causes.
    EXPECT_TRUE(v.AnyToDate().IsNull());
    EXPECT_EQ(nullptr, v.AnyToPointer());
    EXPECT_EQ(0.0, vtype().AnyToDouble());
}

TEST(VtypeTest, FloatingAndBoolConversions) {
    // As a signed 32-bit number these bits would be -1, so a detour through int32_t shows up here.
    EXPECT_EQ(4294967295.0, ULong(4294967295u).AnyToDouble());
    EXPECT_EQ(42.5, vtype("42.5xyz").AnyToDouble());
    EXPECT_EQ(0.0, vtype("xyz").AnyToDouble());
    EXPECT_EQ(-3.0, Long(-3).AnyToDouble());
    EXPECT_FLOAT_EQ(0.1f, Of(0.1).AnyToFloat());

    // Text is true for the word true in either case, not for yes. The number 0.5 is false, so it
    // is not rounded up to 1 first. A null date is true, in line with the -1 it gives as seconds,
    // while second 0 is false.
    struct Case {
        vtype value;
        bool expected;
    } cases[] = {
        {vtype("true"), true}, {vtype("TRUE"), true}, {vtype("yes"), false}, {Of(0.5), false},
        {Of(-1.5), true},      {Long(0), false},      {Long(2), true},       {Of(vdate()), true},
        {Of(vdate(0)), false}, {vtype(), false},
    };
    for (Case& c : cases) EXPECT_EQ(c.expected, c.value.AnyToBool()) << c.value.AnyToString();
}

TEST(VtypeTest, DateConversions) {
    try {
        vtype("2004-01-01").AnyToDate();
        FAIL() << "a text must not convert to a date";
    } catch (const exceptions::ExceptionBase& e) {
        EXPECT_EQ("Invalid conversion of string to date type", e.GetMessage());
        EXPECT_EQ("AnyToDate", e.GetMethod());
    }
    EXPECT_EQ(1000000000, Long(1000000000).AnyToDate().ToSeconds());
    // The fraction is cut off; rounding would give 86401.
    EXPECT_EQ(86400, Of(86400.9).AnyToDate().ToSeconds());
    EXPECT_EQ(5, Of(int64_t(0x100000005LL)).AnyToDate().ToSeconds()) << "low 32 bits";
    EXPECT_TRUE(Of(vdate()).AnyToDate().IsNull());
}

TEST(VdateTest, OracleBytesAndSeconds) {
    // Century and year are stored plus 100, and hour, minute and second plus 1: 120 and 104 give
    // 20 and 04, so 2004, and 11, 31, 1 give 10:30:00. Month and day are stored as they are.
    const unsigned char march[7] = {120, 104, 3, 15, 11, 31, 1};
    vdate d = vdate::FromOracleBytes(march);
    EXPECT_EQ(1u, d.Era());
    EXPECT_EQ(2004u, d.FullYear());
    EXPECT_EQ(3u, d.Month());
    EXPECT_EQ(15u, d.Day());
    EXPECT_EQ(10u, d.Hour());
    EXPECT_EQ(30u, d.Minute());
    EXPECT_EQ(0u, d.Second());
    EXPECT_EQ(1079346600, d.ToSeconds());

    // Before the common era the bytes count down from 100, so 99 gives 100 - 99 = 1 for century
    // and year alike, and Era is 0.
    const unsigned char bc[7] = {99, 99, 1, 1, 1, 1, 1};
    vdate b = vdate::FromOracleBytes(bc);
    EXPECT_EQ(0u, b.Era());
    EXPECT_EQ(1u, b.Century());
    EXPECT_EQ(1u, b.Year());

    EXPECT_EQ(-1, vdate().ToSeconds());
    vdate s(1000000000);
    EXPECT_EQ(2001u, s.FullYear());
    EXPECT_EQ(9u, s.Month());
    EXPECT_EQ(9u, s.Day());
    EXPECT_EQ(1u, s.Hour());
    EXPECT_EQ(46u, s.Minute());
    EXPECT_EQ(40u, s.Second());
    EXPECT_EQ(1000000000, s.ToSeconds());
    s.SetMillisecond(500);
    EXPECT_EQ(1000000001, s.ToSeconds()) << "milliseconds round to the nearest second";
    EXPECT_NE(s, vdate(1000000000));
}

TEST(VtypeTest, CopiesOwnTheirTextAndCompareByKind) {
    vtype a("first");
    vtype b(a);
    // Clearing the copy must leave a untouched. It also keeps the kind and HasValue, so a cleared
    // text is an empty value, not a missing one.
    b.Clear();
    EXPECT_EQ("first", a.AnyToString());
    EXPECT_TRUE(b.HasValue());
    EXPECT_EQ(vtype::String, b.GetKind());
    EXPECT_EQ("", b.AnyToString());

    vtype c;
    c = a;
    c = c;
    EXPECT_EQ("first", c.AnyToString());
    c = c.AnyToString() + "!";  // assignment from a text the value itself holds
    EXPECT_EQ("first!", c.AnyToString());

    // Number and text compare as text, in either order: 42 equals "42" but not "42.0", though both
    // read as the number 42. A date equals a number with its second count, yet not the text of
    // that count.
    EXPECT_TRUE(Long(42) == vtype("42"));
    EXPECT_TRUE(vtype("42") == Long(42));
    EXPECT_FALSE(vtype("42.0") == Long(42));
    EXPECT_TRUE(Of(2.5) == vtype("2.5"));
    EXPECT_TRUE(Of(vdate(5)) == Long(5));
    EXPECT_FALSE(Of(vdate(5)) == vtype("5"));

    // The holder sits in a unique_ptr, which cannot be copied, so Clone supplies the second object
    // a copied vtype needs. A value and its copy still compare as different.
    struct Holder : db::AnyHolder {
        std::unique_ptr<db::AnyHolder> Clone() const override { return std::make_unique<Holder>(); }
    };
    vtype any;
    any.SetAny(std::make_unique<Holder>());
    vtype anyCopy(any);
    EXPECT_FALSE(any == anyCopy);
    EXPECT_EQ(0, any.AnyToInt());
    EXPECT_EQ("", anyCopy.AnyToString());
}

TEST(TextHelpersTest, UpperCaseAndUnquote) {
    EXPECT_EQ("SCOTT", db::UpperCase("scott"));
    EXPECT_EQ("\xC3\x89T\xC3\x89", db::UpperCase("\xC3\xA9t\xC3\xA9"));  // UTF-8 ete with accents
    EXPECT_EQ("\xC9T\xC9", db::UpperCase("\xE9t\xE9"));                  // not UTF-8: byte by byte
    // Letters in this byte range go to upper case by subtracting 0x20 from the second byte, 0xA9
    // to 0x89. Here that would turn 0xB7 into 0x97, the multiplication sign.
    EXPECT_EQ("\xC3\xB7", db::UpperCase("\xC3\xB7"));                    // the division sign stays
    EXPECT_EQ("Scott", db::Unquote("\"Scott\""));
    EXPECT_EQ("\"Scott", db::Unquote("\"Scott"));
    EXPECT_EQ("", db::Unquote("\"\""));
    // A lone quote is both first and last character, so the length must be checked before a pair
    // is stripped.
    EXPECT_EQ("\"", db::Unquote("\""));
}
