/*
 * Checks BSTR allocation and the conversions between UTF-8 and UTF-16. Strings carry their own
 * length, null is accepted as an empty string, and malformed text turns into U+FFFD instead of
 * failing. What a test allocates it frees with SysFreeString.
 */
#include "platform/automation/bstr.h"

#include <gtest/gtest.h>

using automation::ToBstr;
using automation::ToNarrow;

TEST(Bstr, AllocateLengthAndFree) {
    const OLECHAR text[] = u"abc";
    BSTR b = SysAllocString(text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    // The terminator lies after the counted characters, so index 3 is readable for length 3.
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);

    BSTR withNul = SysAllocStringLen(u"a\0b", 3);  // embedded NULs count
    EXPECT_EQ(SysStringLen(withNul), 3u);
    SysFreeString(withNul);

    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(SysStringLen(zeros), 2u);
    EXPECT_EQ(zeros[0], 0);
    SysFreeString(zeros);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    // 0x80000000 characters of two bytes make 0x100000000 bytes, one more than 32 bits can hold.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);  // its byte length would not fit
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, RoundTripsUtf8) {
    for (const std::string s : {"", "ora_1234.trc", "C:\\udump\\x.trc", "gr\xc3\xbc\xc3\x9f", "\xf0\x9f\x98\x80 smile"}) {
        BSTR b = ToBstr(s);
        EXPECT_EQ(ToNarrow(b), s);
        SysFreeString(b);
    }
    EXPECT_EQ(ToNarrow(nullptr), "");
}

TEST(Bstr, InvalidInputIsReplacedNotFatal) {
    // The literals are split after the escapes because a hex escape would otherwise take the
    // following b in as another digit.
    struct Case { std::string in; std::u16string out; } cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},
        {"\xc3", u"\uFFFD"},              // truncated sequence at the end
        {"\xe2\x82" "x", u"\uFFFDx"},      // truncated in the middle
        {"\xc0\xaf", u"\uFFFD\uFFFD"},     // overlong form
        {"\xed\xa0\x80", u"\uFFFD"},       // encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(automation::Utf8ToUtf16(c.in), c.out) << c.in;
    }
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(automation::Utf16ToUtf8(lone, 3), "x\xef\xbf\xbdy");
}
